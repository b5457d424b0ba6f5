// The ceiling of a Glimra reply, reckoned before a document is carried out:
// what libxml2 makes of any one character, the longest element a package or
// a purchase can answer (texts far past a label's bounds are cut to them),
// and the refusal of a document whose reply could pass the caller's limit
// before anything is printed or bought.
#include "AutomationFakes.h"

#include "model/QVAddress.h"
#include "model/XMLConversion.h"
#include "model/XMLDocument.h"
#include "rates/QVShipmentUSPS.h"

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

qint64 utf8Bytes(const QString &text) { return text.toUtf8().size(); }

// A live domestic package that the fake window takes.
QString package(const QString &id, const QString &extra = QString())
{
    return s("<Package ID=\"%1\" MailClass=\"FIRST\" WeightOz=\"2\" ToAddress=\"Ann Lee\n1 Main St\n"
             "Springfield IL 62701\" %2/>")
        .arg(id, extra);
}

QString document(int packages, const QString &root = QString())
{
    QString text = s("<Glimra Prompt=\"NO\" %1>").arg(root);
    for (int index = 0; index < packages; ++index)
        text += package(QString::number(index));
    return text + s("</Glimra>");
}

QVariantMap rootOf(const QString &xml)
{
    const std::optional<QVariantMap> plist = rho_propertyListFromXMLFormatNoExceptions(xml);
    EXPECT_TRUE(plist.has_value()) << xml.left(200).toStdString();
    return plist ? plist->value(s("Glimra")).toMap() : QVariantMap();
}

} // namespace

// Every UTF-16 unit, alone and as a long run, in an element's text and in an
// attribute: libxml2 never writes one as more bytes than the bound counts.
TEST(ReplyBound, NoCharacterIsWrittenLongerThanTheBoundCounts)
{
    qint64 worstText = 0;
    qint64 worstAttribute = 0;
    auto measure = [&](const QString &text, qsizetype units) {
        QVXMLDocument document = qv_documentWithRootName(s("P"));
        QVXMLNode root = document.rootElement();
        root.setAttribute(s("ID"), text);
        const qint64 attribute = utf8Bytes(root.xmlString()) - utf8Bytes(s("<P ID=\"\"/>"));
        QVXMLDocument other = qv_documentWithRootName(s("P"));
        QVXMLNode child = other.rootElement().addChildElement(s("T"), text);
        const qint64 element = utf8Bytes(child.xmlString()) - utf8Bytes(s("<T></T>"));
        worstAttribute = qMax(worstAttribute, (attribute + units - 1) / units);
        worstText = qMax(worstText, (element + units - 1) / units);
        EXPECT_LE(attribute, units * QVGlimraAutomation::kReplyBytesPerAttributeCharacter)
            << "U+" << std::hex << int(text.at(0).unicode());
        EXPECT_LE(element, units * QVGlimraAutomation::kReplyBytesPerCharacter)
            << "U+" << std::hex << int(text.at(0).unicode());
    };
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit)
        measure(QString(QChar(char16_t(unit))), 1);
    for (const char32_t wide : {char32_t(0x10000), char32_t(0x1F600), char32_t(0x10FFFF)}) {
        const QString pair = QString::fromUcs4(&wide, 1);
        measure(pair.repeated(50), pair.size() * 50);
    }
    for (const char *run : {"&", "\"", "<", "\r", "\n", "\t", "\xc3\xa9", "\xe2\x82\xac"})
        measure(s(run).repeated(1000), 1000 * s(run).size());
    // The bounds are the ones libxml2 reaches, not looser.
    EXPECT_EQ(worstText, QVGlimraAutomation::kReplyBytesPerCharacter);
    EXPECT_EQ(worstAttribute, QVGlimraAutomation::kReplyBytesPerAttributeCharacter);
}

// A package whose piece and window hold texts far past a label's bounds,
// written with the characters libxml2 writes longest, answers an element
// within the package's ceiling, its texts cut to the bounds; so does a
// package refused for such texts, and a purchase.
TEST(ReplyBound, TheLongestElementsStayWithinTheirCeilings)
{
    AutomationWorld world;
    const QString huge = s("&").repeated(200000);
    const QString hugeLines = (s("&").repeated(150) + s("\n")).repeated(40);
    world.window->email = huge;
    world.window->insurance = true;
    world.window->onPrint = [&](bool) {
        QVAddress to;
        to.setName(huge);
        to.setCompany(huge);
        to.setStreet(hugeLines);
        to.setCity(huge);
        world.log->records << QVariantMap{{QVUSPSShipmentPICKey, huge},
                                          {QVUSPSShipmentOriginalPostageKey, huge},
                                          {QVShipmentPriceKey, huge},
                                          {QVUSPSShipmentRHOBalanceKey, huge},
                                          {QVUSPSShipmentRHOPieceCountKey, huge},
                                          {QVShipmentInvoiceNumberKey, huge},
                                          {QVShipmentDescriptionKey, huge},
                                          {QVShipmentRubberStamp1Key, huge},
                                          {QVShipmentRubberStamp2Key, huge},
                                          {QVUSPSShipmentCustomsBarcodeNumberKey, huge},
                                          {QVUSPSShipmentInsuranceTypeKey, s("USPS")},
                                          {QVUSPSShipmentInsurancePriceKey, huge},
                                          {QVShipmentToAddressKey, to.plist()}};
        return true;
    };
    const QString id = s("&quot;").repeated(QVPackageProcessor::kMaximumFieldCharacters);
    const QString live = s("<Glimra Prompt=\"NO\">") + package(id) + s("</Glimra>");
    const QString reply = world.process(live);
    ASSERT_EQ(world.window->prints.size(), 1);
    EXPECT_TRUE(reply.contains(s("<Status>Success</Status>"))) << reply.left(300).toStdString();
    EXPECT_LE(utf8Bytes(reply), QVGlimraAutomation::replyBound(rootOf(live)));
    // It comes near its ceiling: the bound is not loose by orders.
    EXPECT_GE(utf8Bytes(reply) * 2, QVGlimraAutomation::packageReplyBound());
    // No text is longer than an address a label holds.
    const qsizetype address =
        QVPackageProcessor::kMaximumAddressLines * (QVPackageProcessor::kMaximumLineCharacters + 1);
    EXPECT_TRUE(reply.contains(s("&amp;").repeated(QVPackageProcessor::kMaximumFieldCharacters)));
    EXPECT_FALSE(reply.contains(s("&amp;").repeated(address + 1))) << utf8Bytes(reply);

    // Refused for its length: the texts it quotes are its own, cut.
    const QString refused = s("<Glimra Prompt=\"NO\">") +
        package(s("x").repeated(300000), s("Description=\"%1\" ReferenceID=\"%1\"").arg(s("&amp;").repeated(300000))) +
        s("</Glimra>");
    const QString failure = world.process(refused);
    EXPECT_EQ(world.window->prints.size(), 1);
    EXPECT_TRUE(failure.contains(s("<Status>Failure</Status>"))) << failure.left(300).toStdString();
    EXPECT_TRUE(failure.contains(s("a label holds at most"))) << failure.left(300).toStdString();
    EXPECT_LE(utf8Bytes(failure), QVGlimraAutomation::replyBound(rootOf(refused)));

    // A purchase quoting a long amount and many settlement notes.
    world.purchaseReply.notes = QStringList(100, huge);
    const QString purchase = s("<Glimra><Purchase Amount=\"10.00%1\"/></Glimra>").arg(s("0").repeated(300000));
    const QString bought = world.process(purchase);
    EXPECT_LE(utf8Bytes(bought), QVGlimraAutomation::replyBound(rootOf(purchase)));
    world.purchaseReply.notes = QStringList(100, s("Settled."));
    const QString tenDollars = s("<Glimra><Purchase Amount=\"10.00\"/></Glimra>");
    const QString settled = world.process(tenDollars);
    EXPECT_EQ(settled.count(s("<SettlementNote>")), QVGlimraAutomation::kMaximumSettlementNotes);
    EXPECT_TRUE(settled.contains(s("69 more settlement notes"))) << settled.toStdString();
    EXPECT_LE(utf8Bytes(settled), QVGlimraAutomation::replyBound(rootOf(tenDollars)));
}

TEST(ReplyBound, ADocumentsCeilingGrowsWithItsPackages)
{
    const qint64 frame = QVGlimraAutomation::replyBound(QVariantMap());
    EXPECT_GT(frame, 0);
    EXPECT_LT(frame, 100);
    const struct {
        int packages;
        qint64 bound;
    } cases[] = {{0, frame},
                 {1, frame + QVGlimraAutomation::packageReplyBound()},
                 {150, frame + 150 * QVGlimraAutomation::packageReplyBound()}};
    for (const auto &c : cases)
        EXPECT_EQ(QVGlimraAutomation::replyBound(rootOf(document(c.packages))), c.bound) << c.packages;
    // A purchase answers one element, whatever packages it holds.
    EXPECT_EQ(QVGlimraAutomation::replyBound(rootOf(
                  document(40, QString())
                      .replace(s("<Glimra Prompt=\"NO\" >"), s("<Glimra Prompt=\"NO\"><Purchase Amount=\"1\"/>")))),
              frame + QVGlimraAutomation::purchaseReplyBound());
    // The socket's answer takes a document of ten thousand packages.
    EXPECT_LT(QVGlimraAutomation::replyBound(rootOf(document(10000))), qint64(kRemoteAnswerLimit));
}

// A document whose reply could pass the caller's limit is refused whole
// before anything happens: nothing printed, nothing bought, nothing called
// back, the reason in the reply and in replyLimitRefusal(); one within it is
// carried out and clears the reason.
TEST(ReplyBound, ADocumentWhoseReplyCouldPassTheLimitIsRefusedBeforeAnythingHappens)
{
    AutomationWorld world;
    const qint64 frame = QVGlimraAutomation::replyBound(QVariantMap());
    const qint64 limit = frame + 3 * QVGlimraAutomation::packageReplyBound();
    const struct {
        const char *name;
        QString xml;
        qint64 limit;
        bool refused;
        int prints;
        int purchases;
    } cases[] = {
        {"three packages at the limit", document(3), limit, false, 3, 0},
        {"four packages one over", document(4), limit, true, 0, 0},
        {"four packages, no limit set", document(4), kRemoteAnswerLimit, false, 4, 0},
        {"a purchase over a tiny limit", s("<Glimra><Purchase Amount=\"10.00\"/></Glimra>"), frame, true, 0, 0},
        {"a purchase within it", s("<Glimra><Purchase Amount=\"10.00\"/></Glimra>"),
         frame + QVGlimraAutomation::purchaseReplyBound(), false, 0, 1},
        {"a callback document", document(5, s("CallbackURL=\"http://127.0.0.1:9/cb\" CallbackMethod=\"BROWSER\"")),
         limit, true, 0, 0},
    };
    for (const auto &c : cases) {
        world.window->prints.clear();
        world.boughtMils.clear();
        world.automation->setReplyLimit(c.limit);
        const QString reply = world.process(c.xml);
        EXPECT_EQ(world.window->prints.size(), c.prints) << c.name;
        EXPECT_EQ(world.boughtMils.size(), c.purchases) << c.name;
        EXPECT_EQ(!world.automation->replyLimitRefusal().isEmpty(), c.refused) << c.name;
        if (c.refused) {
            EXPECT_TRUE(reply.contains(s("Nothing of it was carried out"))) << c.name << reply.toStdString();
            EXPECT_TRUE(reply.contains(QString::number(c.limit))) << c.name;
            EXPECT_EQ(world.automation->replyLimitRefusal(), rootOf(reply).value(s("FailureReason")).toString())
                << c.name;
            EXPECT_FALSE(world.delegate->calls.contains(s("setAutomation:1"))) << c.name;
            EXPECT_TRUE(world.opener->opened.isEmpty()) << c.name;
        } else {
            EXPECT_LE(utf8Bytes(reply), c.limit) << c.name;
        }
        world.delegate->calls.clear();
    }
}

// The limit a road sets holds for its request only; a larger one keeps it.
TEST(ReplyBound, AScopedLimitIsPutBackAndNeverRaised)
{
    AutomationWorld world;
    EXPECT_EQ(world.automation->replyLimit(), qint64(kRemoteAnswerLimit));
    {
        const ReplyLimitScope bus(*world.automation, 1000);
        EXPECT_EQ(world.automation->replyLimit(), 1000);
        {
            const ReplyLimitScope larger(*world.automation, 5000);
            EXPECT_EQ(world.automation->replyLimit(), 1000);
        }
        EXPECT_EQ(world.automation->replyLimit(), 1000);
        world.process(document(1));
        EXPECT_FALSE(world.automation->replyLimitRefusal().isEmpty());
    }
    EXPECT_EQ(world.automation->replyLimit(), qint64(kRemoteAnswerLimit));
    world.process(document(1));
    EXPECT_TRUE(world.automation->replyLimitRefusal().isEmpty());
    EXPECT_EQ(world.window->prints.size(), 1);
}
