// The bound of a Glimra reply, reckoned from what a document's packages hold
// before it is carried out and counted again as it runs: what libxml2 makes
// of any one character, the longest element a package or a purchase can
// answer (texts far past a label's bounds are cut to them), a package's
// bound by the texts it gives (100,000 ordinary packages fit the socket's
// reply), the refusal of a document whose reply could pass the caller's
// limit before anything is printed or bought, and the stop before the first
// piece whose reply would not fit.
#include "AutomationFakes.h"

#include "automation/GlimraReplyBudget.h"
#include "automation/GlimraText.h"

#include "model/QVAddress.h"
#include "model/XMLConversion.h"
#include "model/XMLDocument.h"
#include "platform/RemoteRequests.h"
#include "rates/QVShipmentUSPS.h"

#include <QRegularExpression>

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
        EXPECT_LE(attribute, units * QVGlimraReplyBudget::kBytesPerAttributeCharacter)
            << "U+" << std::hex << int(text.at(0).unicode());
        EXPECT_LE(element, units * QVGlimraReplyBudget::kBytesPerCharacter)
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
    EXPECT_EQ(worstText, QVGlimraReplyBudget::kBytesPerCharacter);
    EXPECT_EQ(worstAttribute, QVGlimraReplyBudget::kBytesPerAttributeCharacter);
}

namespace {

// The texts a success repeats of the window, as the window holds them now.
QVariantMap heldBy(FakeMainWindow &window)
{
    return {{s("ReferenceID"), shipmentText(*window.shipment, QVShipmentInvoiceNumberKey)},
            {s("Description"), shipmentText(*window.shipment, QVShipmentDescriptionKey)},
            {s("RubberStamp1"), shipmentText(*window.shipment, QVShipmentRubberStamp1Key)},
            {s("RubberStamp2"), shipmentText(*window.shipment, QVShipmentRubberStamp2Key)},
            {s("ToEMail"), window.email}};
}

// A window whose address standardisation answers a longer address than the
// package gave (as a correction service may).
class StandardizingWindow : public FakeMainWindow
{
public:
    QVAddress standardized;
    // Texts the window holds once the address is checked (a new piece starts
    // without the last one's; these come back as the window finishes it).
    QVariantMap heldTexts;
    QString heldEmail;
    bool standardizeTextBoxAddress(bool forPrinting) override
    {
        shipment->setObject(standardized.plist(), QVShipmentToAddressKey);
        for (auto it = heldTexts.cbegin(); it != heldTexts.cend(); ++it)
            shipment->setObject(it.value(), it.key());
        if (!heldEmail.isNull())
            email = heldEmail;
        return FakeMainWindow::standardizeTextBoxAddress(forPrinting);
    }
};

// The package elements of a reply, as written.
QStringList packageElements(const QString &reply)
{
    QStringList elements;
    const QRegularExpression element(s("<Package[ >].*?</Package>|<Package[^>]*/>"),
                                     QRegularExpression::DotMatchesEverythingOption);
    for (auto it = element.globalMatch(reply); it.hasNext();)
        elements << it.next().captured();
    return elements;
}

} // namespace

// A package whose piece and window hold texts far past a label's bounds,
// written with the characters libxml2 writes longest, answers an element
// within the ceiling of a package that gives every text it repeats at a
// label's bound, its texts cut to those bounds; so does a package refused
// for such texts, and a purchase.
TEST(ReplyBound, TheLongestElementsStayWithinTheirCeilings)
{
    AutomationWorld world;
    const auto window = std::make_shared<StandardizingWindow>();
    world.window = window;
    const QString huge = s("&").repeated(200000);
    const QString hugeLines = (s("&").repeated(150) + s("\n")).repeated(40);
    QVAddress to;
    to.setName(huge);
    to.setCompany(huge);
    to.setStreet(hugeLines);
    to.setCity(huge);
    window->standardized = to;
    // Texts the package leaves and the window holds for the piece.
    window->heldEmail = huge;
    for (const QString &key :
         {QVShipmentInvoiceNumberKey, QVShipmentDescriptionKey, QVShipmentRubberStamp1Key, QVShipmentRubberStamp2Key})
        window->heldTexts.insert(key, huge);
    window->insurance = true;
    window->onPrint = [&](bool) {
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
    // The longest element a package can answer: every text it repeats at
    // the label's bound.
    const qsizetype field = QVPackageProcessor::kMaximumFieldCharacters;
    const qsizetype line = QVPackageProcessor::kMaximumLineCharacters;
    QVariantMap longest{
        {s("ID"), s("x").repeated(field)},
        {s("ToAddress"), (s("x").repeated(line) + s("\n")).repeated(QVPackageProcessor::kMaximumAddressLines)}};
    for (const char *name : {"ReferenceID", "Description", "RubberStamp1", "RubberStamp2", "ToEMail"})
        longest.insert(s(name), s("x").repeated(field));
    const qint64 ceiling = QVGlimraReplyBudget::packageBound(longest);

    const QString id = s("&quot;").repeated(field);
    const QString live = s("<Glimra Prompt=\"NO\">") + package(id) + s("</Glimra>");
    const QString reply = world.process(live);
    ASSERT_EQ(window->prints.size(), 1);
    EXPECT_TRUE(reply.contains(s("<Status>Success</Status>"))) << reply.left(300).toStdString();
    EXPECT_LE(utf8Bytes(reply), QVGlimraReplyBudget::replyBound(QVariantMap()) + ceiling);
    // It comes near its ceiling: the bound is not loose by orders.
    EXPECT_GE(utf8Bytes(reply) * 2, ceiling);
    // No text is longer than an address a label holds.
    const qsizetype address = QVPackageProcessor::kMaximumAddressLines * (line + 1);
    EXPECT_TRUE(reply.contains(s("&amp;").repeated(field)));
    EXPECT_FALSE(reply.contains(s("&amp;").repeated(address + 1))) << utf8Bytes(reply);

    // Refused for its length: the texts it quotes are its own, cut.
    const QString refused = s("<Glimra Prompt=\"NO\">") +
        package(s("x").repeated(300000), s("Description=\"%1\" ReferenceID=\"%1\"").arg(s("&amp;").repeated(300000))) +
        s("</Glimra>");
    const QVariantMap held = heldBy(*window);
    const QString failure = world.process(refused);
    EXPECT_EQ(window->prints.size(), 1);
    EXPECT_TRUE(failure.contains(s("<Status>Failure</Status>"))) << failure.left(300).toStdString();
    EXPECT_TRUE(failure.contains(s("a label holds at most"))) << failure.left(300).toStdString();
    EXPECT_LE(utf8Bytes(failure), QVGlimraReplyBudget::replyBound(rootOf(refused), held));

    // A purchase quoting a long amount and many settlement notes.
    world.purchaseReply.notes = QStringList(100, huge);
    const QString purchase = s("<Glimra><Purchase Amount=\"10.00%1\"/></Glimra>").arg(s("0").repeated(300000));
    const QString bought = world.process(purchase);
    EXPECT_LE(utf8Bytes(bought), QVGlimraReplyBudget::replyBound(rootOf(purchase)));
    world.purchaseReply.notes = QStringList(100, s("Settled."));
    const QString tenDollars = s("<Glimra><Purchase Amount=\"10.00\"/></Glimra>");
    const QString settled = world.process(tenDollars);
    EXPECT_EQ(settled.count(s("<SettlementNote>")), QVGlimraReplyBudget::kMaximumSettlementNotes);
    EXPECT_TRUE(settled.contains(s("69 more settlement notes"))) << settled.toStdString();
    EXPECT_LE(utf8Bytes(settled), QVGlimraReplyBudget::replyBound(rootOf(tenDollars)));
}

// A document's bound is its packages' bounds added up, each by the texts it
// gives: a text the reply repeats counts at its length (cut to a label's
// bound), and one a package leaves as it is counts at the longest that the
// window or an earlier package gave. So a document of 100,000 ordinary
// packages is taken on the socket's road.
TEST(ReplyBound, ADocumentsBoundGrowsWithWhatItsPackagesHold)
{
    const qint64 frame = QVGlimraReplyBudget::replyBound(QVariantMap());
    EXPECT_GT(frame, 0);
    EXPECT_LT(frame, 100);
    const QVariantMap first = rootOf(document(1)).value(s("Package")).toMap();
    const qint64 one = QVGlimraReplyBudget::packageBound(first);
    // (Their IDs are as long as the first's.)
    for (const int packages : {0, 1, 9})
        EXPECT_EQ(QVGlimraReplyBudget::replyBound(rootOf(document(packages))), frame + packages * one) << packages;

    // Each text the reply repeats adds its length in the document, escaped
    // at the most libxml2 writes, up to a label's bound.
    const qint64 field = QVPackageProcessor::kMaximumFieldCharacters;
    const qint64 perCharacter = QVGlimraReplyBudget::kBytesPerCharacter;
    const struct {
        const char *name;
        qsizetype characters;
        qint64 added;
    } texts[] = {
        {"ReferenceID", 10, 10 * perCharacter},
        {"ReferenceID", 3 * field, field * perCharacter},
        {"Description", 700, 700 * perCharacter},
        {"RubberStamp1", 40, 40 * perCharacter},
        {"RubberStamp2", 3 * field, field * perCharacter},
        {"ToEMail", 25, 25 * perCharacter},
        {"ID", 12, 12 * QVGlimraReplyBudget::kBytesPerAttributeCharacter},
        {"ID", 3 * field, field * QVGlimraReplyBudget::kBytesPerAttributeCharacter},
    };
    QVariantMap ordinary = first;
    ordinary.remove(s("ID"));
    const qint64 bare = QVGlimraReplyBudget::packageBound(ordinary);
    for (const auto &c : texts) {
        QVariantMap given = ordinary;
        given.insert(s(c.name), s("y").repeated(c.characters));
        EXPECT_EQ(QVGlimraReplyBudget::packageBound(given), bare + c.added) << c.name << " " << c.characters;
    }
    // A text given in a service dictionary joins the package's.
    QVariantMap services = ordinary;
    services.insert(s("Services"), QVariantMap{{s("RubberStamp1"), s("y").repeated(40)}});
    EXPECT_EQ(QVGlimraReplyBudget::packageBound(services), bare + 40 * perCharacter);

    // A text left as it is counts as an earlier package or the window gave it;
    // one given counts as given.
    QVariantMap referenced = ordinary;
    referenced.insert(s("ReferenceID"), s("y").repeated(500));
    QVariantMap shortReference = ordinary;
    shortReference.insert(s("ReferenceID"), s("y").repeated(10));
    const qint64 withReference = QVGlimraReplyBudget::packageBound(referenced);
    const QVariantMap held{{s("ReferenceID"), s("y").repeated(500)}};
    EXPECT_EQ(QVGlimraReplyBudget::packageBound(ordinary, held), withReference);
    EXPECT_EQ(QVGlimraReplyBudget::packageBound(shortReference, held), bare + 10 * perCharacter);
    const struct {
        const char *name;
        QVariantList packages;
        QVariantMap held;
        qint64 bound;
    } documents[] = {
        {"a later package without one", {referenced, ordinary}, {}, frame + 2 * withReference},
        {"a later package with its own", {referenced, shortReference}, {}, frame + withReference + bare + 50},
        {"an earlier package without one", {ordinary, referenced}, {}, frame + bare + withReference},
        {"the window's", {ordinary, ordinary}, held, frame + 2 * withReference},
    };
    for (const auto &c : documents)
        EXPECT_EQ(QVGlimraReplyBudget::replyBound({{s("Package"), c.packages}}, c.held), c.bound) << c.name;

    // A purchase answers one element, whatever packages it holds.
    EXPECT_EQ(QVGlimraReplyBudget::replyBound(rootOf(
                  document(40, QString())
                      .replace(s("<Glimra Prompt=\"NO\" >"), s("<Glimra Prompt=\"NO\"><Purchase Amount=\"1\"/>")))),
              frame + QVGlimraReplyBudget::purchaseBound());

    // The socket's answer takes a document of a hundred thousand ordinary
    // packages.
    QVariantList packages;
    for (int index = 0; index < 100000; ++index) {
        QVariantMap next = first;
        next.insert(s("ID"), QString::number(index));
        packages << next;
    }
    const QVariantMap many{{s("Package"), packages}};
    EXPECT_LE(QVGlimraReplyBudget::replyBound(many), qint64(kRemoteAnswerLimit));
}

// The reply of a few packages carried out (a success, one that gives every
// text it repeats, one that leaves them as the window holds them, one
// refused, one that fails, in live and test mode) stays within the bound
// reckoned for its document, and each element within its package's.
TEST(ReplyBound, RealRepliesStayWithinTheirBounds)
{
    AutomationWorld world;
    world.window->email = s("held@example.com");
    world.window->shipment->setObject(s("held reference"), QVShipmentInvoiceNumberKey);
    world.window->onPrint = [&](bool test) {
        if (!test)
            world.log->records << world.window->shipment->dictionary();
        return true;
    };
    const QString given =
        s("ReferenceID=\"R&amp;1\" Description=\"Caf\xc3\xa9 &lt;order&gt;\" RubberStamp1=\"Fragile &quot;!&quot;\" "
          "RubberStamp2=\"two\" ToEMail=\"ann@example.com\"");
    const QString packages = package(s("plain")) + package(s("given"), given) + package(s("left")) +
        s("<Package ID=\"intl\" MailClass=\"INTLFIRST\" ToCountry=\"Canada\" WeightOz=\"3\"/>") +
        package(s("unknown"), s("ToCountry=\"Atlantis\""));
    for (const QString &mode : {s("Prompt=\"NO\""), s("Prompt=\"NO\" Test=\"YES\"")}) {
        const QString xml = s("<Glimra %1>%2</Glimra>").arg(mode, packages);
        const QVariantMap root = rootOf(xml);
        const QVariantMap held = heldBy(*world.window);
        const QString reply = world.process(xml);
        EXPECT_LE(utf8Bytes(reply), QVGlimraReplyBudget::replyBound(root, held)) << reply.toStdString();
        const QStringList elements = packageElements(reply);
        const QVariantList entries = glimraPackages(root);
        ASSERT_EQ(elements.size(), entries.size()) << reply.toStdString();
        EXPECT_EQ(reply.count(s("<Status>Success</Status>")), 3) << reply.toStdString();
        // Those that give what they repeat, and the failures, answer within
        // their own bound whatever the window held.
        for (const int index : {1, 3, 4})
            EXPECT_LE(utf8Bytes(elements.at(index)), QVGlimraReplyBudget::packageBound(entries.at(index)))
                << elements.at(index).toStdString();
        EXPECT_TRUE(elements.at(1).contains(s("R&amp;1"))) << elements.at(1).toStdString();
        // The reference is each package's own: the one that gives none
        // repeats none of the package before it (its other texts are the
        // window's).
        EXPECT_FALSE(elements.at(2).contains(s("R&amp;1"))) << elements.at(2).toStdString();
        EXPECT_TRUE(elements.at(2).contains(s("<RubberStamp2>two</RubberStamp2>"))) << elements.at(2).toStdString();
    }
}

// A dictionary that a service dictionary brings joins the package as well
// (the package processing reads "Services", then the delivery options,
// each as the ones before it left the package): a text it gives is what the
// shipment takes, and what the bound counts.
TEST(ReplyBound, ATextThatAServiceDictionaryBringsCountsAsTheShipmentTakesIt)
{
    AutomationWorld world;
    const QString stamp = s("y").repeated(40);
    const QVariantMap plain{{s("MailClass"), s("EXPRESS")},
                            {s("WeightOz"), s("2")},
                            {s("ToAddress"), s("Ann Lee\n1 Main St\nSpringfield IL 62701")}};
    QVariantMap nested = plain;
    nested.insert(s("Services"),
                  QVariantMap{{s("ExpressMailDeliveryOptions"), QVariantMap{{s("RubberStamp1"), stamp}}}});
    ASSERT_TRUE(world.automation->processPackage(nested));
    EXPECT_EQ(shipmentText(*world.window->shipment, QVShipmentRubberStamp1Key), stamp);
    EXPECT_EQ(QVGlimraReplyBudget::packageBound(nested),
              QVGlimraReplyBudget::packageBound(plain) + 40 * QVGlimraReplyBudget::kBytesPerCharacter);
}

// A document whose reply could pass the caller's limit is refused whole
// before anything happens: nothing printed, nothing bought, nothing called
// back, the reason in the reply and in replyLimitRefusal(); one within it is
// carried out and clears the reason. Packages that repeat long texts are
// refused where as many ordinary ones are taken.
TEST(ReplyBound, ADocumentWhoseReplyCouldPassTheLimitIsRefusedBeforeAnythingHappens)
{
    AutomationWorld world;
    const qint64 frame = QVGlimraReplyBudget::replyBound(QVariantMap());
    const qint64 limit = QVGlimraReplyBudget::replyBound(rootOf(document(3)));
    // (An e-mail address is a line of the address.)
    const QString longTexts = s("ReferenceID=\"%1\" Description=\"%1\" RubberStamp1=\"%1\" RubberStamp2=\"%1\" "
                                "ToEMail=\"%2\"")
                                  .arg(s("&amp;").repeated(QVPackageProcessor::kMaximumFieldCharacters),
                                       s("&amp;").repeated(QVPackageProcessor::kMaximumLineCharacters));
    QString longDocument = s("<Glimra Prompt=\"NO\">");
    for (int index = 0; index < 3; ++index)
        longDocument += package(QString::number(index), longTexts);
    longDocument += s("</Glimra>");
    const struct {
        const char *name;
        QString xml;
        qint64 limit;
        bool refused;
        int prints;
        int purchases;
        const char *advice;
    } cases[] = {
        {"three packages at the limit", document(3), limit, false, 3, 0, nullptr},
        {"four packages one over", document(4), limit, true, 0, 0, "Send at most 3 of these packages"},
        {"four packages, no limit set", document(4), kRemoteAnswerLimit, false, 4, 0, nullptr},
        {"a purchase over a tiny limit", s("<Glimra><Purchase Amount=\"10.00\"/></Glimra>"), frame, true, 0, 0,
         nullptr},
        {"a purchase within it", s("<Glimra><Purchase Amount=\"10.00\"/></Glimra>"),
         frame + QVGlimraReplyBudget::purchaseBound(), false, 0, 1, nullptr},
        {"a callback document", document(5, s("CallbackURL=\"http://127.0.0.1:9/cb\" CallbackMethod=\"BROWSER\"")),
         limit, true, 0, 0, "Send at most 3 of these packages"},
        // (Last: the window keeps their texts.)
        {"three packages with long texts", longDocument, limit, true, 0, 0, "Send at most 0 of these packages"},
        {"three packages with long texts, no limit set", longDocument, kRemoteAnswerLimit, false, 3, 0, nullptr},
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
            if (c.advice) {
                EXPECT_TRUE(reply.contains(s(c.advice))) << c.name << reply.toStdString();
            }
            EXPECT_EQ(world.automation->replyLimitRefusal(), rootOf(reply).value(s("FailureReason")).toString())
                << c.name;
            EXPECT_FALSE(world.delegate->calls.contains(s("setAutomation:1"))) << c.name;
            EXPECT_TRUE(world.opener->opened.isEmpty()) << c.name;
        } else {
            EXPECT_LE(utf8Bytes(reply), c.limit) << c.name;
            EXPECT_FALSE(reply.contains(s("Stopped"))) << c.name;
        }
        world.delegate->calls.clear();
    }

    // A long text the window holds counts for the packages that give none.
    world.window->prints.clear();
    world.automation->setReplyLimit(limit);
    world.window->shipment->setObject(s("r").repeated(900), QVShipmentInvoiceNumberKey);
    EXPECT_TRUE(world.process(document(3)).contains(s("Nothing of it was carried out")));
    EXPECT_TRUE(world.window->prints.isEmpty());
}

// The reply is counted again as it grows: a standardised address longer
// than the package's makes a package's element larger than reckoned, and
// the document stops before the first piece whose reply would not fit,
// printing and buying nothing of it and of the later ones. The reply (and
// its output file) keeps the packages done and ends with the reason; one
// whose first package does not fit is refused whole.
TEST(ReplyBound, AReplyThatOutgrowsItsReckoningStopsBeforeThePieceThatWouldNotFit)
{
    AutomationWorld world;
    const auto window = std::make_shared<StandardizingWindow>();
    world.window = window;
    QVAddress to;
    to.setName(s("Ann Lee"));
    to.setStreet((s("&").repeated(QVPackageProcessor::kMaximumLineCharacters) + s("\n")).repeated(20).trimmed());
    to.setCity(s("Springfield"));
    to.setState(s("IL"));
    to.setZIP(s("62701"));
    window->standardized = to;
    // The pieces' numbers and postage come back long too.
    const QString longNumber = s("&").repeated(QVPackageProcessor::kMaximumLineCharacters);
    window->onPrint = [&](bool) {
        QVariantMap entry = window->shipment->dictionary();
        for (const QString &key : {QVUSPSShipmentPICKey, QVUSPSShipmentOriginalPostageKey, QVShipmentPriceKey,
                                   QVUSPSShipmentRHOPieceCountKey, QVUSPSShipmentCustomsBarcodeNumberKey})
            entry.insert(key, longNumber);
        world.log->records << entry;
        return true;
    };
    QByteArray written;
    world.automation->setOutputWriter([&](const QString &, const QByteArray &bytes) {
        written = bytes;
        return true;
    });

    const QString xml = document(5, s("OutputFile=\"/tmp/reply.xml\""));
    const qint64 limit = QVGlimraReplyBudget::replyBound(rootOf(xml));
    world.automation->setReplyLimit(limit);
    const QString reply = world.process(xml);
    const qsizetype done = window->prints.size();
    EXPECT_GT(done, 0) << reply.toStdString();
    EXPECT_LT(done, 5) << reply.toStdString();
    EXPECT_LE(utf8Bytes(reply), limit);
    EXPECT_TRUE(world.automation->replyLimitRefusal().isEmpty());
    EXPECT_EQ(packageElements(reply).size(), done) << reply.toStdString();
    EXPECT_EQ(reply.count(s("<Status>Success</Status>")), done);
    const QVariantMap root = rootOf(reply);
    EXPECT_EQ(root.value(s("Status")).toString(), s("Stopped")) << reply.toStdString();
    const QString reason = root.value(s("FailureReason")).toString();
    EXPECT_TRUE(reason.contains(s("stopped after %1 of its 5 packages").arg(done))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(s("package %1 (ID \"%2\")").arg(done + 1).arg(done))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(
        done + 1 == 5
            ? s("Package 5 was not carried out: nothing of it was printed or bought")
            : s("Packages %1 to 5 were not carried out: nothing of them was printed or bought").arg(done + 1)))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QString::number(limit))) << reason.toStdString();
    EXPECT_EQ(QString::fromUtf8(written), reply);
    // The per-document texts are removed all the same.
    EXPECT_TRUE(window->calls.contains(s("remove ") + QVShipmentCostCenterKey));

    // Its first package does not fit: nothing of it is carried out.
    window->prints.clear();
    written.clear();
    const QString single = document(1);
    world.automation->setReplyLimit(QVGlimraReplyBudget::replyBound(rootOf(single)));
    const QString refused = world.process(single);
    EXPECT_TRUE(window->prints.isEmpty());
    EXPECT_TRUE(refused.contains(s("Nothing of it was carried out"))) << refused.toStdString();
    EXPECT_EQ(world.automation->replyLimitRefusal(), rootOf(refused).value(s("FailureReason")).toString());
    EXPECT_TRUE(written.isEmpty());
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

// The budget of a package applied to the window cuts each text of its
// element: a success's repeated texts to what the window holds now, the
// texts the program writes and a failure's to their bounds, the ID to a
// field's bound; the reply's frame is the table's root, its bytes counted.
TEST(ReplyBound, APackagesTextsAreCutToWhatItsWindowBudgetCounted)
{
    AutomationWorld world;
    world.window->shipment->setObject(s("r").repeated(10), QVShipmentInvoiceNumberKey);
    world.window->email = s("e").repeated(4);
    const qsizetype field = QVPackageProcessor::kMaximumFieldCharacters;
    const qsizetype line = QVPackageProcessor::kMaximumLineCharacters;
    const QString id = s("i").repeated(3 * field);
    const QVariantMap package{{s("ID"), id}, {s("ReferenceID"), s("own")}};
    const QVGlimraReplyBudget budget = QVGlimraReplyBudget::ofWindow(package, world.window.get());
    const struct {
        GlimraField field;
        bool failed;
        qsizetype given;
        qsizetype written;
    } cases[] = {
        {GlimraField::ReferenceID, false, 50, 10}, {GlimraField::ToEMail, false, 50, 4},
        {GlimraField::Description, false, 50, 0},  {GlimraField::Status, false, 3 * line, line},
        {GlimraField::ReferenceID, true, 50, 50},  {GlimraField::FailureReason, true, 3 * field, field},
    };
    QVXMLDocument success = qv_documentWithRootName(glimraName(GlimraField::Package));
    QVXMLNode successElement = success.rootElement();
    QVXMLDocument failure = qv_documentWithRootName(glimraName(GlimraField::Package));
    QVXMLNode failureElement = failure.rootElement();
    for (QVXMLNode *element : {&successElement, &failureElement})
        QVGlimraReplyBudget::setID(*element, id);
    for (const auto &c : cases) {
        QVXMLNode &element = c.failed ? failureElement : successElement;
        budget.addText(element, c.failed, c.field, s("x").repeated(c.given));
        const QVariantMap written =
            rho_propertyListFromXMLFormatNoExceptions(element.xmlString())->value(s("Package")).toMap();
        EXPECT_EQ(written.value(glimraName(c.field)).toString().size(), c.written)
            << glimraName(c.field).toStdString() << " " << c.failed;
        EXPECT_EQ(written.value(s("ID")).toString().size(), field);
    }
    for (const QVXMLNode &element : {successElement, failureElement})
        EXPECT_LE(utf8Bytes(element.xmlString()), budget.bytes());

    const QString open = QString::fromLatin1(QVGlimraReplyBudget::replyOpen());
    const QString close = QString::fromLatin1(QVGlimraReplyBudget::replyClose());
    EXPECT_TRUE(open.endsWith(s("<Glimra>")));
    EXPECT_EQ(close, s("</Glimra>\n"));
    EXPECT_EQ(QVGlimraReplyBudget::frameBytes(), utf8Bytes(open) + utf8Bytes(close));
    EXPECT_EQ(rootOf(QString::fromLatin1(QVGlimraReplyBudget::emptyReply())), QVariantMap());
}
