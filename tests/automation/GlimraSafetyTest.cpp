// What outside requests cannot do to the program or the account: purchases
// that the log could not record or whose reply was lost, output files among
// the program's own files, documents in other encodings, texts that would
// write lines of their own into a question or that no label can hold,
// weights beyond a class, callbacks with a fragment, and the menu command
// that processes a file.
#include "AutomationFakes.h"
#include "LocalHttpServer.h"
#include "TestFiles.h"

#include "automation/GlimraReplyFile.h"
#include "automation/GlimraText.h"
#include "model/XMLConversion.h"
#include "platform/DataFolder.h"
#include "platform/Paths.h"
#include "rateengine/RateEngine.h"
#include "rates/QVUSPSRateClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane::test;

namespace {

// Converts a UTF-8 literal to a QString; every key, value and expected text in the tests goes
// through it, so the quoted texts, such as the curly-free prompts and the "$" amounts, compare as
// UTF-8.
QString s(const char *text) { return QString::fromUtf8(text); }

// Parses a reply as a property list and returns the map under its "Glimra" root; an unparsable
// reply fails the current test with the reply text and yields an empty map, so the lookups that
// follow fail as well rather than crash.
QVariantMap rootOf(const QString &reply)
{
    const std::optional<QVariantMap> plist = rho_propertyListFromXMLFormatNoExceptions(reply);
    EXPECT_TRUE(plist.has_value()) << reply.toStdString();
    return plist ? plist->value(s("Glimra")).toMap() : QVariantMap();
}

// The reply's "Purchase" entry, or an empty map when the reply has none.
QVariantMap purchaseOf(const QString &reply) { return rootOf(reply).value(s("Purchase")).toMap(); }

// The first package of a reply, whether the reply holds one package or several.
QVariantMap firstPackageOf(const QString &reply)
{
    const QVariant packages = rootOf(reply).value(s("Package"));
    // A reply with several packages stores "Package" as a list and one with a single package
    // stores it as a map; value(0) on an empty list gives an empty map.
    return packages.typeId() == QMetaType::QVariantList ? packages.toList().value(0).toMap() : packages.toMap();
}

// Reads a file as UTF-8 text. A file that cannot be opened reads as an empty string, so a missing
// file compares unequal to any expected content.
QString fileText(const QString &path)
{
    QFile file(path);
    // Returns an empty string when the file is missing or unreadable.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The smallest package the tests reuse: a First-Class piece of 2 ounces with a three-line address,
// given in the attribute with literal newlines.
const char *kPackage = "<Package ID=\"p\" MailClass=\"FIRST\" WeightOz=\"2\" ToAddress=\"Ann Lee\n1 Main St\n"
                       "Springfield IL 62701\"/>";

// A mailing log without entries that writes none.
class EmptyLog : public QVMailingLogServices
{
public:
    // Each query answers as an empty log: no items, no shipment, no index and no tracking.
    quint32 itemsInLog() override { return 0; }
    std::shared_ptr<QVShipment> lastShipment() override { return nullptr; }
    std::shared_ptr<QVShipment> shipmentAtIndex(quint32) override { return nullptr; }
    std::optional<quint32> indexForPIC(const QString &) override { return std::nullopt; }
    std::optional<quint32> sortedIndexForPIC(const QString &) override { return std::nullopt; }
    std::optional<QString> trackShipmentAtIndex(quint32) override { return std::nullopt; }
    // Every append is refused, so a subclass that keeps this method shows what the automation does
    // when the log will not take a bought shipment.
    bool appendShipmentToLog(const QVShipment &) override { return false; }
    void setVoidStatus(int, const QVShipment &) override {}
};

// A mailing log whose file cannot be read: it takes no entries.
class UnreadableLog final : public EmptyLog
{
public:
    // Counts every attempt to append, so a test can prove that no write was even tried.
    bool appendShipmentToLog(const QVShipment &) override
    {
        ++writes;
        return false;
    }
    // With the log reporting that it cannot be written, the first purchase test expects the
    // purchase to stop before anything is bought, and it checks that `writes` stays at zero.
    bool canWriteToLog() override { return false; }
    int writes = 0;
};

// A log that refuses the write of a paid purchase but keeps it beside it.
class RefusingLog final : public EmptyLog
{
public:
    // Records the shipment's property list before answering, so the test sees the attempt even
    // when `keeps` makes the answer false.
    bool keepShipmentBesideLog(const QVShipment &shipment) override
    {
        kept << shipment.plist();
        return keeps;
    }
    // What keepShipmentBesideLog answers; the test runs once with true and once with false.
    bool keeps = true;
    // Every shipment handed to keepShipmentBesideLog, in call order.
    QList<QVariantMap> kept;
};

} // namespace

// ---- Purchases -----------------------------------------------------------

TEST(GlimraSafetyTest, APurchaseIsRefusedBeforeBuyingWhenTheLogCannotRecordIt)
{
    // Each test builds its own AutomationWorld, so purchases, prints and dialogs start empty.
    AutomationWorld world;
    // The test keeps its own pointer to the log so that it can read `writes` after handing the log
    // over.
    const auto unreadable = std::make_shared<UnreadableLog>();
    setMailingLog(unreadable);
    const QVariantMap purchase =
        purchaseOf(world.process(s("<Glimra Prompt=\"NO\"><Purchase Amount=\"10\"/></Glimra>")));
    // No amount reached the purchase, so nothing was charged.
    EXPECT_TRUE(world.boughtMils.isEmpty());
    // The refusal comes before any log write is tried.
    EXPECT_EQ(unreadable->writes, 0);
    EXPECT_EQ(purchase.value(s("Status")).toString(), s("Failure"));
    EXPECT_TRUE(purchase.value(s("FailureReason")).toString().contains(s("The mailing log cannot be read")))
        << purchase.value(s("FailureReason")).toString().toStdString();
    // Nothing was bought, so the automation has no reason to ask for the account status again.
    EXPECT_FALSE(world.delegate->calls.contains(s("refreshTolvaneStatus")));
}

// The first purchase after the data folder was moved away, while the copy's
// log cannot be read: the caller is told the real cause and where the folder
// (and what was paid before) is now, never to restore the log.
TEST(GlimraSafetyTest, APurchaseAfterTheDataFolderMovedIsToldTheCauseAndWhereItIs)
{
    // Here the log copy is unreadable as well, so the purchase fails; the reason must name the
    // move and not the log.
    AutomationWorld world;
    const auto unreadable = std::make_shared<UnreadableLog>();
    setMailingLog(unreadable);
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString folder = QDir(parent.path()).filePath(s("support"));
    const QString moved = QDir(parent.path()).filePath(s("moved"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A descriptor opened with O_DIRECTORY keeps pointing to the same folder after a rename, which
    // lets the folder's new place be found later.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    resetDataFolderForTesting();
    // The claim pairs the open descriptor with the path the folder had when it was claimed.
    recordClaimedDataFolder(fd, folder);
    // Moves the claimed folder away, then puts an empty folder at the old path, so the path alone
    // now leads to a different folder.
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QDir().mkdir(folder));

    // The same purchase as in the test before, now after the move.
    const QVariantMap purchase =
        purchaseOf(world.process(s("<Glimra Prompt=\"NO\"><Purchase Amount=\"10\"/></Glimra>")));
    const QString reason = purchase.value(s("FailureReason")).toString();
    EXPECT_TRUE(world.boughtMils.isEmpty());
    EXPECT_EQ(purchase.value(s("Status")).toString(), s("Failure"));
    EXPECT_TRUE(reason.contains(s("moved or replaced"))) << reason.toStdString();
    // The reason names the folder's new place in the platform's own separators.
    EXPECT_TRUE(reason.contains(QDir::toNativeSeparators(moved))) << reason.toStdString();
    // The caller must not be told to restore the log, since the paid records are in the moved
    // folder.
    EXPECT_FALSE(reason.contains(s("Restore"))) << reason.toStdString();

    // The claim is cleared before its descriptor is closed, so no later test finds a claim on a
    // closed descriptor.
    resetDataFolderForTesting();
    ::close(fd);
}

// Each case gives the fake postage server one reply; the table says which status, which part of
// the reason and whether a log record follow from it.
TEST(GlimraSafetyTest, EveryPurchaseThatDidNotSucceedSaysWhyAndALostReplyIsUnknown)
{
    using Outcome = QVAutomationPurchase::Outcome;
    // name labels a case in failure messages; reply is what the server returns; status is the
    // expected Purchase status; reasonPart is a text the FailureReason must contain, or null when
    // the reason must be empty; logged says whether one record is written.
    const struct {
        const char *name;
        QVAutomationPurchase reply;
        const char *status;
        const char *reasonPart;
        bool logged;
    } cases[] = {
        {"bought", {Outcome::Answered, 1, 4711, s("M1"), s("$50.00"), QString()}, "Success", nullptr, true},
        {"refused by the server",
         {Outcome::Answered, 5, 0, QString(), QString(), s("The account is closed.")},
         "Failure",
         "The postage server refused the purchase: The account is closed. (return code 5)",
         false},
        {"refused with an unknown code",
         {Outcome::Answered, 77, 0, {}, {}, {}},
         "Failure",
         "with return code 77 and gave no reason",
         false},
        {"never sent",
         {Outcome::NotSent, 0, 0, {}, {}, s("the postage server's public key is not configured")},
         "Failure",
         "was not sent to the postage server: the postage server's public key is not configured",
         false},
        {"reply lost after sending",
         {Outcome::ReplyLost, 0, 0, {}, {}, s("The postage server answered with HTTP status 500 (0 bytes)")},
         "unknown",
         "Whether it was charged is not known",
         false},
    };
    // A fresh world for each case, so the log records and purchases of one case never reach the
    // next.
    for (const auto &c : cases) {
        AutomationWorld world;
        // The reply the fake server gives to the purchase this document asks for.
        world.purchaseReply = c.reply;
        const QVariantMap purchase =
            purchaseOf(world.process(s("<Glimra Prompt=\"NO\"><Purchase Amount=\"25.5\"/></Glimra>")));
        // The amount 25.5 reaches the server as 25500 in every case, refused and lost ones
        // included: each case is about what happens after sending, and 25.5 × 1000 = 25500.
        EXPECT_EQ(world.boughtMils, QList<qint64>{25500}) << c.name;
        EXPECT_EQ(purchase.value(s("Status")).toString(), s(c.status)) << c.name;
        const QString reason = purchase.value(s("FailureReason")).toString();
        if (c.reasonPart) {
            EXPECT_TRUE(reason.contains(s(c.reasonPart))) << c.name << ": " << reason.toStdString();
        } else {
            EXPECT_TRUE(reason.isEmpty()) << c.name;
        }
        // Only a purchase the server answered with success leaves a record; a refused, unsent or
        // unanswered one leaves none.
        EXPECT_EQ(world.log->records.size(), c.logged ? 1 : 0) << c.name;
        if (c.logged) {
            // The logged price carries two decimals: 25.5 becomes "25.50".
            EXPECT_EQ(world.log->records.first().value(QVShipmentPriceKey).toString(), s("25.50"));
        }
    }
}

// The program's account records each purchase before sending it and logs it
// when charged: the automation logs nothing again, answers in its own shape,
// and carries the settlements told meanwhile in the reply.
TEST(GlimraSafetyTest, ARecordedPurchaseIsNotLoggedAgainAndCarriesItsSettlementNotes)
{
    using Outcome = QVAutomationPurchase::Outcome;
    // The same settlement note is given to every case and must come back unchanged in each reply.
    const QString note = s("The purchase of $25.50 was charged and has been logged from the account's status.");
    // The reply's outcome, its return code and reason, whether the account already logged it, and
    // the status, FailureReason and LogError the reply must carry (null for none).
    const struct {
        const char *name;
        Outcome outcome;
        quint32 returnCode;
        bool logged;
        const char *reason;
        const char *status;
        const char *failureReason; // nullptr: none
        const char *logError;      // nullptr: none
    } cases[] = {
        {"charged and logged", Outcome::Answered, 1, true, "", "Success", nullptr, nullptr},
        {"charged, the log refused", Outcome::Answered, 1, false, "The log could not take it.", "Success", nullptr,
         "The log could not take it."},
        {"refused", Outcome::Answered, 5, false, "Error 5: The account is closed.", "Failure",
         "The postage server refused the purchase (Error 5: The account is closed.). Nothing was bought.", nullptr},
        {"refused with a code and no text", Outcome::Answered, 101, false, "", "Failure",
         "The postage server refused the purchase with return code 101 and gave no reason. Nothing was bought.",
         nullptr},
        {"not sent", Outcome::NotSent, 0, false, "The account status could not be read (x), so nothing was bought.",
         "Failure", "The account status could not be read (x), so nothing was bought.", nullptr},
        {"reply lost", Outcome::ReplyLost, 0, false, "The purchase of $25.50 was sent, but no reply came back (y).",
         "unknown", "The purchase of $25.50 was sent, but no reply came back (y).", nullptr},
    };
    // Every case uses a fresh world, so the records of one case never reach the next.
    for (const auto &c : cases) {
        AutomationWorld world;
        // A reply with a balance and an id; the reason text varies by case.
        world.purchaseReply = {c.outcome, c.returnCode, 4711, s("M1"), s("$50.00"), s(c.reason)};
        // The account has recorded this purchase itself, so the automation must write no log
        // record in any case.
        world.purchaseReply.recorded = true;
        world.purchaseReply.logged = c.logged;
        world.purchaseReply.notes = {note};
        const QVariantMap purchase =
            purchaseOf(world.process(s("<Glimra Prompt=\"NO\"><Purchase Amount=\"25.5\"/></Glimra>")));
        EXPECT_EQ(world.boughtMils, QList<qint64>{25500}) << c.name;
        // Even the charged cases leave the automation's own log empty: a second record would count
        // the purchase twice.
        EXPECT_TRUE(world.log->records.isEmpty()) << c.name << ": logged twice";
        EXPECT_EQ(purchase.value(s("Status")).toString(), s(c.status)) << c.name;
        // Exact reasons: an empty reason with return code 101 becomes a sentence naming the code,
        // and a reason the account already wrote for a purchase not sent passes through word for
        // word.
        EXPECT_EQ(purchase.value(s("FailureReason")).toString(), c.failureReason ? s(c.failureReason) : QString())
            << c.name;
        EXPECT_EQ(purchase.value(s("LogError")).toString(), c.logError ? s(c.logError) : QString()) << c.name;
        // Every case carries the note, failures and the lost reply included.
        EXPECT_EQ(purchase.value(s("SettlementNote")).toString(), note) << c.name;
    }
}

// The log refuses every write; RefusingLog then either keeps the bought shipment beside the log or
// cannot.
TEST(GlimraSafetyTest, ABoughtPurchaseTheLogRefusesIsKeptBesideItOrReported)
{
    for (const bool keeps : {true, false}) {
        AutomationWorld world;
        const auto refusing = std::make_shared<RefusingLog>();
        // true: the shipment is kept beside the log; false: keeping it fails as well.
        refusing->keeps = keeps;
        setMailingLog(refusing);
        const QVariantMap purchase =
            purchaseOf(world.process(s("<Glimra Prompt=\"NO\"><Purchase Amount=\"12.34\"/></Glimra>")));
        EXPECT_EQ(purchase.value(s("Status")).toString(), s("Success")) << keeps;
        // Exactly one shipment is handed over for keeping, whether or not the keeping succeeds.
        ASSERT_EQ(refusing->kept.size(), 1);
        // The kept shipment carries the price of the purchase, 12.34.
        EXPECT_EQ(refusing->kept.first().value(QVShipmentPriceKey).toString(), s("12.34"));
        // When keeping fails too, LogError says the shipment could not be written to the log; when
        // it succeeds, LogError names the pending file instead.
        EXPECT_EQ(purchase.value(s("LogError")).toString().contains(s("could not be written to the mailing log")),
                  !keeps);
        // Kept beside the log, the caller hears where it is.
        EXPECT_EQ(purchase.value(s("LogError")).toString().contains(s("kept in \"mailinglog-pending.plist\"")), keeps);
    }
    // So with a purchase the account recorded and kept beside the log.
    AutomationWorld world;
    // The account recorded and logged the purchase but kept it beside the log; the reply names the
    // amount and the pending file.
    world.purchaseReply.recorded = true;
    world.purchaseReply.logged = true;
    // The purchase still counts as a success; only LogError tells where the record went.
    world.purchaseReply.keptBesideLog = true;
    const QVariantMap purchase =
        purchaseOf(world.process(s("<Glimra Prompt=\"NO\"><Purchase Amount=\"12.34\"/></Glimra>")));
    EXPECT_EQ(purchase.value(s("Status")).toString(), s("Success"));
    EXPECT_TRUE(purchase.value(s("LogError")).toString().contains(s("$12.34 was bought")));
    EXPECT_TRUE(purchase.value(s("LogError")).toString().contains(s("kept in \"mailinglog-pending.plist\"")));
}

// ---- The size of a document ------------------------------------------------

// A document as large as the single-instance socket takes in one request
// (the tool's road) is carried out, from text and from a file; one byte more
// is refused for its size, with a reason of its own (not a parse error), and
// nothing is printed.
TEST(GlimraSafetyTest, ADocumentAtTheSizeLimitIsAnsweredAndOneByteMoreIsRefusedForItsSize)
{
    // The document limit equals the single-instance socket's limit, so any document the tool can
    // send arrives whole.
    EXPECT_EQ(QVGlimraAutomation::kMaximumDocumentBytes, qsizetype(kRemoteArgumentLimit));
    QTemporaryDir dir;
    const QByteArray head = QByteArray("<Glimra Prompt=\"NO\" Test=\"YES\">") + kPackage;
    const QByteArray tail = "</Glimra>";
    // extra 0 is exactly at the limit; extra 1 is one byte past it.
    for (const qsizetype extra : {qsizetype(0), qsizetype(1)}) {
        const qsizetype size = QVGlimraAutomation::kMaximumDocumentBytes + extra;
        // Spaces pad the document between its head and tail to the exact size, e.g. for a limit of
        // 16777216 bytes the padding is 16777216 − head − tail bytes, then one more for extra 1.
        const QByteArray document = head + QByteArray(size - head.size() - tail.size(), ' ') + tail;
        ASSERT_EQ(document.size(), size);
        const QString path = dir.filePath(s("document.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(document), document.size());
        file.close();
        // At the limit the document is read and carried out once, as text (the
        // file road reads as much: the test beside reads a file at the limit).
        for (const bool fromFile : extra == 0 ? QList<bool>{false} : QList<bool>{false, true}) {
            // Names the size and the road in every failure inside this loop.
            SCOPED_TRACE(testing::Message() << "extra " << extra << (fromFile ? " file" : " text"));
            AutomationWorld world;
            // The file road returns a QVAutomationReply, wrapped in an optional so that both roads
            // compare alike.
            const std::optional<QString> reply = fromFile
                ? std::optional<QString>(world.automation->processXMLFileAtURL(QUrl::fromLocalFile(path)))
                : world.automation->processXMLData(document);
            ASSERT_TRUE(reply);
            const QVariantMap root = rootOf(*reply);
            // At the limit the single package prints once and succeeds; the loop then goes on.
            if (extra == 0) {
                EXPECT_EQ(firstPackageOf(*reply).value(s("Status")).toString(), s("Success"))
                    << reply->left(400).toStdString();
                EXPECT_EQ(world.window->prints.size(), 1);
                continue;
            }
            // Past the limit nothing is printed, and the reason is the size text exactly, not a
            // parse error.
            EXPECT_TRUE(world.window->prints.isEmpty());
            const QString reason = root.value(s("FailureReason")).toString();
            // 16777216 bytes is 16 × 1024 × 1024, the 16 MiB the text names.
            EXPECT_EQ(reason,
                      s("The document is larger than 16777216 bytes (16 MiB), the most a document may hold. "
                        "Nothing of it was carried out: nothing was printed or bought. Send its packages in "
                        "several documents."));
        }
    }
}

// A document of 100,000 ordinary packages (about 14.5 MB) fits both the
// input limit and the reply the tool's road carries back: it is answered,
// package by package (here refused at once, for want of a main window).
TEST(GlimraSafetyTest, ADocumentOfAHundredThousandOrdinaryPackagesIsAnswered)
{
    // 100000 packages of the form below, each ID and ReferenceID numbered with six digits.
    constexpr int kPackages = 100000;
    QByteArray document = "<Glimra Prompt=\"NO\">";
    for (int index = 0; index < kPackages; ++index)
        document += QStringLiteral("<Package ID=\"order-%1\" MailClass=\"FIRST\" PackageType=\"ENVELOPE\" "
                                   "WeightOz=\"2\" ReferenceID=\"INV-%1\" ToAddress=\"Ann Lee&#10;1 Main St&#10;"
                                   "Springfield IL 62701\"/>")
                        .arg(index, 6, 10, QLatin1Char('0'))
                        .toUtf8();
    document += "</Glimra>";
    // At least 14,000,000 bytes, so each package averages more than 140 bytes of text.
    ASSERT_GT(document.size(), 14 * 1000 * 1000);
    // A bare automation with a default environment and account, so each package fails at once and
    // the test measures only the size of the reply.
    QVGlimraAutomation automation(QVPackageEnvironment{}, QVAutomationAccount{});
    const std::optional<QString> reply = automation.processXMLData(document);
    ASSERT_TRUE(reply);
    // An empty refusal means the reply was small enough to carry back.
    EXPECT_TRUE(automation.replyLimitRefusal().isEmpty()) << automation.replyLimitRefusal().toStdString();
    // Every package is answered, one entry each.
    EXPECT_EQ(reply->count(s("<Package ID=\"order-")), kPackages) << reply->left(600).toStdString();
    // The last package's index, 99999, is padded to six digits: "order-099999".
    EXPECT_TRUE(reply->contains(s("<Package ID=\"order-099999\">")));
}

// ---- Output files ----------------------------------------------------------

TEST(GlimraSafetyTest, AnOutputFileAmongTheProgramsOwnFilesRefusesTheWholeDocument)
{
    // The program's support folder, where the mailing log lives.
    const QString support = applicationSupportDirectory();
    ASSERT_FALSE(support.isEmpty());
    const QString log = QDir(support).filePath(s("mailinglog.plist"));
    // Known bytes in the log, so that any write to it would show.
    ASSERT_TRUE(writeFile(log, "the log's own bytes"));
    // The folder of the settings file, made to exist so that a reply could be written there.
    const QString settings = QFileInfo(UserDefaults::standardUserDefaults().filePath()).absolutePath();
    QDir().mkpath(settings);
    QTemporaryDir outside;
    const QString linked = outside.filePath(s("linked"));
    // A symlink outside the support folder that leads into it, so a path through the link names
    // the log under another name.
    ASSERT_TRUE(QFile::link(support, linked));

    // The log itself; the log reached through a "sub/.." step whose "sub" folder does not exist;
    // the log through the symlink; a new file in the support folder; a new file in the settings
    // folder.
    const QString targets[] = {
        log,
        support + s("/sub/../mailinglog.plist"),
        linked + s("/mailinglog.plist"),
        QDir(support).filePath(s("new-reply.xml")),
        QDir(settings).filePath(s("reply.xml")),
    };
    for (const QString &target : targets) {
        // Each target is tried with a purchase and with a package; neither may run.
        for (const char *body : {"<Purchase Amount=\"10\"/>", kPackage}) {
            AutomationWorld world;
            const QString reply =
                world.process(s("<Glimra Prompt=\"NO\" OutputFile=\"") + target + s("\">") + s(body) + s("</Glimra>"));
            const QVariantMap root = rootOf(reply);
            EXPECT_EQ(root.value(s("Status")).toString(), s("Failure")) << target.toStdString();
            EXPECT_TRUE(root.value(s("FailureReason")).toString().contains(s("whose files a reply never replaces")))
                << reply.toStdString();
            EXPECT_TRUE(world.boughtMils.isEmpty());
            EXPECT_TRUE(world.window->prints.isEmpty());
            EXPECT_TRUE(world.window->destinationTexts.isEmpty());
            // The automation never starts: setAutomation with 1 is never called.
            EXPECT_FALSE(world.delegate->calls.contains(s("setAutomation:1")));
        }
    }
    // The log keeps its bytes and neither new file appears, so every refusal came before any
    // write.
    EXPECT_EQ(fileText(log), s("the log's own bytes"));
    EXPECT_FALSE(QFileInfo::exists(QDir(support).filePath(s("new-reply.xml"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(settings).filePath(s("reply.xml"))));

    // Elsewhere the reply is written as before.
    AutomationWorld world;
    // A path outside the program's folders is written, and the file holds exactly the reply that
    // was returned.
    const QString elsewhere = outside.filePath(s("reply.xml"));
    const QString reply =
        world.process(s("<Glimra Test=\"YES\" OutputFile=\"") + elsewhere + s("\">") + s(kPackage) + s("</Glimra>"));
    EXPECT_EQ(fileText(elsewhere), reply);
}

TEST(GlimraSafetyTest, TheReplyFileIsACompleteDocumentAfterEveryPackageAndGrowsInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("reply.xml"));
    // Another name of the old file keeps the old contents: the first
    // package replaces the file, it never writes into the old one.
    ASSERT_TRUE(writeFile(path, "old reply"));
    // A second name for the old file; it must keep the old text, showing that the first package
    // makes a new file rather than writing into the old one.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(s("kept.xml"))).constData()),
              0);
    ::chmod(QFile::encodeName(path).constData(), 0640);

    // The head and tail are written around the packages each time, so the file always parses.
    QVGlimraReplyFile file(path, "<?xml version=\"1.0\"?>\n<Glimra>", "</Glimra>\n");
    QString expected = s("<?xml version=\"1.0\"?>\n<Glimra>");
    for (const char *element :
         {"<Package ID=\"1\"/>", "<Package ID=\"2\"><Status>Success</Status></Package>", "<Package ID=\"3\"/>"}) {
        ASSERT_TRUE(file.append(element));
        expected += s(element);
        // After each append the file is the head, every element so far, then the tail.
        EXPECT_EQ(fileText(path), expected + s("</Glimra>\n"));
        // The file parses as a whole document after each package, not only at the end.
        EXPECT_TRUE(rho_propertyListFromXMLFormatNoExceptions(fileText(path)).has_value());
    }
    // After finish no append is written, and the file stays as it was.
    EXPECT_TRUE(file.finish());
    EXPECT_FALSE(file.append("<Package ID=\"4\"/>")) << "nothing is written after the end";
    EXPECT_EQ(fileText(path), expected + s("</Glimra>\n"));
    // The hard link still shows the text written before the first package.
    EXPECT_EQ(fileText(dir.filePath(s("kept.xml"))), s("old reply"));
    // The mode set before, 0640, carries over to the new file: group may read it, others may not.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup);
    // Only reply.xml and kept.xml remain, hidden files included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";

    // A symlink or a folder is never written through.
    ASSERT_TRUE(QFile::link(dir.filePath(s("target.xml")), dir.filePath(s("link.xml"))));
    // link.xml points to a file that does not exist yet; writing through it would create
    // target.xml.
    QVGlimraReplyFile linked(dir.filePath(s("link.xml")), "<Glimra>", "</Glimra>");
    EXPECT_FALSE(linked.append("<Package/>"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(s("target.xml"))));
    // A folder path can take no reply either.
    QVGlimraReplyFile folder(dir.path(), "<Glimra>", "</Glimra>");
    EXPECT_FALSE(folder.append("<Package/>"));
}

// ---- Encodings -------------------------------------------------------------

TEST(GlimraSafetyTest, ADocumentIsReadAsUnicodeOnlyAndItsDeclarationIsNeverObeyedAgain)
{
    // The same purchase of 10, sent in each encoding below; a read that decodes it buys once.
    const QString purchase = s("<Glimra Prompt=\"NO\"><Purchase Amount=\"10\"/></Glimra>");
    // Encodes text as UTF-16 in the chosen byte order, with or without the byte-order mark.
    auto utf16 = [](const QString &text, bool bigEndian, bool mark) {
        QStringEncoder encoder(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE,
                               mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        return QByteArray(encoder.encode(text));
    };
    // name labels the case; bytes are sent as-is; bought says whether the purchase runs;
    // reasonPart is a text the FailureReason must contain.
    const struct {
        const char *name;
        QByteArray bytes;
        bool bought;
        const char *reasonPart;
    } cases[] = {
        {"UTF-8", purchase.toUtf8(), true, nullptr},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + purchase.toUtf8(), true, nullptr},
        {"UTF-8 declared", (s("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + purchase).toUtf8(), true, nullptr},
        {"UTF-16 LE with its mark", utf16(purchase, false, true), true, nullptr},
        {"UTF-16 BE with its mark", utf16(purchase, true, true), true, nullptr},
        {"UTF-16 LE declared, no mark",
         utf16(s("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + purchase, false, false), true, nullptr},
        {"UTF-16 BE, no mark", utf16(purchase, true, false), true, nullptr},
        {"UTF-7, as a caller sent it",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><Glimra Prompt=\"NO\">+ADw-Purchase Amount=+ACI-10+ACI-/+AD4-"
         "</Glimra>",
         false, "declares the encoding \"UTF-7\""},
        {"Latin-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><Glimra><Purchase Amount=\"10\"/></Glimra>",
         false, "declares the encoding \"ISO-8859-1\""},
        {"UTF-32 mark", QByteArray("\xFF\xFE\x00\x00<\x00\x00\x00", 8), false, "UTF-32"},
        {"invalid UTF-8", "<Glimra><Purchase Amount=\"10\" X=\"\xC3\x28\"/></Glimra>", false, "not valid UTF-8"},
        {"UTF-16 cut in half a character", utf16(purchase, false, true).chopped(1), false, "not valid UTF-16"},
        {"NUL", QByteArray("<Glimra>\0</Glimra>", 18), false, "NUL character"},
    };
    // Each case runs in a fresh world, so a purchase in one never counts in another.
    for (const auto &c : cases) {
        AutomationWorld world;
        const std::optional<QString> reply = world.automation->processXMLData(c.bytes);
        ASSERT_TRUE(reply.has_value()) << c.name;
        // A case buys exactly when it is listed as bought.
        EXPECT_EQ(world.boughtMils.isEmpty(), !c.bought) << c.name << ": " << reply->toStdString();
        if (c.reasonPart) {
            EXPECT_TRUE(rootOf(*reply).value(s("FailureReason")).toString().contains(s(c.reasonPart)))
                << c.name << ": " << reply->toStdString();
        }
    }

    // Text handed over already decoded: its declaration is still checked.
    AutomationWorld text;
    // Handed over as text, the document is already decoded, but its declaration of UTF-7 still
    // stops the purchase.
    text.process(s("<?xml version=\"1.0\" encoding=\"UTF-7\"?><Glimra Prompt=\"NO\">+ADw-Purchase "
                   "Amount=+ACI-10+ACI-/+AD4-</Glimra>"));
    EXPECT_TRUE(text.boughtMils.isEmpty());
}

TEST(GlimraSafetyTest, AFileThatCannotBeReadIsNeverQuotedInTheReply)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("passwd"));
    // A text file that is not XML, read from disk.
    ASSERT_TRUE(writeFile(path, "root:x:0:0:secret-line-of-the-file:/root:/bin/bash\n"));
    AutomationWorld world;
    const QVAutomationReply reply = world.automation->processXMLFileAtURL(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reply);
    const QString reason = rootOf(*reply).value(s("FailureReason")).toString();
    // The reason says the file is not XML content.
    EXPECT_TRUE(reason.startsWith(s("Unable to parse string as XML content"))) << reason.toStdString();
    // None of the file's own text is copied into the reply.
    EXPECT_FALSE(reply->contains(s("secret-line"))) << reply->toStdString();
    EXPECT_FALSE(reply->contains(s("root:x"))) << reply->toStdString();

    // Text a caller sent itself is still quoted, so it can see what failed.
    const std::optional<QString> sent = world.automation->processXML(s("<Glimra>the callers own text"));
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->contains(s("the callers own text")));
}

// ---- Texts in questions and reasons ----------------------------------------

TEST(GlimraSafetyTest, AHostileOutputFileShowsOnOneLineInTheOpenedFileQuestion)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("job.xml"));
    // OutputFile holds encoded newlines, a line of its own and a right-to-left override; ToName
    // holds a carriage return with a line of its own.
    ASSERT_TRUE(writeFile(path,
                          "<Glimra Prompt=\"NO\" OutputFile=\"/tmp/x.xml&#10;&#10;THIS IS A FREE TEST PRINT. "
                          "NOTHING IS BOUGHT OR CHARGED.&#10;&#8238;gnp.xml\" CallbackURL=\"http://cb.example/r\">"
                          "<Package ToName=\"Ann&#13;Recipient: nobody\" WeightOz=\"2\"/></Glimra>"));
    AutomationWorld world;
    // One scripted answer for the single question; with it the document is not carried out, as the
    // false result and the empty boughtMils show.
    world.dialogs->answers = {0};
    EXPECT_FALSE(world.automation->processOpenedXMLFileAtURL(QUrl::fromLocalFile(path)));
    ASSERT_EQ(world.dialogs->alerts.size(), 1);
    // The question's text as separate lines, to check that no value made lines of its own.
    const QStringList lines = world.dialogs->alerts.first().informativeText.split(QLatin1Char('\n'));
    QStringList outputLines;
    for (const QString &line : lines) {
        // The line from the output file never appears as a line of its own.
        EXPECT_FALSE(line.startsWith(s("THIS IS A FREE TEST PRINT"))) << line.toStdString();
        if (line.startsWith(s("Output file: ")))
            outputLines << line;
    }
    ASSERT_EQ(outputLines.size(), 1);
    // The newlines inside the output file are shown as backslash-n escapes, so its text stays on
    // one line.
    EXPECT_TRUE(outputLines.first().contains(s("\\n\\nTHIS IS A FREE"))) << outputLines.first().toStdString();
    // The shown output file is at most 80 characters long.
    EXPECT_LE(outputLines.first().size(), QStringLiteral("Output file: ").size() + 80);
    // The right-to-left override, U+202E, is removed, so the shown name reads in its own order.
    EXPECT_FALSE(world.dialogs->alerts.first().informativeText.contains(QChar(0x202E)));
    // Exactly one line holds "Recipient: ", so the carriage return in ToName made no second
    // recipient line.
    EXPECT_EQ(lines.filter(s("Recipient: ")).size(), 1);
    EXPECT_TRUE(world.boughtMils.isEmpty());
}

// The question before an opened file says what the document asks: a test
// document (its root's "Test" given and not "NO", an empty one included)
// prints test labels and buys nothing, a live one buys postage. A name
// longer than a question's line is shortened, so that the question stays
// narrower than the screen.
TEST(GlimraSafetyTest, TheOpenedFileQuestionSaysWhetherTheDocumentBuysPostage)
{
    const QString live = s("Print postage for a file?");
    const QString test = s("Print test labels for a file?");
    // The document as written; the question's title; a text the question must hold and one it must
    // not.
    const struct {
        const char *document;
        QString title;
        const char *says;
        const char *neverSays;
    } cases[] = {
        {"<Glimra Test=\"YES\"><Package ToName=\"Ann\"/></Glimra>", test, "buy no postage", "buy postage"},
        {"<Glimra Test=\"\"><Package ToName=\"Ann\"/></Glimra>", test, "buy no postage", "buy postage"},
        {"<Glimra Test=\"yes\"><Purchase><Amount>5.00</Amount></Purchase></Glimra>", test,
         "Postage asked for: $5.00 (a test document buys none)", "Postage bought"},
        {"<Glimra Test=\"no\"><Package ToName=\"Ann\"/></Glimra>", live, "asks it to buy postage", "test"},
        {"<Glimra Prompt=\"NO\"><Package ToName=\"Ann\"/></Glimra>", live, "asks it to buy postage", "test"},
        {"<Glimra><Purchase><Amount>5.00</Amount></Purchase></Glimra>", live, "Postage bought: $5.00", "test"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(s("job.xml"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        ASSERT_TRUE(writeFile(path, c.document));
        AutomationWorld world;
        world.dialogs->answers = {0};
        EXPECT_FALSE(world.automation->processOpenedXMLFileAtURL(QUrl::fromLocalFile(path)));
        ASSERT_EQ(world.dialogs->alerts.size(), 1);
        const Alert &asked = world.dialogs->alerts.first();
        EXPECT_EQ(asked.messageText, c.title);
        EXPECT_TRUE(asked.informativeText.contains(s(c.says))) << asked.informativeText.toStdString();
        EXPECT_FALSE(asked.informativeText.contains(s(c.neverSays))) << asked.informativeText.toStdString();
        EXPECT_TRUE(world.boughtMils.isEmpty());
    }

    // Names of 120 KB: each is shortened, no word of the question is wider
    // than a line of it.
    const QString longName = QString(120 * 1024, QLatin1Char('W'));
    // Two names of 122880 characters each (120 × 1024), given as one package's name and city.
    ASSERT_TRUE(writeFile(
        path,
        (s("<Glimra Prompt=\"NO\"><Package ToName=\"") + longName + s("\" ToCity=\"") + longName + s("\"/></Glimra>"))
            .toUtf8()));
    AutomationWorld world;
    world.dialogs->answers = {0};
    EXPECT_FALSE(world.automation->processOpenedXMLFileAtURL(QUrl::fromLocalFile(path)));
    ASSERT_EQ(world.dialogs->alerts.size(), 1);
    // Each word of the question is cut to at most 50 characters, so the long names cannot widen
    // it.
    for (const QString &word : world.dialogs->alerts.first().informativeText.split(QRegularExpression(s("\\s+"))))
        EXPECT_LE(word.size(), 50) << word.toStdString();
}

TEST(GlimraSafetyTest, FieldsLongerThanALabelHoldsAreRefusedBeforeAnythingChanges)
{
    // 300 × 1024 = 307200 characters, the count the first reason names.
    const QString longLine = QString(300 * 1024, QLatin1Char('n'));
    // Each case is a package with one field that is too long or has too many lines; reasonPart is
    // the text the reason must contain.
    const struct {
        const char *name;
        QVariantMap package;
        const char *reasonPart;
    } cases[] = {
        {"a 300 KB name", {{s("ToName"), longLine}}, "\"ToName\" holds a line of 307200 characters"},
        {"a name of thirteen lines", {{s("ToName"), QString(12, QLatin1Char('\n'))}}, "\"ToName\" holds 13 lines"},
        {"a thirteen-line address", {{s("ToAddress"), QString(12, QLatin1Char('\n'))}}, "\"ToAddress\" holds 13 lines"},
        {"a return address line", {{s("ReturnAddress1"), QString(101, QLatin1Char('r'))}}, "101 characters"},
        {"a long description", {{s("Description"), QString(1001, QLatin1Char('d'))}}, "\"Description\" holds 1001"},
        {"inside the services",
         {{s("Services"), QVariantMap{{s("CostCenter"), QString(5000, QLatin1Char('c'))}}}},
         "\"CostCenter\" holds 5000"},
    };
    // Every refusal comes before any destination text or window call, so nothing changed in the
    // window.
    for (const auto &c : cases) {
        AutomationWorld world;
        EXPECT_FALSE(world.automation->processPackage(c.package)) << c.name;
        EXPECT_TRUE(world.automation->failureReason().contains(s(c.reasonPart)))
            << c.name << ": " << world.automation->failureReason().toStdString();
        EXPECT_TRUE(world.window->destinationTexts.isEmpty()) << c.name;
        EXPECT_TRUE(world.window->calls.isEmpty()) << c.name;
    }
    // At the limits a package is applied.
    AutomationWorld world;
    // A name of 100 characters and a description of 1000 are applied, so 101 and 1001 are the
    // first lengths refused.
    EXPECT_TRUE(world.automation->processPackage({{s("ToName"), QString(100, QLatin1Char('n'))},
                                                  {s("ToAddress1"), s("1 Main St")},
                                                  {s("Description"), QString(1000, QLatin1Char('d'))}}));
}

TEST(GlimraSafetyTest, APackageWithoutAnAddressSaysSoAndNotAnEarlierAddresssVerdict)
{
    // The window keeps an address text from earlier, "The address was confirmed."; a package with
    // no address must not report it.
    AutomationWorld world;
    // The window does not standardize addresses, so the address check alone decides.
    world.window->standardizes = false;
    world.window->addressError = s("The address was confirmed.");
    const QVariantMap failed = firstPackageOf(
        world.process(s("<Glimra Prompt=\"NO\"><Package MailClass=\"FIRST\" WeightOz=\"2\"/></Glimra>")));
    EXPECT_EQ(failed.value(s("Status")).toString(), s("Failure"));
    EXPECT_EQ(failed.value(s("FailureReason")).toString(), s("The package gives no delivery address."));
}

TEST(GlimraSafetyTest, AGoodAddressRefusedForAPieceWithoutAPriceSaysSo)
{
    // The correction confirmed the address; the window refused it because
    // the piece has no price: that is the reason, not the confirmation.
    const QString noPrice = s("The address is valid, but Tolvane knows no price for this piece, so it cannot be "
                              "mailed with postage from Tolvane. Choose another mail class, mailpiece or weight.");
    // name labels the case; correction is the last text the address correction left; refusal is
    // what the window answers when the shipment is applied; reason is the FailureReason the
    // package must report.
    struct Case {
        const char *name;
        QString correction; // the correction's last text
        QString refusal;
        QString reason;
    };
    const Case cases[] = {
        {"no price", s("The address was confirmed."), noPrice, noPrice},
        {"an address the correction refused", s("Address not found."), QString(), s("Address not found.")},
    };
    // In each case the window keeps the correction's text and answers with its own refusal; the
    // package's reason follows the refusal when there is one, otherwise the correction.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AutomationWorld world;
        world.window->standardizes = false;
        world.window->addressError = c.correction;
        // An empty refusal leaves the correction's own text as the reason.
        world.window->refusal = c.refusal;
        const QVariantMap failed = firstPackageOf(world.process(
            s("<Glimra Prompt=\"NO\"><Package MailClass=\"EXPRESS\" WeightOz=\"8\" ToName=\"Ada\" "
              "ToAddress1=\"1 Main St\" ToCity=\"New York\" ToState=\"NY\" ToPostalCode=\"10001\"/></Glimra>")));
        EXPECT_EQ(failed.value(s("Status")).toString(), s("Failure"));
        EXPECT_EQ(failed.value(s("FailureReason")).toString(), c.reason);
        EXPECT_TRUE(world.window->prints.isEmpty());
    }
}

// ---- Weights ----------------------------------------------------------------

TEST(GlimraSafetyTest, ZeroIsTheLightestStepAndAWeightBeyondTheClassIsRefusedInTheOneTooHeavyText)
{
    // The price tables, as the program loads them at start-up.
    InitializeRE("", "01/27/2014");
    // The rates that apply today.
    const QVUSPSRateYear &year = QVUSPSRateClass::ratesForDate(QDateTime::currentDateTime());
    const QVUSPSRateClass *first = year.rateClassWithName(QVUSPSFirstClassMail);
    ASSERT_NE(first, nullptr);
    // The First-Class weights for a regular piece, ordered from the lightest step, each given as
    // the text of a number of ounces.
    const QStringList steps = first->orderedWeightInNativeWeightForSize(QVUSPSRegularSize);
    ASSERT_FALSE(steps.isEmpty());

    AutomationWorld world;
    // A weight of zero is accepted and applied at the lightest step.
    const QVariantMap zero =
        firstPackageOf(world.process(s("<Glimra Test=\"YES\"><Package MailClass=\"FIRST\" WeightOz=\"0\" "
                                       "ToAddress=\"Ann Lee\n1 Main St\nSpringfield IL 62701\"/></Glimra>")));
    EXPECT_EQ(zero.value(s("Status")).toString(), s("Success"));
    // The weight stored on the shipment is the first step, given as text.
    EXPECT_EQ(world.window->shipment->objectForKey(QVShipmentWeightNumberKey).toString(), steps.first());

    // The text a document and the scale's alert give, word for word, and
    // nothing after it: whatever the class, its steps or the way the weight
    // is beyond them.
    const QString tooHeavy = s("Your package is too heavy for the selected rate class and mailpiece type. Please "
                               "choose an alternate rate class or mailpiece.");
    // Four ways past the heaviest step; each must be refused with the same text.
    const struct {
        const char *name;
        QString mailClass;
        QString weight;
    } cases[] = {
        {"one ounce past the class's heaviest step", s("FIRST"), QString::number(steps.last().toInt() + 1)},
        {"more than any counter holds", s("FIRST"), s("12345678901234567890")},
        {"an exponent", s("FIRST"), s("1e9")},
        {"Priority Mail past its heaviest step", s("PRIORITY"), s("1121")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AutomationWorld heavy;
        // A weight of 5 set before, so the test can prove the refusal removes it rather than keeps
        // it.
        heavy.window->shipment->setObject(s("5"), QVShipmentWeightNumberKey);
        const QVariantMap refused = firstPackageOf(heavy.process(
            s("<Glimra Prompt=\"NO\"><Package MailClass=\"%1\" WeightOz=\"%2\" ToAddress=\"Ann Lee\n1 Main "
              "St\nSpringfield IL 62701\"/></Glimra>")
                .arg(c.mailClass, c.weight)));
        // Each case fails with the one text, prints nothing and leaves the piece without a weight.
        EXPECT_EQ(refused.value(s("Status")).toString(), s("Failure"));
        EXPECT_EQ(refused.value(s("FailureReason")).toString(), tooHeavy);
        EXPECT_TRUE(heavy.window->prints.isEmpty());
        // Never the lightest step in its place, nor the weight of the piece
        // before: the piece has no weight.
        EXPECT_FALSE(heavy.window->shipment->objectForKey(QVShipmentWeightNumberKey).isValid());
    }

    // From the scale in interactive use: the alert says it, and the piece is
    // not applied at the lightest step either.
    AutomationWorld scale;
    // The scale reads three ounces past the heaviest step.
    scale.scale = steps.last().toInt() + 3;
    // "SCALEWEIGHT" takes the weight from the scale instead of from the package.
    EXPECT_FALSE(scale.automation->processPackage(
        {{s("MailClass"), s("FIRST")}, {s("WeightOz"), s("SCALEWEIGHT")}, {s("ToAddress1"), s("1 Main St")}}));
    ASSERT_EQ(scale.dialogs->alerts.size(), 1);
    EXPECT_EQ(scale.dialogs->alerts.first().messageText, s("Package too heavy"));
    EXPECT_EQ(scale.dialogs->alerts.first().informativeText, tooHeavy);
    EXPECT_EQ(scale.automation->failureReason(), tooHeavy);
    // As for a document, the piece keeps no weight.
    EXPECT_FALSE(scale.window->shipment->objectForKey(QVShipmentWeightNumberKey).isValid());
}

// ---- Callbacks and the menu command ---------------------------------------------

TEST(GlimraSafetyTest, ACallbackURLWithAFragmentStillGetsItsQuery)
{
    // A local server that records each request it receives.
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    AutomationWorld world;
    // The callback goes to a URL that has a query and a fragment, with the GET method.
    world.process(s("<Glimra Test=\"YES\" CallbackMethod=\"GET\" CallbackURL=\"") + server.baseUrl() +
                  s("/cb?job=7#frag\">") + s(kPackage) + s("</Glimra>"));
    // Waits up to 10000 ms for the callback to be sent.
    ASSERT_TRUE(world.automation->callbacks().waitForCallbacks(10000));
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray query = server.requests().first().query();
    // The URL's own query comes first, then "&" and the reply's fields; the fragment does not
    // swallow them.
    EXPECT_TRUE(query.startsWith("job=7&")) << query.constData();
    EXPECT_TRUE(query.contains("Status=Success")) << query.constData();
    EXPECT_TRUE(query.contains("ID=p")) << query.constData();
}

namespace {

// Turns the event loop until `done` or a few seconds passed.
template <typename Done> bool turnEventLoopUntil(Done done)
{
    // Counts the time since the loop started.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // done() is asked once more, so the result tells the state at the end even when the time ran
    // out.
    return done();
}

} // namespace

TEST(GlimraSafetyTest, TheMenuCommandSaysWhyAFileThatIsNoRegularFileCannotBeRead)
{
    // A FIFO and a folder, each named .xml; neither is a regular file.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(s("job-fifo.xml"));
    // With no writer, a blocking read of the FIFO would wait forever; the command must refuse it
    // instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(s("folder.xml"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(s("folder.xml")));
    for (const QString &path : {fifo, folder}) {
        SCOPED_TRACE(path.toStdString());
        AutomationWorld world;
        // The services share the world's automation; the empty deleter leaves its ownership with
        // the world.
        const QVAutomationServicesSource services = [&world] {
            return std::shared_ptr<QVAutomationServices>(world.automation.get(), [](QVAutomationServices *) {});
        };
        RequestQueue queue;
        // The queue is ready at once, so the chosen file runs without waiting.
        queue.setReady(true);
        // The open panel answers with this path.
        world.dialogs->openPaths = {path};
        openFileForXMLProcessing(services, queue);
        // The refusal is shown through the event loop, so the test turns the loop until the alert
        // appears.
        ASSERT_TRUE(turnEventLoopUntil([&] { return !world.dialogs->alerts.isEmpty(); }));
        ASSERT_EQ(world.dialogs->alerts.size(), 1);
        EXPECT_EQ(world.dialogs->alerts.first().messageText, s("The file cannot be read."));
        // The alert names the file and says nothing was printed or bought.
        EXPECT_EQ(world.dialogs->alerts.first().informativeText,
                  s("\"%1\" cannot be read. The file is not a regular file. Nothing was printed or bought.")
                      .arg(QFileInfo(path).fileName()));
        EXPECT_TRUE(world.boughtMils.isEmpty());
    }
}

TEST(GlimraSafetyTest, TheMenuCommandProcessesTheChosenFileInTurnOrSaysItHeldNoCommands)
{
    // One file asks for a purchase of 7; the other has no Glimra root.
    QTemporaryDir dir;
    const QString job = dir.filePath(s("job.xml"));
    ASSERT_TRUE(writeFile(job, "<Glimra Prompt=\"NO\"><Purchase Amount=\"7\"/></Glimra>"));
    const QString other = dir.filePath(s("other.xml"));
    ASSERT_TRUE(writeFile(other, "<Other/>"));

    AutomationWorld world;
    // The services share the world's automation without owning it.
    const QVAutomationServicesSource services = [&world] {
        return std::shared_ptr<QVAutomationServices>(world.automation.get(), [](QVAutomationServices *) {});
    };
    // A fresh queue is held: it does not run requests until setReady(true).
    RequestQueue queue;
    // The panel shows at once; the file waits while the queue is held (a
    // request runs, or the program is not signed in yet) and runs in turn.
    world.dialogs->openPaths = {job};
    // The panel is shown at once and allows .xml files; the chosen file waits in the queue.
    openFileForXMLProcessing(services, queue);
    ASSERT_EQ(world.dialogs->openPanels.size(), 1);
    EXPECT_TRUE(world.dialogs->openPanels.first().allowedExtensions.contains(s("xml")));
    // While the queue is held, turning the loop runs nothing: the file waits as one request.
    QCoreApplication::processEvents();
    EXPECT_TRUE(world.boughtMils.isEmpty()) << "processed outside the queue";
    EXPECT_EQ(queue.waiting(), 1u);
    // Once the queue is ready, the file runs in turn and buys 7, i.e. 7000 thousandths.
    queue.setReady(true);
    ASSERT_TRUE(turnEventLoopUntil([&] { return queue.waiting() == 0 && !queue.isRunning(); }));
    EXPECT_EQ(world.boughtMils, QList<qint64>{7000});
    // The user chose the file, so no question is asked before it runs.
    EXPECT_TRUE(world.dialogs->alerts.isEmpty()) << "the user chose the file: no question";

    // A cancelled panel, shown as an empty path.
    world.dialogs->openPaths = {std::nullopt};
    openFileForXMLProcessing(services, queue);
    // A cancel queues nothing and shows no alert.
    EXPECT_EQ(queue.waiting(), 0u) << "a cancel does nothing";
    EXPECT_TRUE(world.dialogs->alerts.isEmpty()) << "a cancel does nothing";

    // A file without Glimra commands gives one alert.
    world.dialogs->openPaths = {other};
    openFileForXMLProcessing(services, queue);
    ASSERT_TRUE(turnEventLoopUntil([&] { return !world.dialogs->alerts.isEmpty(); }));
    ASSERT_EQ(world.dialogs->alerts.size(), 1);
    EXPECT_EQ(world.dialogs->alerts.first().messageText, s("Error processing XML."));
    // The alert text for a document with no valid commands.
    EXPECT_EQ(world.dialogs->alerts.first().informativeText,
              s("There were no valid commands in the XML file specified."));
    // The earlier purchase is still the only one.
    EXPECT_EQ(world.boughtMils.size(), 1);
}
