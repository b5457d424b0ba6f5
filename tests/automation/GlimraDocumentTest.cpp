// Glimra command documents: the reply of each road, automation and test
// mode, purchases, failed prints, the output file, callbacks, opened files
// and hostile documents.
#include "AutomationFakes.h"
#include "LocalHttpServer.h"
#include "ProgramExitReset.h"
#include "TestFiles.h"

#include "automation/GlimraText.h"
#include "model/XMLConversion.h"
#include "model/XMLDocument.h"
#include "platform/BoundedFileRead.h"
#include "platform/ProgramExit.h"
#include "platform/RequestQueue.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <stdexcept>

using namespace tolvane::test;

namespace {

// Converts with fromUtf8, so literals holding é, CJK characters or emoji arrive intact.
QString s(const char *text) { return QString::fromUtf8(text); }

// The reply as a property list ({"Glimra": …}); fails the test when it is
// not well-formed.
QVariantMap replyOf(const QString &reply)
{
    // Uses the parser that does not throw, so a malformed reply fails the test with its text
    // printed instead of aborting it.
    const std::optional<QVariantMap> plist = rho_propertyListFromXMLFormatNoExceptions(reply);
    EXPECT_TRUE(plist.has_value()) << reply.toStdString();
    return plist ? plist->value(s("Glimra")).toMap() : QVariantMap();
}

QVariantList packagesOf(const QString &reply)
{
    // One Package element is parsed as a map and several as a list; both become a list, and an
    // absent key becomes an empty list.
    const QVariant packages = replyOf(reply).value(s("Package"));
    if (packages.typeId() == QMetaType::QVariantList)
        return packages.toList();
    return packages.isValid() ? QVariantList{packages} : QVariantList();
}

QString field(const QVariant &package, const char *name) { return package.toMap().value(s(name)).toString(); }

// %1 takes the package ID; the address holds real newlines inside the attribute value.
const char *kDomestic = "<Package ID=\"%1\" MailClass=\"FIRST\" WeightOz=\"2\" ToAddress=\"Ann Lee\n1 Main St\n"
                        "Springfield IL 62701\"/>";

QString package(const QString &id, const QString &extra = QString())
{
    // Inserts the extra attributes just before the closing "/>". With no extra, only a space is
    // added.
    return QString::fromUtf8(kDomestic).arg(id).replace(s("/>"), QLatin1Char(' ') + extra + s("/>"));
}

} // namespace

TEST(GlimraDocumentTest, RootsPackagesAndModesAsTheDocumentAsks)
{
    {
        AutomationWorld world;
        // A leftover cost center from an earlier shipment; an empty document must remove it.
        world.window->shipment->setObject(s("Dept"), QVShipmentCostCenterKey);
        const QString reply = world.process(s("<Glimra/>"));
        EXPECT_TRUE(reply.contains(s("<Glimra/>"))) << reply.toStdString();
        EXPECT_FALSE(world.window->shipment->objectForKey(QVShipmentCostCenterKey).isValid());
        // The root name is matched case by case: "glimra" gets no reply at all, which process
        // shows as "<nil/>".
        EXPECT_EQ(world.process(s("<glimra/>")), s("<nil/>"));
    }
    {
        AutomationWorld one, list;
        // The same package written with attributes and with child elements must produce the same
        // reply ID.
        const QString single = one.process(s("<Glimra Test=\"\">") + package(s("a")) + s("</Glimra>"));
        const QString ofOne = list.process(s("<Glimra Test=\"\"><Package>") +
                                           s("<ID>a</ID><MailClass>FIRST</MailClass><WeightOz>2"
                                             "</WeightOz><ToAddress>Ann Lee\n1 Main St\nSpringfield "
                                             "IL 62701</ToAddress></Package></Glimra>"));
        ASSERT_EQ(packagesOf(single).size(), 1);
        EXPECT_EQ(field(packagesOf(single).first(), "Status"), s("Success"));
        EXPECT_EQ(packagesOf(single).first().toMap().value(s("ID")), packagesOf(ofOne).first().toMap().value(s("ID")));
        // Test="" is present but empty, and it still selects test mode, so the one print has test
        // set to true.
        EXPECT_EQ(one.window->prints, QList<bool>{true}) << "an empty Test attribute is test mode";
    }
    {
        AutomationWorld world;
        // Records whether the delegate was in automation mode while printing.
        world.window->onPrint = [&world](bool) {
            world.automationAtPrint << world.delegate->automation;
            return true;
        };
        // Prompt=" no " is accepted despite its spaces and lowercase. Its document is live, so the
        // print's test flag is false.
        world.process(s("<Glimra Prompt=\" no \">") + package(s("a")) + s("</Glimra>"));
        EXPECT_EQ(world.automationAtPrint, QList<bool>{true});
        // Automation mode is switched on only around the print and is off again once the document
        // ends.
        EXPECT_FALSE(world.delegate->automation);
        EXPECT_EQ(world.window->prints, QList<bool>{false});
    }
}

TEST(GlimraDocumentTest, TempNoPostageSwitchesPostageOffForEachPrintOnly)
{
    // Both starting values of the default are tried: every print sees postage off, and the user's
    // own setting comes back afterwards.
    for (const bool initially : {true, false}) {
        AutomationWorld world;
        UserDefaults::standardUserDefaults().setBool(initially, QVUsePostageDefaultsKey);
        world.process(s("<Glimra Test=\"YES\" QVTempNoPostage=\"yes\">") + package(s("a")) + package(s("b")) +
                      s("</Glimra>"));
        EXPECT_EQ(world.window->usePostageAtPrint, (QList<bool>{false, false}));
        EXPECT_EQ(UserDefaults::standardUserDefaults().boolForKey(QVUsePostageDefaultsKey), initially);
    }
}

TEST(GlimraDocumentTest, InternationalPackagesNeedCertificationWhateverTheCaseOfTheirClass)
{
    const struct {
        const char *attributes;
        bool refused;
    } cases[] = {
        {"MailClass=\"INTLFIRST\"", true},
        {"MailClass=\"intlfirst\"", true},
        {"MailClass=\"\xC4\xB1ntlfirst\"", true},
        {"MailClass=\"INTLFIRST\" CustomsFormType=\"none\"", false},
        {"MailClass=\"INTLFIRST\" CustomsCertify=\"true\"", false},
    };
    // A fresh world for each case, so the prints and replies of one case cannot leak into the
    // next.
    for (const auto &c : cases) {
        AutomationWorld world;
        const QString reply = world.process(s("<Glimra Test=\"YES\"><Package ID=\"x\" WeightOz=\"3\" ") +
                                            s(c.attributes) + s("/></Glimra>"));
        const QVariantList packages = packagesOf(reply);
        ASSERT_EQ(packages.size(), 1) << c.attributes;
        // Every listed spelling of the international class is refused, including the one written
        // with escaped bytes; a customs form type of none or a certify flag lets the package
        // through.
        EXPECT_EQ(field(packages.first(), "FailureReason") == s("Missing CustomsCertify tag."), c.refused)
            << c.attributes << reply.toStdString();
        if (c.refused) {
            // A package refused here is answered without its WeightOz field, and nothing is
            // printed.
            EXPECT_FALSE(packages.first().toMap().contains(s("WeightOz")));
            EXPECT_TRUE(world.window->prints.isEmpty());
        }
    }
}

TEST(GlimraDocumentTest, PurchasesBuyExactMilsOnlyForLiveDocumentsWithAUsableAmount)
{
    const struct {
        const char *root;
        const char *amount;
        // One dollar is 1000 mils, e.g. 25.50 gives 25500 and 0.01 gives 10; nullopt means nothing
        // may be bought.
        std::optional<qint64> mils;
    } cases[] = {
        {"", "25.50", 25500},
        {"", "0.01", 10},
        {"", "1.5", 1500},
        {"Test=\"\"", "25.50", std::nullopt},
        {"", "0", std::nullopt},
        {"", "-5", std::nullopt},
        {"", "1.2345", std::nullopt},
        {"", "abc", std::nullopt},
        {"", "1e20", std::nullopt},
        {"", "2147483.648", std::nullopt},
        // The log keeps cents: a fraction of a cent is never bought.
        {"", "0.001", std::nullopt},
        {"", "1.007", std::nullopt},
        {"", "2147483.65", std::nullopt},
        // Dollars are written in plain digits: an exponent, another base, a
        // comma or a word is no amount, whatever number it might stand for.
        {"", "1e2", std::nullopt},
        {"", "1E2", std::nullopt},
        {"", "2.5e1", std::nullopt},
        {"", "100e-2", std::nullopt},
        {"", "0x10", std::nullopt},
        {"", "4,00", std::nullopt},
        {"", "NaN", std::nullopt},
        {"", "inf", std::nullopt},
        {"", "4.00 USD", std::nullopt},
        // Plain digits in every other form they are written.
        {"", " 4.00 ", 4000},
        {"", "4.", 4000},
        {"", ".5", 500},
        {"", "+4", 4000},
    };
    for (const auto &c : cases) {
        // The amount as an attribute and as a child element alike.
        for (const bool element : {false, true}) {
            // Each trace names the amount and its form, because the same amount runs twice.
            SCOPED_TRACE(std::string(c.amount) + (element ? " (element)" : " (attribute)"));
            AutomationWorld world;
            const QString purchaseElement = element ? s("<Purchase><Amount>") + s(c.amount) + s("</Amount></Purchase>")
                                                    : s("<Purchase Amount=\"") + s(c.amount) + s("\"/>");
            const QString reply =
                world.process(s("<Glimra ") + s(c.root) + s(">") + purchaseElement + package(s("p")) + s("</Glimra>"));
            const QVariantMap purchase = replyOf(reply).value(s("Purchase")).toMap();
            // The reply repeats the amount as given, with surrounding spaces trimmed, whether or
            // not it was used.
            EXPECT_EQ(purchase.value(s("Amount")).toString(), s(c.amount).trimmed());
            // A document that carries a purchase prints none of its packages.
            EXPECT_TRUE(world.window->prints.isEmpty()) << "packages beside a purchase are ignored";
            if (c.mils) {
                EXPECT_EQ(world.boughtMils, QList<qint64>{*c.mils}) << c.amount;
                EXPECT_EQ(purchase.value(s("Status")).toString(), s("Success"));
                EXPECT_EQ(purchase.value(s("Balance")).toString(), s("1234.56"));
                ASSERT_EQ(world.log->records.size(), 1);
                EXPECT_EQ(world.log->records.first().value(QVUSPSShipmentRHOTransactionTypeKey).toString(),
                          s("Purchase"));
                EXPECT_EQ(world.log->records.first().value(QVUSPSShipmentRHODeviceIDKey).toString(), s("M0012345"));
                // After a purchase the delegate is asked to refresh the status it shows.
                EXPECT_TRUE(world.delegate->calls.contains(s("refreshTolvaneStatus")));
            } else {
                EXPECT_TRUE(world.boughtMils.isEmpty()) << c.amount;
                EXPECT_EQ(purchase.value(s("Status")).toString(), s("Failure")) << c.amount;
                const QString reason = purchase.value(s("FailureReason")).toString();
                EXPECT_FALSE(reason.isEmpty()) << c.amount;
                // An empty root means a live document, where the amount itself is what gets
                // refused; in test mode the reason names something else, so only its presence is
                // checked.
                if (!*c.root) { // the amount itself is refused, and named
                    EXPECT_TRUE(reason.startsWith(s("The amount \"") + s(c.amount).trimmed() + s("\" is not")))
                        << reason.toStdString();
                }
                EXPECT_TRUE(world.log->records.isEmpty());
            }
        }
    }
}

TEST(GlimraDocumentTest, AFailedPrintEndsTheReplyAndTheOutputFile)
{
    QTemporaryDir dir;
    AutomationWorld world;
    int count = 0;
    // The second print fails: it marks the shipment as errored and supplies its own reason through
    // setFailureReason before returning false.
    world.window->onPrint = [&](bool) {
        if (++count == 2) {
            world.window->errored = true;
            world.automation->setFailureReason(s("Error 12 - The printer is out of paper."));
            return false;
        }
        return true;
    };
    const QString output = dir.filePath(s("reply.xml"));
    const QString reply =
        world.process(s("<Glimra Test=\"YES\" OutputFile=\"") + output + s("\">") +
                      package(s("1"), s("ReferenceID=\"R1\"")) + package(s("2")) + package(s("3")) + s("</Glimra>"));
    const QVariantList packages = packagesOf(reply);
    // Package 3 never runs: a failed print ends the document, so the reply holds only two
    // packages.
    ASSERT_EQ(packages.size(), 2);
    EXPECT_EQ(field(packages.at(1), "Status"), s("Failure"));
    EXPECT_EQ(field(packages.at(1), "FailureReason"), s("Error 12 - The printer is out of paper."));
    // The failed package reports its own weight of 2 ounces.
    EXPECT_EQ(field(packages.at(1), "WeightOz"), s("2"));
    // Package 1's ReferenceID must not be carried over into package 2's answer.
    EXPECT_FALSE(packages.at(1).toMap().contains(s("ReferenceID"))) << "never another package's reference";
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The output file ends up holding exactly the reply text.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), reply);
    // No temporary or hidden file is left next to the output.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("reply.xml")});
}

// A stop of the program (a signal, a quit) asked for while a piece prints:
// that piece is answered, the document ends before the next one, and the
// reply's closing notice names the packages not carried out by place and ID.
TEST(GlimraDocumentTest, AStopDuringADocumentEndsItBeforeItsNextPieceAndNamesThoseNotDone)
{
    // Restores the program's exit state when the test ends, so later tests are not told to quit.
    const tolvane::test::ProgramExitReset reset;
    const struct {
        int stopAtPrint;
        int printed;
        const char *notDone; // nullptr: every package was done
    } cases[] = {
        {1, 1, "Packages 2 to 3 (IDs \"b\", \"c\") were not carried out: nothing of them was printed or bought."},
        {2, 2, "Package 3 (ID \"c\") was not carried out: nothing of it was printed or bought."},
        {3, 3, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stopAtPrint);
        // Clears the stop requested by the previous case.
        resetProgramExitForTesting();
        AutomationWorld world;
        world.window->onPrint = [&](bool) {
            // prints already includes the current print, so the stop is requested during print
            // number stopAtPrint.
            if (world.window->prints.size() == c.stopAtPrint)
                requestProgramExit(0);
            return true;
        };
        const QString reply = world.process(s("<Glimra Prompt=\"NO\" Test=\"YES\">") + package(s("a")) +
                                            package(s("b")) + package(s("c")) + s("</Glimra>"));
        EXPECT_EQ(world.window->prints.size(), c.printed);
        const QVariantList packages = packagesOf(reply);
        ASSERT_EQ(packages.size(), c.printed) << reply.toStdString();
        for (const QVariant &done : packages)
            EXPECT_EQ(field(done, "Status"), s("Success"));
        const QVariantMap root = replyOf(reply);
        // A road that answers only a stopped document's reply learns of it.
        EXPECT_EQ(world.automation->documentStopped(), c.notDone != nullptr);
        if (!c.notDone) {
            // A document that completed gets no Status at its root.
            EXPECT_FALSE(root.contains(s("Status"))) << reply.toStdString();
            continue;
        }
        EXPECT_EQ(root.value(s("Status")).toString(), s("Stopped"));
        const QString reason = root.value(s("FailureReason")).toString();
        // The notice counts the packages that were printed out of 3, e.g. "after 1 of its 3
        // packages" when the stop came during the first print.
        EXPECT_TRUE(reason.startsWith(
            s("Tolvane was asked to quit: this document stopped after %1 of its 3 packages").arg(c.printed)))
            << reason.toStdString();
        EXPECT_TRUE(reason.contains(s(c.notDone))) << reason.toStdString();
    }
}

// A paid piece whose entry the mailing log could not save, kept beside it,
// says so in its reply (no alert shows in automation).
TEST(GlimraDocumentTest, APieceLoggedOnlyBesideTheLogAnswersALogError)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        AutomationWorld world;
        // Registers the world's automation as the shared services with a deleter that does
        // nothing, since the world owns it; it is unregistered before the world is destroyed.
        setAutomationServices(std::shared_ptr<QVAutomationServices>(world.automation.get(), [](auto *) {}));
        world.window->onPrint = [&](bool) {
            // What the print flow does with a piece the log refused.
            if (kept)
                automationServices()->setLogError(s("The mailing log could not save the entry of piece 9400: it is "
                                                    "kept beside the log."));
            return true;
        };
        const QVariantList packages =
            packagesOf(world.process(s("<Glimra Prompt=\"NO\">") + package(s("a")) + package(s("b")) + s("</Glimra>")));
        setAutomationServices(nullptr);
        ASSERT_EQ(packages.size(), 2);
        for (const QVariant &piece : packages) {
            EXPECT_EQ(field(piece, "Status"), s("Success"));
            // A log error does not change Success; it is added as a separate LogError field.
            EXPECT_EQ(field(piece, "LogError").contains(s("could not save the entry of piece 9400")), kept);
        }
    }
}

// A document of many packages, successes and refusals, with texts that XML
// escapes and texts beyond ASCII: at each print the output file is the
// reply of the packages before it, complete and well-formed, and at the end
// it holds the reply's very bytes.
TEST(GlimraDocumentTest, TheOutputFileOfAManyPackageDocumentIsTheReplySoFarAtEveryPrint)
{
    QTemporaryDir dir;
    AutomationWorld world;
    const QString output = dir.filePath(s("reply.xml"));
    const int count = 150;
    QString xml = s("<Glimra Test=\"YES\" OutputFile=\"") + output + s("\">");
    QStringList ids;
    for (int index = 0; index < count; ++index) {
        const QString id = QStringLiteral("%1 &amp; &lt;&quot;é日本😀&quot;&gt;").arg(index);
        ids << QStringLiteral("%1 & <\"é日本😀\">").arg(index);
        // Indices 3, 10, 17 and so on are international and uncertified, so they are answered with
        // a refusal and never printed.
        if (index % 7 == 3) // international, not certified: refused, never printed
            xml +=
                s("<Package ID=\"%1\" MailClass=\"INTLFIRST\" WeightOz=\"3\" ReferenceID=\"R%2\"/>").arg(id).arg(index);
        else
            xml += package(id, s("ReferenceID=\"R%1\" Description=\"Bücher &amp; Karten\"").arg(index));
    }
    xml += s("</Glimra>");
    // What the file holds when each package prints, by the package's place.
    QMap<int, std::optional<QByteArray>> atPrint;
    // Runs at each print and saves what the output file held at that moment.
    world.window->onPrint = [&](bool) {
        const int place =
            int(world.window->currentShipmentPropertyForKey(QVShipmentInvoiceNumberKey).toString().mid(1).toInt());
        QFile file(output);
        // nullopt when the file cannot be opened, which is expected before any reply has been
        // written.
        atPrint.insert(place, file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt);
        return true;
    };
    const QString reply = world.process(xml);

    // The reply: every package in order, each with its own ID and outcome.
    const QVariantList packages = packagesOf(reply);
    ASSERT_EQ(packages.size(), count);
    for (int index = 0; index < count; ++index) {
        const QVariantMap element = packages.at(index).toMap();
        EXPECT_EQ(element.value(s("ID")).toString(), ids.at(index)) << index;
        EXPECT_EQ(element.value(s("ReferenceID")).toString(), s("R%1").arg(index)) << index;
        if (index % 7 == 3)
            EXPECT_EQ(element.value(s("FailureReason")).toString(), s("Missing CustomsCertify tag.")) << index;
        else
            EXPECT_EQ(element.value(s("Status")).toString(), s("Success")) << index;
    }
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The final file is compared byte for byte against the reply's UTF-8 encoding.
    EXPECT_EQ(file.readAll(), reply.toUtf8());

    // The elements as the reply gives them, cut apart by their tags.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Glimra>";
    const QByteArray tail = "</Glimra>\n";
    const QByteArray bytes = reply.toUtf8();
    ASSERT_TRUE(bytes.startsWith(head) && bytes.endsWith(tail));
    QByteArrayList elements;
    // Splits the reply body into its Package elements at each closing "</Package>" tag, moving
    // past each tag as it goes.
    for (qsizetype from = head.size(); from < bytes.size() - tail.size();) {
        const qsizetype end = bytes.indexOf("</Package>", from);
        ASSERT_GT(end, from);
        elements << bytes.mid(from, end + qsizetype(qstrlen("</Package>")) - from);
        from = end + qsizetype(qstrlen("</Package>"));
    }
    ASSERT_EQ(elements.size(), count);
    // 150 packages with 21 indices (3 through 143) refused, so 129 prints; 150 % 7 is 3, so no
    // extra refused index lies past the last full block of seven.
    ASSERT_EQ(atPrint.size(), count - count / 7 - (count % 7 > 3 ? 1 : 0));
    for (auto it = atPrint.cbegin(); it != atPrint.cend(); ++it) {
        const int place = it.key();
        // While the first package prints, no package has been answered yet, so no file exists.
        if (place == 0) {
            EXPECT_FALSE(it.value().has_value()) << "no file before the first package's reply";
            continue;
        }
        ASSERT_TRUE(it.value().has_value()) << place;
        // At each print the file must hold the head, every element before this place, and the
        // tail, so it is always a complete document.
        const QByteArray expected = head + elements.mid(0, place).join() + tail;
        EXPECT_EQ(*it.value(), expected) << "before package " << place;
        // Parsing the snapshot gives back exactly place packages, which proves it is well-formed.
        EXPECT_EQ(packagesOf(QString::fromUtf8(*it.value())).size(), place);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("reply.xml")});
}

TEST(GlimraDocumentTest, TheOutputFileIsWrittenOnlyToAnAbsoluteRegularFileInAnExistingFolder)
{
    QTemporaryDir dir;
    const QString home = QDir::homePath();
    // A symlink whose target does not exist, to check that writing never follows it.
    QFile::link(dir.filePath(s("target.xml")), dir.filePath(s("link.xml")));
    QDir(dir.path()).mkdir(s("folder.xml"));
    ::mkfifo(QFile::encodeName(dir.filePath(s("fifo.xml"))).constData(), 0600);
    const struct {
        QString given;
        bool written;
    } cases[] = {
        {s("relative.xml"), false},
        {dir.filePath(s("plain.xml")), true},
        {dir.filePath(s("sub/../dotted.xml")), true},
        {dir.filePath(s("missing/inner.xml")), false},
        {dir.filePath(s("link.xml")), false},
        {dir.filePath(s("folder.xml")), false},
        {dir.filePath(s("fifo.xml")), false},
    };
    for (const auto &c : cases) {
        AutomationWorld world;
        world.process(s("<Glimra Test=\"YES\" OutputFile=\"") + c.given + s("\">") + package(s("a")) + s("</Glimra>"));
        const QString path = QVGlimraAutomation::standardizedOutputPath(c.given);
        const QFileInfo info(path);
        // Counted as written when the standardized path is a regular, non-symlink, non-empty file.
        // An empty standardized path means the output was refused.
        EXPECT_EQ(!path.isEmpty() && info.isFile() && !info.isSymLink() && info.size() > 0, c.written)
            << c.given.toStdString();
    }
    // The symlink's target was never created, so the link was not followed.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(s("target.xml"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(s("missing"))));
    EXPECT_FALSE(QFileInfo::exists(s("relative.xml")));
    // A leading "~" expands to the home folder.
    EXPECT_EQ(QVGlimraAutomation::standardizedOutputPath(s("~/r.xml")), home + s("/r.xml"));
    // No leftover hidden file whose name starts with a dot and contains .xml, in any of the case
    // folders.
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{s(".*.xml.*")}, QDir::Files | QDir::Hidden | QDir::System),
              QStringList());
}

TEST(GlimraDocumentTest, CallbacksCarryThePackagesReplyFields)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    AutomationWorld world;
    world.process(s("<Glimra Test=\"YES\" CallbackMethod=\"GET\" CallbackURL=\"") + server.baseUrl() + s("/cb\">") +
                  package(s("a b")) + s("</Glimra>"));
    ASSERT_TRUE(world.automation->callbacks().waitForCallbacks(10000));
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray query = server.requests().first().query();
    // The query begins with "&" because the base "/cb" has no query of its own.
    EXPECT_TRUE(query.startsWith("&")) << query.constData();
    // The space in the ID "a b" is sent escaped as %20.
    EXPECT_TRUE(query.contains("ID=a%20b")) << query.constData();
    EXPECT_TRUE(query.contains("Status=Success")) << query.constData();

    AutomationWorld browser;
    // Without a CallbackMethod, callbacks go to the browser. The file URL is refused and only the
    // http one is opened.
    browser.process(s("<Glimra Test=\"YES\" CallbackURL=\"file:///tmp/x\">") + package(s("a")) + s("</Glimra>"));
    browser.process(s("<Glimra Test=\"YES\" CallbackURL=\"") + server.baseUrl() + s("\">") + package(s("a")) +
                    s("</Glimra>"));
    ASSERT_EQ(browser.opener->opened.size(), 1);
    EXPECT_EQ(browser.opener->opened.first().scheme(), s("http"));
}

TEST(GlimraDocumentTest, AnOpenedFileIsCarriedOutOnlyWhenTheUserAgrees)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("job.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((s("<Glimra Prompt=\"NO\"><Purchase Amount=\"10\"/></Glimra>")).toUtf8());
    file.close();
    // Answer 0 declines and answer 1 agrees; the one alert is asked either way, and only agreement
    // buys 10 dollars, i.e. 10000 mils.
    for (const int answer : {0, 1}) {
        AutomationWorld world;
        world.dialogs->answers = {answer};
        const QVAutomationReply reply = world.automation->processOpenedXMLFileAtURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(world.dialogs->alerts.size(), 1);
        EXPECT_EQ(world.dialogs->alerts.first().messageText, s("Print postage for a file?"));
        EXPECT_EQ(bool(reply), answer == 1);
        EXPECT_EQ(world.boughtMils, answer == 1 ? QList<qint64>{10000} : QList<qint64>{});
    }
    // The file written over while the question is open: what the user
    // agreed to is carried out.
    {
        AutomationWorld world;
        world.dialogs->onAlert = [&](int) -> std::optional<int> {
            // The file is rewritten to ask for 90 dollars while the question is still open.
            EXPECT_TRUE(writeFile(path, "<Glimra Prompt=\"NO\"><Purchase Amount=\"90\"/></Glimra>"));
            return 1;
        };
        EXPECT_TRUE(world.automation->processOpenedXMLFileAtURL(QUrl::fromLocalFile(path)));
        // The bytes read before the question are what get carried out, so 10 dollars is still
        // bought.
        EXPECT_EQ(world.boughtMils, QList<qint64>{10000});
    }
    AutomationWorld asked;
    // The non-opened entry point carries the file out without asking the user.
    const QVAutomationReply direct = asked.automation->processXMLFileAtURL(QUrl::fromLocalFile(path));
    EXPECT_TRUE(direct);
    EXPECT_TRUE(asked.dialogs->alerts.isEmpty()) << "the user's own programs are not asked";
    EXPECT_TRUE(direct->contains(s("<Status>Success</Status>")));
}

// The bytes a file held when its request came are what is carried out: the
// file written over meanwhile (a script's next document at the same path)
// changes nothing of it, and is a request of its own.
TEST(GlimraDocumentTest, AFilesBytesReadAtItsRequestAreCarriedOutAsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("job.xml"));
    ASSERT_TRUE(writeFile(path, "<Glimra Prompt=\"NO\"><Purchase Amount=\"10\"/></Glimra>"));
    // Reads at most 1024 bytes, which is enough for this document; the file's first content is
    // kept in first.
    const std::optional<QByteArray> first = readRegularFileAtMost(path, 1024);
    ASSERT_TRUE(first);
    ASSERT_TRUE(writeFile(path, "<Glimra Prompt=\"NO\"><Purchase Amount=\"20\"/></Glimra>"));
    AutomationWorld world;
    // processXMLFileData carries out the bytes it is given, not the file's current content, which
    // by now asks for 20.
    const QVAutomationReply reply = world.automation->processXMLFileData(QUrl::fromLocalFile(path), *first);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains(s("<Amount>10</Amount>"))) << reply->toStdString();
    EXPECT_EQ(world.boughtMils, QList<qint64>{10000});
    // Reading the path again picks up the new document as a separate request: 20 dollars, 20000
    // mils.
    EXPECT_TRUE(world.automation->processXMLFileAtURL(QUrl::fromLocalFile(path)));
    EXPECT_EQ(world.boughtMils, (QList<qint64>{10000, 20000}));
}

TEST(GlimraDocumentTest, HostileDocumentsGetAReasonInAWellFormedReplyAndChangeNothing)
{
    // 400 nested elements that are never closed, to test nesting depth.
    QByteArray deep;
    for (int i = 0; i < 400; ++i)
        deep += "<a>";
    const struct {
        const char *name;
        QByteArray bytes;
        // The reason expected of every case that does not set its own.
        const char *reasonStart = "Unable to parse string as XML content";
        // The person at the screen is told in this alert.
        const char *alert = "Error parsing XML";
    } cases[] = {
        {"truncated", "<Glimra><Package ID=\"1\""},
        {"mismatched tags", "<Glimra><Package></Glimra></Package>"},
        {"invalid UTF-8", "<Glimra><Package ToName=\"\xff\xfe\"/></Glimra>"},
        {"NUL", QByteArray("<Glimra>\0</Glimra>", 18)},
        {"two roots", "<Glimra/><Glimra/>"},
        {"trailing junk", "<Glimra/>junk"},
        {"DTD and entities", "<!DOCTYPE Glimra [<!ENTITY x \"y\">]><Glimra>&x;</Glimra>"},
        {"deep nesting", "<Glimra>" + deep},
        // Well-formed, but larger than a document may be: a reason of its own,
        // and no parse failed.
        {"16 MiB", "<Glimra>" + QByteArray(16 * 1024 * 1024, ' ') + "</Glimra>",
         "The document is larger than 16777216 bytes (16 MiB)", "The document is too large"},
        {"control characters", "<Glimra>\x01\x02</Glimra>"},
    };
    for (const auto &c : cases) {
        AutomationWorld world;
        const std::optional<QString> reply = world.automation->processXMLData(c.bytes);
        ASSERT_TRUE(reply.has_value()) << c.name;
        // The reply to a hostile document must itself be well-formed XML.
        const std::optional<QVXMLDocument> document = QVXMLDocument::fromData(reply->toUtf8());
        ASSERT_TRUE(document.has_value()) << c.name << ": " << reply->left(300).toStdString();
        const QVariantMap root = replyOf(*reply);
        EXPECT_EQ(root.value(s("Status")).toString(), s("Failure")) << c.name;
        const QString reason = root.value(s("FailureReason")).toString();
        EXPECT_TRUE(reason.startsWith(s(c.reasonStart))) << c.name << ": " << reason.left(200).toStdString();
        // Caps the reason at 600 characters, so a huge or deep input cannot produce a huge reason.
        EXPECT_LE(reason.size(), 600) << c.name;
        EXPECT_TRUE(world.window->destinationTexts.isEmpty()) << c.name;
        EXPECT_TRUE(world.window->prints.isEmpty()) << c.name;
        EXPECT_FALSE(world.delegate->automation) << c.name;
        // Exactly one alert per refused document, with the case's text.
        ASSERT_EQ(world.dialogs->alerts.size(), 1) << c.name;
        EXPECT_EQ(world.dialogs->alerts.first().messageText, s(c.alert)) << c.name;
    }
}

// A refused document that another program sent (the tool, the socket, the
// bus) tells the person at the screen without holding anything up: the alert
// is shown without waiting and the next document runs at once. One a person
// started (an opened file, a link) shows the alert after its answer, and the
// next request waits for it.
TEST(GlimraDocumentTest, ARefusedDocumentOfAProgramDoesNotHoldTheNextOne)
{
    for (const bool fromProgram : {true, false}) {
        SCOPED_TRACE(fromProgram ? "another program" : "a person");
        AutomationWorld world;
        // The shared queue runs requests only after setReady(true); both are enqueued first so
        // their order is fixed.
        RequestQueue &queue = RequestQueue::shared();
        RequestCaller caller;
        caller.isProgram = fromProgram;
        QStringList ran;
        int alertsWhenNextRan = -1;
        queue.enqueue(
            [&] {
                // A truncated document that must be refused.
                const std::optional<QString> reply = world.automation->processXMLData("<Glimra><Package");
                ran << (reply && reply->contains(s("Failure")) ? s("refused") : s("answered"));
            },
            caller);
        queue.enqueue(
            [&] {
                // Counts the alerts already shown when the second request starts.
                alertsWhenNextRan = int(world.dialogs->alerts.size());
                ran << s("next");
            },
            caller);
        // Starts the queue. The loop below processes events for up to 5 s, until both requests
        // have run.
        queue.setReady(true);
        QElapsedTimer clock;
        clock.start();
        while (ran.size() < 2 && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Stops the shared queue again so it holds nothing for later tests.
        queue.setReady(false);
        ASSERT_EQ(ran, (QStringList{s("refused"), s("next")}));
        if (fromProgram) {
            ASSERT_EQ(world.dialogs->shownWithoutWaiting.size(), 1);
            EXPECT_EQ(world.dialogs->shownWithoutWaiting.first().messageText, s("Error parsing XML"));
            // A program's refusal uses the alert that does not wait, and nothing through alerts.
            EXPECT_EQ(world.dialogs->alerts.size(), 0);
        } else {
            EXPECT_TRUE(world.dialogs->shownWithoutWaiting.isEmpty());
            ASSERT_EQ(world.dialogs->alerts.size(), 1);
            // A person's refusal shows its alert before the next request starts.
            EXPECT_EQ(alertsWhenNextRan, 1) << "the person's alert came before the next request";
        }
    }
}

TEST(GlimraDocumentTest, ALiveSuccessDescribesThePieceThisPackagePrinted)
{
    AutomationWorld world;
    // An older piece already in the log, so the reply must describe the record added by this print
    // and not the last record from before.
    world.log->records << QVariantMap{{QVUSPSShipmentPICKey, s("420627019400111111111111111111")}};
    world.window->onPrint = [&world](bool) {
        world.log->records << QVariantMap{{QVUSPSShipmentPICKey, s("420627019400222222222222222222")},
                                          {QVUSPSShipmentRHOBalanceKey, s("$1,234.56")},
                                          {QVUSPSShipmentRHOPieceCountKey, s("77")}};
        return true;
    };
    const QVariantList packages = packagesOf(world.process(s("<Glimra>") + package(s("a")) + s("</Glimra>")));
    ASSERT_EQ(packages.size(), 1);
    // The reply's PIC is the stored 30-digit code without its first eight characters.
    EXPECT_EQ(field(packages.first(), "PIC"), s("9400222222222222222222"));
    EXPECT_EQ(field(packages.first(), "Balance"), s("1234.56"));
    // The piece count stored in the record is reported as TransactionID.
    EXPECT_EQ(field(packages.first(), "TransactionID"), s("77"));

    // A failed print adds no log record, and its answer carries no PIC.
    world.window->onPrint = [](bool) { return false; };
    const QVariantList failed = packagesOf(world.process(s("<Glimra>") + package(s("b")) + s("</Glimra>")));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(field(failed.first(), "Status"), s("Failure"));
    EXPECT_FALSE(failed.first().toMap().contains(s("PIC")));
}

TEST(GlimraDocumentTest, TheBalanceKeepsOnlyDigitsAndThePoint)
{
    EXPECT_EQ(removeCrapFromBalanceString(s("$1,234.56")), s("1234.56"));
    // An empty string stays empty.
    EXPECT_EQ(removeCrapFromBalanceString(s("")), s(""));
}

TEST(GlimraDocumentTest, AFailedPackageReportsItsOwnWeightInWholeOunces)
{
    // 3.2 ounces reports 4, rounded up; 16 reports 16; 1136 reports no weight at all.
    const std::pair<const char *, const char *> cases[] = {{"3.2", "4"}, {"16", "16"}, {"1136", nullptr}};
    for (const auto &[given, expected] : cases) {
        AutomationWorld world;
        // Address verification fails, so the package fails before any print, giving every case the
        // same reason.
        world.window->standardizes = false;
        const QVariantList packages = packagesOf(world.process(s("<Glimra Test=\"YES\"><Package WeightOz=\"") +
                                                               s(given) + s("\" ToAddress=\"x\"/></Glimra>")));
        ASSERT_EQ(packages.size(), 1) << given;
        EXPECT_EQ(field(packages.first(), "Status"), s("Failure"));
        EXPECT_EQ(field(packages.first(), "FailureReason"), s("The delivery address could not be verified."));
        EXPECT_EQ(packages.first().toMap().value(s("WeightOz")).toString(), expected ? s(expected) : QString())
            << given;
    }
}

TEST(GlimraDocumentTest, AShipDateThatIsNoRealDateCountsAsAbsent)
{
    // A huge count, an exponent, a negative or a word: none sets a ship date.
    for (const char *days : {"99999999", "1e20", "-3", "abc"}) {
        AutomationWorld world;
        world.process(s("<Glimra Test=\"YES\">") + package(s("a"), s("DateAdvance=\"") + s(days) + s("\"")) +
                      s("</Glimra>"));
        EXPECT_FALSE(world.window->shipment->objectForKey(QVShipmentShipDateKey).isValid()) << days;
    }
    AutomationWorld world;
    // " 2 " is trimmed and sets the date two days after today.
    world.process(s("<Glimra Test=\"YES\">") + package(s("a"), s("DateAdvance=\" 2 \"")) + s("</Glimra>"));
    EXPECT_EQ(world.window->shipment->objectForKey(QVShipmentShipDateKey).toDateTime().date(),
              QDate::currentDate().addDays(2));
}

TEST(GlimraDocumentTest, AutomationModeEndsWhenThePrintThrows)
{
    AutomationWorld world;
    // The print throws instead of returning a result.
    world.window->onPrint = [](bool) -> bool { throw std::runtime_error("the printer went away"); };
    const std::optional<QString> reply =
        world.automation->processXML(s("<Glimra Prompt=\"NO\">") + package(s("a")) + s("</Glimra>"));
    ASSERT_TRUE(reply.has_value());
    // The exception's text becomes the package's failure reason.
    EXPECT_EQ(replyOf(*reply).value(s("FailureReason")).toString(), s("the printer went away"));
    EXPECT_FALSE(world.delegate->automation);
    EXPECT_TRUE(world.delegate->calls.contains(s("setAutomation:1")));
}

TEST(GlimraDocumentTest, AProcessedFileIsRenamedWhenTheUserAsks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("job.xml"));
    for (const bool rename : {false, true}) {
        // Written again on each pass, because a rename on the previous pass moved the file away.
        ASSERT_TRUE(writeFile(path, "<Glimra/>"));
        AutomationWorld world;
        UserDefaults::standardUserDefaults().setBool(rename, QVRenameProcessedXMLFilesKey);
        EXPECT_TRUE(world.automation->processXMLFileAtURL(QUrl::fromLocalFile(path)));
        // When renaming is on, job.xml becomes job.BAK after processing.
        EXPECT_EQ(QFileInfo::exists(dir.filePath(s("job.BAK"))), rename);
        EXPECT_EQ(QFileInfo::exists(path), !rename);
    }
    AutomationWorld world;
    // A missing file and a non-local URL both get no reply.
    EXPECT_FALSE(world.automation->processXMLFileAtURL(QUrl::fromLocalFile(dir.filePath(s("absent.xml")))));
    EXPECT_FALSE(world.automation->processXMLFileAtURL(QUrl(s("http://127.0.0.1/job.xml"))));
}

TEST(GlimraDocumentTest, AFileThatIsNoRegularFileIsRefusedAtOnceAndAnOversizedOneGetsTheLimitsReason)
{
    QTemporaryDir dir;
    // A FIFO without a writer would hold a blocking open for ever; a device
    // would give bytes for ever.
    const QString fifo = dir.filePath(s("job-fifo.xml"));
    // The assertion makes sure the FIFO really exists before it is used as a case.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A FIFO, a folder and a device: none is a regular file, and each is refused without being
    // opened for reading.
    for (const QString &path : {fifo, dir.path(), s("/dev/zero")}) {
        AutomationWorld world;
        EXPECT_FALSE(world.automation->processXMLFileAtURL(QUrl::fromLocalFile(path))) << path.toStdString();
        EXPECT_FALSE(world.automation->processOpenedXMLFileAtURL(QUrl::fromLocalFile(path))) << path.toStdString();
        // Opened with the program, nothing is asked of a file that cannot be
        // read: the user is told so, and why.
        ASSERT_EQ(world.dialogs->alerts.size(), 1) << path.toStdString();
        EXPECT_EQ(world.dialogs->alerts.first().messageText, s("The file cannot be read."));
        EXPECT_EQ(world.dialogs->alerts.first().informativeText,
                  s("\"%1\" cannot be read. The file is not a regular file. Nothing was printed or bought.")
                      .arg(QFileInfo(path).fileName()));
        EXPECT_TRUE(world.window->prints.isEmpty());
        // The refused path is left where it was, not renamed.
        EXPECT_TRUE(QFileInfo::exists(path));
    }

    // One byte over the limit: read up to the limit and answered with the
    // limit's reason; at the limit the document is read whole.
    for (const qint64 size : {QVGlimraAutomation::kMaximumDocumentBytes + 1, qint64(32) * 1024 * 1024}) {
        const QString path = dir.filePath(s("large.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<Glimra>");
        ASSERT_TRUE(file.resize(size));
        file.close();
        AutomationWorld world;
        const QVAutomationReply reply = world.automation->processXMLFileAtURL(QUrl::fromLocalFile(path));
        ASSERT_TRUE(reply) << size;
        const QString reason = replyOf(*reply).value(s("FailureReason")).toString();
        EXPECT_TRUE(reason.contains(s("larger than %1 bytes").arg(QVGlimraAutomation::kMaximumDocumentBytes)))
            << reason.toStdString();
    }
    const QString fits = dir.filePath(s("fits.xml"));
    QFile file(fits);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Glimra>");
    // "<Glimra>" is 8 bytes and "</Glimra>" is 9, so subtracting 17 makes the file exactly
    // kMaximumDocumentBytes long.
    file.write(QByteArray(QVGlimraAutomation::kMaximumDocumentBytes - 17, ' '));
    file.write("</Glimra>");
    file.close();
    ASSERT_EQ(file.size(), QVGlimraAutomation::kMaximumDocumentBytes);
    AutomationWorld world;
    const QVAutomationReply reply = world.automation->processXMLFileAtURL(QUrl::fromLocalFile(fits));
    ASSERT_TRUE(reply);
    // A document exactly at the limit is read whole and not refused for its size.
    EXPECT_FALSE(replyOf(*reply).value(s("FailureReason")).toString().contains(s("larger than")));
}
