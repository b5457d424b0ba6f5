// The URL handler, opened files, Services and the socket's requests against
// fakes of the main window, the automation, the mailing log and the postage
// account: the pairs of a URL, the queue while the window is loading, the
// stamps-only edition, and the question before a URL prints or refunds.
#include "app/account/QVAccountStatus.h"
#include "app/shell/QVURLHandler.h"
#include "automation/QVAutomationDefaultsKeys.h"

#include "model/QVShipment.h"
#include "model/XMLConversion.h"
#include "platform/RequestQueue.h"
#include "platform/UserDefaults.h"
#include "services/QVCommandCenter.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include "FakeMailingLog.h"
#include "FakeUSPSWebToolsServer.h"
#include "LaunchFakes.h"
#include "AutomationFakes.h"
#include "RecordingAutomation.h"
#include "RecordingDialogs.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace tolvane::test;

namespace {

// Stands in for the main window side of the handler and records each call, so a test can check
// what a URL or file made the handler ask of the window, in the order it asked.
class FakeHost : public QVURLHandlerHost
{
public:
    // The answer hasMainWindow gives; while it is false the handler holds a URL instead of running
    // it, as the launch test shows.
    bool window = true;
    QStringList calls;
    QVariantMap properties;
    // Two layers of optional: the outer one is empty until setPendingCallbackURL is called at all,
    // and the inner one is empty when it was called without a URL, which is how a newShipment2
    // link without CallbackURL clears the one before.
    std::optional<std::optional<QUrl>> callbackURL;
    // Rows passed to highlightRow, in call order; the highlight test expects log indexes here.
    QList<quint32> rows;
    QStringList vcards;
    QList<QUrl> opened;
    // What openURLInBrowser answers; set to false, trackConfirmInBrowser turns the failed open
    // into its error text.
    bool openAnswer = true;

    bool hasMainWindow() override { return window; }
    void checkForUpdates() override { calls << QStringLiteral("checkForUpdates"); }
    void newPackageWithAddressString(const QString &address, const QString &email) override
    {
        calls << QStringLiteral("newPackage(%1|%2)").arg(address, email);
    }
    void setCurrentShipmentProperty(const QVariant &value, const QString &key) override
    {
        properties.insert(key, value);
    }
    void setPendingCallbackURL(const std::optional<QUrl> &url) override { callbackURL = url; }
    void highlightRow(quint32 row) override { rows << row; }
    void showMainWindow() override { calls << QStringLiteral("showMainWindow"); }
    // Records the path and reports success for every file, so openFile's answer for a vCard
    // depends only on the extension check.
    bool processVCardFile(const QString &path) override
    {
        vcards << path;
        return true;
    }
    bool openURLInBrowser(const QUrl &url) override
    {
        opened << url;
        return openAnswer;
    }
    void activateApplication() override { calls << QStringLiteral("activate"); }
};

// The postage account behind refunds: only electronicRefund does anything; it records what it was
// given and answers with refundReply, and the other members answer nothing.
class FakePostage : public QVPostageAccount
{
public:
    QList<qint64> refunds;
    // The reply electronicRefund hands back; the refund test replaces it for each case, with
    // nullopt standing for no reply at all.
    std::optional<QVPostageReply> refundReply = QVPostageReply{1, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    std::optional<QVPostageReply> lastValidStatusResponse() override { return std::nullopt; }
    void postLastValidStatusResponse() override {}
    std::optional<QVPostageReply> status() override { return std::nullopt; }
    // A default record is returned, so nothing is bought through this fake.
    QVRecordedPostagePurchase postageBuyRecorded(qint64, const QVPostageReply &, const QDateTime &) override
    {
        return {}; // nothing sent
    }
    // The handler passes the piece count it found in the mailing log for the PIC, so a refund of
    // 9400111 arrives here as 42.
    std::optional<QVPostageReply> electronicRefund(qint64 piece) override
    {
        refunds << piece;
        return refundReply;
    }
    QString lastErrorDescription() override { return {}; }
    bool testServer() override { return true; }
    void giveLabelServerCredentials() override {}
};

// Builds a handler on the fake host, scheduler and postage account, and installs the recording
// automation and the fake mailing log as the global services the handler reaches.
class URLHandlerTest : public ::testing::Test
{
protected:
    // One pass of the event loop: the calls queued before it, not those
    // they queue again.
    void onePass()
    {
        // Swapping takes out only what is due now; anything an entry schedules while it runs lands
        // in the emptied pending list and waits for the next pass, which is how a URL held during
        // launch stays queued as one entry.
        std::vector<FakeScheduler::Entry> due;
        due.swap(scheduler->pending);
        for (FakeScheduler::Entry &entry : due)
            entry.call();
    }
    void SetUp() override
    {
        // Defaults are global, so a flag set by one test, such as the stamps edition, would
        // otherwise change the next.
        UserDefaults::resetStandardUserDefaults();
        // The handler reaches the automation and the log through these globals, not through its
        // constructor, so they must be set before any URL is handled.
        setAutomationServices(automation);
        setMailingLog(log);
        // The log's order fixes each PIC's index: 9400111 is row 0 and 9400222 is row 1, which the
        // highlight and tracking checks rely on. 9400111 has 42 pieces and can be refunded;
        // 9400222 has 0 and is never asked about.
        log->records << QVariantMap{{QVUSPSShipmentPICKey, QStringLiteral("9400111")},
                                    {QVUSPSShipmentRHOPieceCountKey, qint64(42)}}
                     << QVariantMap{{QVUSPSShipmentPICKey, QStringLiteral("9400222")},
                                    {QVUSPSShipmentRHOPieceCountKey, qint64(0)}};
    }
    void TearDown() override
    {
        // The globals are cleared before the fixture's fakes are destroyed, so no later test
        // reaches freed fakes.
        setAutomationServices(nullptr);
        setMailingLog(nullptr);
        UserDefaults::resetStandardUserDefaults();
    }

    FakeHost host;
    // Shared with the handler, which queues its deferred work here; nothing runs until a test
    // calls onePass.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakePostage> postage = std::make_shared<FakePostage>();
    std::shared_ptr<RecordingAutomation> automation = std::make_shared<RecordingAutomation>();
    std::shared_ptr<FakeMailingLog> log = std::make_shared<FakeMailingLog>();
    // Holds the dialog recorder for the test: answers are taken in order, and in these tests 0
    // declines a question while 1 allows it.
    DialogsScope dialogs;
    // Declared last because members are built in declaration order, so host, scheduler and postage
    // exist before the handler takes them.
    QVURLHandler handler{host, scheduler, postage};
};

TEST(ApplicationURL, PairsAreSplitAtSemicolonsDecodedAndTheLaterWins)
{
    struct Case {
        const char *url;
        const char *command;
        QVariantMap pairs;
    };
    // Worked example: "refund/?PIC=1#PIC=2" gives the command "refund" without the slash, and the
    // fragment is not read, so PIC stays "1"; "not a url" gives an empty command and no pairs.
    const Case cases[] = {
        {"tolvane://newShipment?value=%2412.50;email=a%40b.example",
         "newShipment",
         {{"value", "$12.50"}, {"email", "a@b.example"}}},
        // The command keeps its case; a value may hold "=" and "+".
        {"tolvane://updateMe", "updateMe", {}},
        {"tolvane://print?Note=a=b+c;Note=second", "print", {{"Note", "second"}}},
        // No "=", a broken escape or bytes that are not UTF-8: the pair is
        // dropped.
        {"tolvane://print?lonely;bad=%zz;half=%4;latin=%E9;ok=%C3%A9", "print", {{"ok", QString::fromUtf8("é")}}},
        {"tolvane://refund/?PIC=1#PIC=2", "refund", {{"PIC", "1"}}},
        {"not a url", "", {}},
    };
    // Each failure names its URL through the streamed text, since the cases share one loop.
    for (const Case &c : cases) {
        const QVApplicationURL url = parseApplicationURL(QString::fromUtf8(c.url));
        EXPECT_EQ(url.command, QLatin1String(c.command)) << c.url;
        EXPECT_EQ(url.pairs, c.pairs) << c.url;
    }
}

TEST_F(URLHandlerTest, NewShipmentSetsItsTextsAndAValueOnlyWhenItIsANumber)
{
    // The address's %0A becomes a real line break in the text passed to
    // newPackageWithAddressString, and the empty costCenter is not set at all.
    handler.handleURL(QStringLiteral(
        "tolvane://newShipment?address=Ann%0A1%20Main;email=a@b.example;referenceID=R1;costCenter=;value=%2412.50"));
    EXPECT_EQ(host.calls,
              QStringList({QStringLiteral("newPackage(Ann\n1 Main|a@b.example)"), QStringLiteral("showMainWindow")}));
    EXPECT_EQ(host.properties.value(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("R1"));
    EXPECT_FALSE(host.properties.contains(QVShipmentCostCenterKey));
    ASSERT_TRUE(host.properties.contains(QVShipmentValueKey));
    // The "$12.50" text is parsed into a Decimal with mantissa 1250 and exponent -2; only a value
    // that parses as a number is stored.
    EXPECT_EQ(host.properties.value(QVShipmentValueKey).value<Decimal>(), Decimal(1250, -2));

    host.properties.clear();
    // A value that is not a number leaves the key unset rather than storing zero or the text.
    handler.handleURL(QStringLiteral("tolvane://newShipment?value=twelve"));
    EXPECT_FALSE(host.properties.contains(QVShipmentValueKey));
}

TEST_F(URLHandlerTest, ANewShipmentLinkStartsWithoutTheLastPiecesReferenceCostCentreAndValue)
{
    // The main window still holds the piece before: its reference, cost
    // centre and value, and the mailpiece and weight the user chose.
    const auto window = std::make_shared<tolvane::test::FakeMainWindow>();
    // These five settings stand for the piece before; after the link only the first three should
    // be cleared.
    window->shipment->setObject(QStringLiteral("R-ADA"), QVShipmentInvoiceNumberKey);
    window->shipment->setObject(QStringLiteral("Dept 7"), QVShipmentCostCenterKey);
    window->shipment->setObject(QVariant::fromValue(Decimal(25)), QVShipmentValueKey);
    window->shipment->setObject(QStringLiteral("16"), QVShipmentWeightNumberKey);
    window->shipment->setObject(QVUSPSFlatRateBoxSize, QVUSPSShipmentSizeKey);
    // The handler reaches the current shipment through this global provider, so the fake window is
    // installed only for the one call.
    setMainWindowHostProvider([window] { return std::static_pointer_cast<QVMainWindowHost>(window); });
    handler.handleURL(QStringLiteral("tolvane://newShipment?address=Grace%0A2%20Elm%20St"));
    // Cleared at once, before the checks, so no later test sees this window through the global.
    setMainWindowHostProvider({});
    EXPECT_FALSE(window->shipment->objectForKey(QVShipmentInvoiceNumberKey).isValid());
    EXPECT_FALSE(window->shipment->objectForKey(QVShipmentCostCenterKey).isValid());
    // The value is reset to zero rather than removed, while the reference and cost centre become
    // invalid; the weight and mailpiece size are kept.
    EXPECT_EQ(window->shipment->objectForKey(QVShipmentValueKey).value<Decimal>(), Decimal::zero());
    EXPECT_EQ(window->shipment->objectForKey(QVShipmentWeightNumberKey).toString(), QStringLiteral("16"));
    EXPECT_EQ(window->shipment->objectForKey(QVUSPSShipmentSizeKey).toString(), QVUSPSFlatRateBoxSize);
}

TEST_F(URLHandlerTest, AURLDuringLaunchRunsOnceTheWindowExists)
{
    // Without a window the URL cannot run yet and is expected to be held.
    host.window = false;
    handler.handleURL(QStringLiteral("tolvane://updateMe"));
    // Two passes show that the handler keeps re-queuing the URL while the window is missing
    // instead of dropping it or running it.
    onePass();
    onePass();
    EXPECT_TRUE(host.calls.isEmpty());
    // The single entry left is the URL queued again by the last pass.
    EXPECT_EQ(scheduler->pending.size(), 1u);
    host.window = true;
    // Once the window exists, one pass runs the held URL and schedules nothing further.
    onePass();
    EXPECT_EQ(host.calls, QStringList(QStringLiteral("checkForUpdates")));
    EXPECT_TRUE(scheduler->pending.empty());
}

TEST_F(URLHandlerTest, TheStampsEditionActsOnUpdateMeOnlyAndRefusesFiles)
{
    // This default switches the handler to the stamps-only edition.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("kivoStampsVersion"));
    // Each of these commands must be ignored in that edition, including a refund that names a
    // callback.
    for (const char *url :
         {"tolvane://newShipment?address=x", "tolvane://newShipment2?ToName=x", "tolvane://print?ToName=x",
          "tolvane://highlightShipment?row=1", "tolvane://refund?PIC=9400111;CallbackURL=http://cb.example/"})
        handler.handleURL(QLatin1String(url));
    handler.handleURL(QStringLiteral("tolvane://updateMe"));
    EXPECT_EQ(host.calls, QStringList(QStringLiteral("checkForUpdates")));
    // Not even a Failure callback is sent for the refund, unlike a refund the user declines.
    EXPECT_TRUE(automation->packages.isEmpty() && automation->commands.isEmpty() && automation->callbacks.isEmpty());
    EXPECT_TRUE(host.rows.isEmpty());
    EXPECT_TRUE(postage->refunds.isEmpty());
    // Both file kinds that are normally accepted are refused in this edition.
    EXPECT_FALSE(handler.openFile(QStringLiteral("/tmp/order.xml")));
    EXPECT_FALSE(handler.openFile(QStringLiteral("/tmp/ann.vcf")));
}

TEST_F(URLHandlerTest, OpenedFilesByExtensionInAnyCase)
{
    // Extensions are matched without regard to case, so ".XML" and ".VCard" count.
    EXPECT_TRUE(handler.openFile(QStringLiteral("/tmp/order.XML")));
    EXPECT_TRUE(handler.openFile(QStringLiteral("/tmp/ann.VCard")));
    EXPECT_TRUE(handler.openFile(QStringLiteral("/tmp/bob.vcf")));
    EXPECT_FALSE(handler.openFile(QStringLiteral("/tmp/notes.txt")));
    // An opened XML file goes to the automation's openedFiles, not to files, which the socket's
    // processXMLFileAtURL fills.
    EXPECT_EQ(automation->openedFiles, QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/tmp/order.XML"))}));
    EXPECT_TRUE(automation->files.isEmpty());
    // Both vCard spellings go to the host; the text file is recorded nowhere.
    EXPECT_EQ(host.vcards, QStringList({QStringLiteral("/tmp/ann.VCard"), QStringLiteral("/tmp/bob.vcf")}));
}

TEST_F(URLHandlerTest, PrintAsksFirstAndSplitsRootKeysFromThePackage)
{
    // One answer of 1, so the single question is allowed.
    dialogs->answers = {1};
    handler.handleURL(QStringLiteral("tolvane://print?ToName=Ann%20Lee;OutputFile=/tmp/x.pdf;Test=YES;"
                                     "CallbackURL=https://cb.example/r;Weight=3;Prompt=NO"));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const QString asked = dialogs->alerts.first().informativeText;
    // The question names the command, the recipient, the output file and the callback's host, so
    // the user sees where the result goes.
    for (const char *named : {"\"print\"", "Ann Lee", "/tmp/x.pdf", "cb.example"})
        EXPECT_TRUE(asked.contains(QLatin1String(named))) << named << " in " << asked.toStdString();
    ASSERT_EQ(automation->commands.size(), 1);
    // The command is built as a map with one "Glimra" root holding the root keys and a "Package"
    // map.
    const QVariantMap root = automation->commands.first().value(QStringLiteral("Glimra")).toMap();
    EXPECT_EQ(root.value(QStringLiteral("Prompt")).toString(), QStringLiteral("NO"));
    EXPECT_EQ(root.value(QStringLiteral("OutputFile")).toString(), QStringLiteral("/tmp/x.pdf"));
    const QVariantMap package = root.value(QStringLiteral("Package")).toMap();
    // The package holds only ToName and Weight: Test, CallbackURL, OutputFile and Prompt are all
    // kept out of it.
    EXPECT_EQ(package, QVariantMap({{"ToName", "Ann Lee"}, {"Weight", "3"}}));

    // Without "Prompt" no "Prompt" is passed, and no root key is ever in
    // the package.
    dialogs->answers = {1};
    // QVTestPrint is checked with the other root keys in the loop below, not by name.
    handler.handleURL(QStringLiteral("tolvane://print?ToName=B;QVTestPrint=YES"));
    ASSERT_EQ(automation->commands.size(), 2);
    const QVariantMap second = automation->commands.last().value(QStringLiteral("Glimra")).toMap();
    EXPECT_FALSE(second.contains(QStringLiteral("Prompt")));
    // The list comes from the handler itself, so the check follows it if root keys are added.
    for (const QString &key : printRootKeys())
        EXPECT_FALSE(second.value(QStringLiteral("Package")).toMap().contains(key)) << key.toStdString();
}

// A link cannot write its own lines into the question or push its callback
// host out of sight: each value it gives stands on one line, shortened,
// with line breaks and invisible characters shown as escapes.
TEST_F(URLHandlerTest, ALinksValuesStandOnOneLineInTheQuestion)
{
    // Each case has the text a link tries to slip in and the escaped form the question must show
    // instead.
    const struct {
        const char *url;
        const char *forged;
        const char *shown;
    } cases[] = {
        {"tolvane://print?ToName=A;OutputFile=/tmp/x.pdf%0ATHIS%20IS%20A%20FREE%20TEST%20PRINT;"
         "CallbackURL=https://cb.example/r",
         "\nTHIS IS A FREE TEST PRINT", "/tmp/x.pdf\\nTHIS IS A FREE"},
        {"tolvane://print?ToName=Ann%0D%0AFREE;CallbackURL=https://cb.example/r", "\nFREE", "Ann\\r\\nFREE"},
        {"tolvane://print?ToName=Bo%E2%80%AEevil;CallbackURL=https://cb.example/r", "\u202e", "Bo\\u202eevil"},
        {"tolvane://print?ToName=Cy%E2%80%A8FREE;CallbackURL=https://cb.example/r", "\u2028", "Cy\\u2028FREE"},
    };
    for (const auto &c : cases) {
        dialogs->alerts.clear();
        // Every question here is declined, so nothing is printed while the text is checked.
        dialogs->answers = {0};
        handler.handleURL(QString::fromUtf8(c.url));
        ASSERT_EQ(dialogs->alerts.size(), 1) << c.url;
        const QString asked = dialogs->alerts.first().informativeText;
        EXPECT_FALSE(asked.contains(QString::fromUtf8(c.forged))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QString::fromUtf8(c.shown))) << asked.toStdString();
        // The callback host must still be readable after the forged value.
        EXPECT_TRUE(asked.contains(QLatin1String("cb.example"))) << asked.toStdString();
    }
    // A long value is shortened, so the lines after it stay in sight.
    dialogs->alerts.clear();
    dialogs->answers = {0};
    // A 500-character file name would push the callback line out of view if it were shown in full.
    handler.handleURL(QStringLiteral("tolvane://print?ToName=A;OutputFile=/tmp/") + QString(500, QLatin1Char('y')) +
                      QStringLiteral(";CallbackURL=https://cb.example/r"));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const QString asked = dialogs->alerts.first().informativeText;
    // Under 400 characters overall although the URL alone is over 500.
    EXPECT_LT(asked.size(), 400);
    // U+2026, the ellipsis, marks where the value was cut.
    EXPECT_TRUE(asked.contains(QChar(0x2026)));
    EXPECT_TRUE(asked.contains(QLatin1String("cb.example")));
    // Every question in this test was declined, so no command reached the automation.
    EXPECT_TRUE(automation->commands.isEmpty());
}

// The question before a "print" link says what it asks: in test mode (its
// "Test" given and not "NO") a test label that buys nothing, else postage
// bought. A link of any length asks in a question narrower than the screen:
// each value it gives is shortened, so no word is wider than a line.
TEST_F(URLHandlerTest, ThePrintQuestionSaysWhetherTheLinkBuysAndShortensLongValues)
{
    // Worked cases: "Test=YES" and an empty "Test=" both mean test mode, while "Test=no" in lower
    // case counts as NO and buys postage, as does a link with no Test at all.
    const struct {
        const char *url;
        const char *title;
        const char *says;
    } cases[] = {
        {"tolvane://print?ToName=Ann;Test=YES", "Print a test label for a link?", "buys no postage"},
        {"tolvane://print?ToName=Ann;Test=", "Print a test label for a link?", "buys no postage"},
        {"tolvane://print?ToName=Ann;Test=no", "Print postage for a link?", "buy postage from your account"},
        {"tolvane://print?ToName=Ann", "Print postage for a link?", "buy postage from your account"},
    };
    for (const auto &c : cases) {
        dialogs->alerts.clear();
        dialogs->answers = {0};
        handler.handleURL(QString::fromUtf8(c.url));
        ASSERT_EQ(dialogs->alerts.size(), 1) << c.url;
        EXPECT_EQ(dialogs->alerts.first().messageText, QString::fromUtf8(c.title)) << c.url;
        EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(QString::fromUtf8(c.says)))
            << dialogs->alerts.first().informativeText.toStdString();
    }

    // A value of 120 KiB, which is 122880 characters, is put in each field, including the
    // callback's host.
    const QString longValue(120 * 1024, QLatin1Char('W'));
    for (const QString &url :
         {QStringLiteral("tolvane://print?ToName=%1;ToAddress1=%1;ToCity=%1;OutputFile=/tmp/%1;"
                         "CallbackURL=https://%1.example/r")
              .arg(longValue),
          QStringLiteral("tolvane://refund?PIC=%1;CallbackURL=https://%1.example/r").arg(longValue)}) {
        dialogs->alerts.clear();
        dialogs->answers = {0};
        // A refund asks only for a PIC the log knows with a piece count above 0, so a record for
        // the long PIC with 43 pieces is added first.
        if (url.contains(QLatin1String("refund")))
            log->records << QVariantMap{{QVUSPSShipmentPICKey, longValue},
                                        {QVUSPSShipmentRHOPieceCountKey, qint64(43)}};
        handler.handleURL(url);
        ASSERT_EQ(dialogs->alerts.size(), 1) << url.left(40).toStdString();
        const QString asked = dialogs->alerts.first().informativeText;
        // The whole question stays under 600 characters, and after splitting on whitespace no word
        // is longer than 50.
        EXPECT_LT(asked.size(), 600);
        for (const QString &word : asked.split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_LE(word.size(), 50) << word.toStdString();
    }
    EXPECT_TRUE(automation->commands.isEmpty());
}

TEST_F(URLHandlerTest, ADeclinedQuestionTouchesNeitherPostageNorAutomation)
{
    // Two declines: one for the print and one for the refund.
    dialogs->answers = {0, 0};
    handler.handleURL(QStringLiteral("tolvane://print?ToName=Ann;Prompt=NO"));
    handler.handleURL(QStringLiteral("tolvane://refund?PIC=9400111;CallbackURL=https://cb.example/r"));
    EXPECT_EQ(dialogs->alerts.size(), 2);
    EXPECT_TRUE(automation->commands.isEmpty());
    EXPECT_TRUE(postage->refunds.isEmpty());
    // Declined, the refund neither reaches the postage account nor marks the log record void.
    EXPECT_TRUE(log->voidStatuses.isEmpty());
    // The refused refund reports its failure.
    ASSERT_EQ(automation->callbacks.size(), 1);
    EXPECT_EQ(automation->callbacks.first().pairs.value(QStringLiteral("Status")).toString(),
              QStringLiteral("Failure"));
}

// Each case sets what the postage account answers and what the handler must ask, send, void and
// report back.
TEST_F(URLHandlerTest, RefundVoidsAndSucceedsOnlyOnReturnCodeOne)
{
    struct Case {
        const char *pic;
        std::optional<quint32> returnCode; // nothing: no reply
        bool asks;
        const char *status;
    };
    const Case cases[] = {
        {"9400111", 1u, true, "Success"},
        {"9400111", 301u, true, "Failure"},
        {"9400111", std::nullopt, true, "Failure"},
        // Unknown piece or piece count 0: nothing asked, nothing sent.
        {"9999999", 1u, false, "Failure"},
        {"9400222", 1u, false, "Failure"},
        {"", 1u, false, "Failure"},
    };
    for (const Case &c : cases) {
        postage->refunds.clear();
        log->voidStatuses.clear();
        automation->callbacks.clear();
        dialogs->alerts.clear();
        dialogs->answers = {1};
        // nullopt models a missing reply; otherwise a default reply gets the case's return code on
        // the next lines.
        postage->refundReply = c.returnCode ? std::optional<QVPostageReply>(QVPostageReply{}) : std::nullopt;
        if (c.returnCode)
            postage->refundReply->returnCode = *c.returnCode;
        handler.handleURL(
            QStringLiteral("tolvane://refund?PIC=%1;CallbackURL=https://cb.example/r").arg(QLatin1String(c.pic)));
        // Only a known PIC with pieces is asked about; the unknown PIC, the one with 0 pieces and
        // the empty one are not.
        EXPECT_EQ(dialogs->alerts.size(), c.asks ? 1 : 0) << c.pic;
        // By size first: Qt compares two empty lists of numbers through a
        // null pointer, which the undefined-behaviour checker refuses.
        ASSERT_EQ(postage->refunds.size(), c.asks ? 1 : 0) << c.pic;
        if (c.asks) {
            // 42 is the piece count SetUp gave 9400111, passed to the refund in place of the PIC.
            EXPECT_EQ(postage->refunds.first(), 42) << c.pic;
        }
        const bool success = QLatin1String(c.status) == QLatin1String("Success");
        // The log record is voided only when the reply's return code is 1; 301 or no reply leave
        // it alone.
        EXPECT_EQ(log->voidStatuses.size(), success ? 1 : 0) << c.pic;
        ASSERT_EQ(automation->callbacks.size(), 1) << c.pic;
        // Every case calls back exactly once with PIC and Status, even when the PIC is empty and
        // nothing was asked.
        EXPECT_EQ(automation->callbacks.first().pairs,
                  QVariantMap({{"PIC", QLatin1String(c.pic)}, {"Status", QLatin1String(c.status)}}));
        EXPECT_EQ(automation->callbacks.first().url, QStringLiteral("https://cb.example/r"));
        EXPECT_EQ(automation->callbacks.first().method, QStringLiteral("GET"));
    }
}

TEST_F(URLHandlerTest, HighlightPrefersThePICAndTrackingUsesTheLog)
{
    // The PIC wins over the row: 9400222 is log index 1, so row 7 is not used.
    handler.handleURL(QStringLiteral("tolvane://highlightShipment?row=7;PIC=9400222"));
    handler.handleURL(QStringLiteral("tolvane://highlightShipment?row=5"));
    // An unknown PIC highlights nothing; the row given with it is not used in its place.
    handler.handleURL(QStringLiteral("tolvane://highlightShipment?PIC=unknown;row=3"));
    EXPECT_EQ(host.rows, QList<quint32>({1, 5}));
    handler.handleURL(QStringLiteral("tolvane://trackShipment?PIC=9400111"));
    handler.handleURL(QStringLiteral("tolvane://trackShipment?PIC=unknown"));
    // Tracking finds 9400111 at index 0; the unknown PIC is not tracked.
    EXPECT_EQ(log->tracked, QList<quint32>({0}));
}

TEST_F(URLHandlerTest, NewShipment2SetsPostageAndCallbackThenProcessesThePackage)
{
    // "QVPostageEnabled=NO" writes the use-postage default, and CallbackURL becomes the pending
    // callback.
    handler.handleURL(QStringLiteral("tolvane://newShipment2?QVPostageEnabled=NO;ToName=Ann;CallbackURL=http://h/x"));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey(QVUsePostageDefaultsKey));
    ASSERT_TRUE(host.callbackURL.has_value());
    EXPECT_EQ(*host.callbackURL, std::optional<QUrl>(QUrl(QStringLiteral("http://h/x"))));
    ASSERT_EQ(automation->packages.size(), 1);
    EXPECT_EQ(automation->packages.first().value(QStringLiteral("ToName")).toString(), QStringLiteral("Ann"));
    // Without CallbackURL the pending callback is set to none, clearing the one from the call
    // before.
    handler.handleURL(QStringLiteral("tolvane://newShipment2?QVPostageEnabled=YES"));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey(QVUsePostageDefaultsKey));
    EXPECT_EQ(*host.callbackURL, std::nullopt);
    // Both links bring the main window forward.
    EXPECT_EQ(host.calls.count(QStringLiteral("showMainWindow")), 2);
}

// The automation requests of the socket (the user's own programs) go
// through unasked; a URL the desktop handed over the socket may come from
// any web page and asks first, as any other URL does.
TEST_F(URLHandlerTest, SocketRequestsReachTheAutomationAndForwardedURLsAsk)
{
    // processXML is answered at once with the automation's reply and without a question.
    RemoteFrame answer = handler.answerRemoteRequest({QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")});
    EXPECT_EQ(answer.method, RemoteAnswerOK);
    EXPECT_EQ(answer.argument, QStringLiteral("<GlimraResponse/>"));
    EXPECT_EQ(automation->documents, QStringList(QStringLiteral("<Glimra/>")));
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    // An http URL is no local file, so the request is refused.
    answer = handler.answerRemoteRequest({QStringLiteral("processXMLFileAtURL:"), QStringLiteral("http://x/a.xml")});
    EXPECT_EQ(answer.method, RemoteAnswerError);
    dialogs->answers = {0, 1};
    for (int asked = 1; asked <= 2; ++asked) {
        // Each forwarded URL is answered OK straight away; its question comes only when the
        // scheduler runs it.
        answer = handler.answerRemoteRequest({QStringLiteral("openURL:"), QStringLiteral("tolvane://print?ToName=A")});
        EXPECT_EQ(answer.method, RemoteAnswerOK);
        onePass();
        EXPECT_EQ(dialogs->alerts.size(), asked);
    }
    // Declined first, allowed then.
    EXPECT_EQ(automation->commands.size(), 1);
    dialogs->answers = {0};
    // A forwarded refund asks as any link does; declined, it neither refunds nor voids.
    answer = handler.answerRemoteRequest(
        {QStringLiteral("openURL:"), QStringLiteral("tolvane://refund?PIC=9400111;CallbackURL=https://cb.example/r")});
    onePass();
    EXPECT_EQ(dialogs->alerts.size(), 3);
    EXPECT_TRUE(postage->refunds.isEmpty());
    EXPECT_TRUE(log->voidStatuses.isEmpty());
    // Only the program's own scheme is handled; another URL is refused.
    answer = handler.answerRemoteRequest({QStringLiteral("openURL:"), QStringLiteral("https://elsewhere.example/")});
    EXPECT_EQ(answer.method, RemoteAnswerError);
    // An unknown method is answered with an error.
    answer = handler.answerRemoteRequest({QStringLiteral("noSuchMethod:"), QString()});
    EXPECT_EQ(answer.method, RemoteAnswerError);
}

// With the program's request queue (held, as before the sign-in): a link
// handed over is taken at once and a document waits for its answer; once
// the queue is released both are carried out, in the order they came.
TEST_F(URLHandlerTest, SocketRequestsWaitTheirTurnInTheRequestQueue)
{
    // A new queue starts held, as before the sign-in, so nothing in it runs until setReady.
    RequestQueue queue;
    handler.setRequestQueue(&queue);
    QList<RemoteFrame> answers;
    const auto record = [&answers](const RemoteFrame &answer) { answers << answer; };
    dialogs->answers = {0};
    // The link is answered at once even though the queue is held; the document gets no answer yet.
    handler.queueRemoteRequest({QStringLiteral("openURL:"), QStringLiteral("tolvane://print?ToName=A")}, record);
    handler.queueRemoteRequest({QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")}, record);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().method, RemoteAnswerOK);
    QElapsedTimer clock;
    clock.start();
    // Events run for 300 ms to show that nothing held moves while the queue stays held.
    while (clock.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    onePass();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_TRUE(automation->documents.isEmpty());
    // Both requests wait, including the link whose answer already went back.
    EXPECT_EQ(queue.waiting(), 2u);

    queue.setReady(true);
    clock.restart();
    // Waits up to 10 s for the document's answer once the queue is released.
    while (answers.size() < 2 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(1).method, RemoteAnswerOK);
    EXPECT_EQ(answers.at(1).argument, QStringLiteral("<GlimraResponse/>"));
    // The link's question comes only after the release, and declined it sends no command.
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Print postage for a link?"));
    EXPECT_EQ(automation->documents, QStringList(QStringLiteral("<Glimra/>")));
}

// The command-line tool's tracking diagnostic: the USPS Web Tools reply for
// the number, as its description; "(null)" when there is no reply.
TEST_F(URLHandlerTest, TheTrackingDiagnosticAnswersTheUSPSReplysDescription)
{
    // Shared command centres are reset so the server default set below is read fresh.
    QVCommandCenter::resetSharedInstancesForTesting();
    FakeUSPSWebToolsServer server;
    ASSERT_TRUE(server.isListening());
    // Points the USPS Web Tools requests at the local fake server.
    UserDefaults::standardUserDefaults().setString(server.host(), QVUSPSWebToolsServerDefaultsKey);
    server.setReply("TrackV2",
                    "<TrackResponse><TrackInfo ID=\"EJ958083578US\"><TrackSummary>"
                    "<Event>DELIVERED</Event></TrackSummary></TrackInfo></TrackResponse>");

    RemoteFrame answer =
        handler.answerRemoteRequest({QStringLiteral("trackResponseForID:"), QStringLiteral("EJ958083578US")});
    EXPECT_EQ(answer.method, RemoteAnswerOK);
    ASSERT_TRUE(server.lastReceived());
    EXPECT_EQ(server.lastReceived()->document.name, QStringLiteral("TrackRequest"));
    const XmlElement *id = server.lastReceived()->document.find(QStringLiteral("TrackID"));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->attributes.value(QStringLiteral("ID")), QStringLiteral("EJ958083578US"));
    // The answer is the reply's description text, which starts with "{" and holds "Event =
    // DELIVERED;".
    EXPECT_TRUE(answer.argument.startsWith(QLatin1Char('{'))) << answer.argument.toStdString();
    EXPECT_TRUE(answer.argument.contains(QStringLiteral("Event = DELIVERED;"))) << answer.argument.toStdString();

    // A cut-off reply cannot be read, and the answer is "(null)".
    server.setReply("TrackV2", "<TrackResponse><TrackInfo>");
    answer = handler.answerRemoteRequest({QStringLiteral("trackResponseForID:"), QStringLiteral("EJ1")});
    EXPECT_EQ(answer.method, RemoteAnswerOK);
    EXPECT_EQ(answer.argument, QStringLiteral("(null)"));

    const int sent = server.receivedCount();
    // A blank ID is refused before any request, so the server's count stays the same.
    answer = handler.answerRemoteRequest({QStringLiteral("trackResponseForID:"), QStringLiteral(" ")});
    EXPECT_EQ(answer.method, RemoteAnswerError);
    EXPECT_EQ(server.receivedCount(), sent);
    // Reset again so no later test keeps command centres that point at this test's server.
    QVCommandCenter::resetSharedInstancesForTesting();
}

TEST_F(URLHandlerTest, ServicesReportTheirErrorsInText)
{
    // An empty string gives the error text in place of opening a page.
    EXPECT_EQ(handler.trackConfirmInBrowser(QString()), QStringLiteral("Error: Pasteboard doesn't contain a string."));
    // Spaces and the line break are removed, so " 9400 111\n" becomes 9400111 in the query.
    EXPECT_TRUE(handler.trackConfirmInBrowser(QStringLiteral(" 9400 111\n")).isEmpty());
    ASSERT_EQ(host.opened.size(), 1);
    EXPECT_EQ(host.opened.first().path(), QStringLiteral("/PTSInternetWeb/InterLabelInquiry.do"));
    EXPECT_EQ(host.opened.first().query(), QStringLiteral("origTrackNum=9400111"));
    host.openAnswer = false;
    // When the browser cannot open the page, the error names the number as it was given.
    EXPECT_EQ(handler.trackConfirmInBrowser(QStringLiteral("94")), QStringLiteral("Error: Couldn't track/confirm 94."));
    // This service passes an empty email and activates the application rather than showing the
    // main window.
    EXPECT_TRUE(handler.newShipmentWithAddress(QStringLiteral("Ann")).isEmpty());
    EXPECT_EQ(host.calls, QStringList({QStringLiteral("newPackage(Ann|)"), QStringLiteral("activate")}));
}

} // namespace

// The socket's requests through the real automation: a Test document is
// answered with its reply document, a file with its reply too.
TEST_F(URLHandlerTest, TheSocketAnswersATestDocumentWithTheAutomationsReply)
{
    AutomationWorld world;
    // The deleter does nothing because the world owns the automation; the global is cleared before
    // the world goes away.
    setAutomationServices(std::shared_ptr<QVAutomationServices>(world.automation.get(), [](QVAutomationServices *) {}));
    const QString document = QStringLiteral("<Glimra Test=\"YES\"><Package ID=\"7\" MailClass=\"FIRST\" WeightOz=\"2\" "
                                            "ToAddress=\"Ann Lee&#10;1 Main St&#10;Springfield IL 62701\"/></Glimra>");
    const RemoteFrame answer = handler.answerRemoteRequest({QStringLiteral("processXML:"), document});
    EXPECT_EQ(answer.method, RemoteAnswerOK);
    // The reply reports Success for the package with its ID.
    EXPECT_TRUE(answer.argument.contains(QStringLiteral("<Package ID=\"7\"><Status>Success</Status>")))
        << answer.argument.toStdString();
    EXPECT_EQ(world.window->prints, QList<bool>{true});
    setAutomationServices(nullptr);
}

// Over the socket a document whose reply could pass the answer's limit is
// refused before anything happens: "processXML:" answers the reply holding
// the reason, "processXMLFileAtURL:" (which carries no reply back) an
// "Error" with it; nothing is printed. Within the limit both are carried out.
TEST_F(URLHandlerTest, TheSocketRefusesADocumentWhoseReplyCouldPassItsLimitBeforeItRuns)
{
    AutomationWorld world;
    setAutomationServices(std::shared_ptr<QVAutomationServices>(world.automation.get(), [](QVAutomationServices *) {}));
    const QString package = QStringLiteral("<Package MailClass=\"FIRST\" WeightOz=\"2\" ToAddress=\"Ann Lee&#10;1 Main "
                                           "St&#10;Springfield IL 62701\"/>");
    // Two packages, so one run prints two labels.
    const QString document = QStringLiteral("<Glimra Test=\"YES\">") + package + package + QStringLiteral("</Glimra>");
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("job.xml"));
    QFile file(job);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toUtf8());
    file.close();
    // The reply bound is worked out from the same document the socket receives, so the two limits
    // below sit on either side of it.
    const std::optional<QVariantMap> plist = rho_propertyListFromXMLFormatNoExceptions(document);
    ASSERT_TRUE(plist.has_value());
    const qint64 bound = QVGlimraAutomation::replyBound(plist->value(QStringLiteral("Glimra")).toMap());
    // A limit of bound - 1 is refused and a limit equal to the bound is carried out.
    for (const qint64 limit : {bound - 1, bound}) {
        const bool refused = limit < bound;
        world.window->prints.clear();
        world.automation->setReplyLimit(limit);
        const RemoteFrame text = handler.answerRemoteRequest({QStringLiteral("processXML:"), document});
        EXPECT_EQ(text.method, RemoteAnswerOK);
        EXPECT_EQ(text.argument.contains(QStringLiteral("Nothing of it was carried out")), refused)
            << text.argument.toStdString();
        const RemoteFrame fromFile =
            handler.answerRemoteRequest({QStringLiteral("processXMLFileAtURL:"), QUrl::fromLocalFile(job).toString()});
        EXPECT_EQ(fromFile.method, refused ? RemoteAnswerError : RemoteAnswerOK) << fromFile.argument.toStdString();
        EXPECT_EQ(fromFile.argument.contains(QStringLiteral("Nothing of it was carried out")), refused)
            << fromFile.argument.toStdString();
        // Allowed, the text and the file request each print both packages: 2 × 2 = 4 prints.
        EXPECT_EQ(world.window->prints.size(), refused ? 0 : 4) << limit;
    }
    setAutomationServices(nullptr);
}

// A file handed over the socket ("tolvanetool -f") is carried out only when
// it is a readable regular file; anything else is answered with the reason
// at once and never opened.
TEST_F(URLHandlerTest, ASocketFileThatIsNoReadableRegularFileIsAnsweredWithTheReason)
{
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("job.xml"));
    ASSERT_TRUE(writeFile(job, "<Glimra/>"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.xml"));
    // A named pipe with mode 0600 is a path that exists but is no regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A pipe, a directory and a missing path all get the same answer naming the path.
    for (const QString &path : {fifo, dir.path(), dir.filePath(QStringLiteral("absent.xml"))}) {
        const RemoteFrame answer =
            handler.answerRemoteRequest({QStringLiteral("processXMLFileAtURL:"), QUrl::fromLocalFile(path).toString()});
        EXPECT_EQ(answer.method, RemoteAnswerError) << path.toStdString();
        EXPECT_EQ(answer.argument, QStringLiteral("Invalid file for reading: ") + path);
    }
    // None of the refused paths reached the automation.
    EXPECT_TRUE(automation->files.isEmpty());
    const RemoteFrame answer =
        handler.answerRemoteRequest({QStringLiteral("processXMLFileAtURL:"), QUrl::fromLocalFile(job).toString()});
    EXPECT_EQ(answer.method, RemoteAnswerOK);
    EXPECT_EQ(automation->files, QList<QUrl>{QUrl::fromLocalFile(job)});
}

// A Glimra file opened with the program, however it came (the desktop or a
// second copy, the socket's "openFile:"), may come from anywhere: the real
// automation asks first even when the file says "Prompt" "NO", and declined
// nothing is bought, printed, written or called back. The socket's own
// "processXMLFileAtURL:" (the user's programs) is not asked about.
TEST_F(URLHandlerTest, AnOpenedXMLFileAsksFirstAndDeclinedDoesNothing)
{
    AutomationWorld world;
    setAutomationServices(std::shared_ptr<QVAutomationServices>(world.automation.get(), [](QVAutomationServices *) {}));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("reply.xml"));
    // The root says Prompt NO, which an opened file must not be able to use to skip the question.
    const QString root =
        QStringLiteral("<Glimra Prompt=\"NO\" OutputFile=\"%1\" CallbackURL=\"https://cb.example/r\">").arg(output);
    const struct {
        const char *what;
        QString document;
    } documents[] = {
        {"a package",
         root +
             QStringLiteral("<Package ID=\"1\" MailClass=\"FIRST\" WeightOz=\"2\" "
                            "ToAddress=\"Ann Lee&#10;1 Main St&#10;Springfield IL 62701\"/></Glimra>")},
        {"a purchase", root + QStringLiteral("<Purchase Amount=\"25.50\"/></Glimra>")},
    };
    // The two ways a file arrives from outside the user's own programs.
    const struct {
        const char *what;
        std::function<void(const QString &path)> open;
    } roads[] = {
        {"opened with the program",
         [this](const QString &path) {
             EXPECT_TRUE(handler.openFile(path));
             // An opened file is carried out through the scheduler, so one pass is needed before
             // the question appears.
             onePass();
         }},
        {"the socket's openFile:",
         [this](const QString &path) {
             EXPECT_EQ(handler.answerRemoteRequest({QStringLiteral("openFile:"), path}).method, RemoteAnswerOK);
             onePass();
         }},
    };
    const QString path = dir.filePath(QStringLiteral("order.xml"));
    for (const auto &document : documents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document.document.toUtf8());
        file.close();
        for (const auto &road : roads) {
            SCOPED_TRACE(std::string(document.what) + ", " + road.what);
            world.dialogs->alerts.clear();
            // Declined, so each check below must find nothing done.
            world.dialogs->answers = {0};
            road.open(path);
            ASSERT_EQ(world.dialogs->alerts.size(), 1);
            EXPECT_EQ(world.dialogs->alerts.first().messageText, QStringLiteral("Print postage for a file?"));
            EXPECT_TRUE(world.boughtMils.isEmpty());
            EXPECT_TRUE(world.window->prints.isEmpty());
            EXPECT_TRUE(world.log->records.isEmpty());
            // The output file must not exist, so declining also writes no reply.
            EXPECT_FALSE(QFile::exists(output));
            EXPECT_TRUE(world.opener->opened.isEmpty());
            EXPECT_FALSE(world.delegate->automation);
        }
    }

    // Allowed, the file is carried out.
    world.dialogs->answers = {1};
    // The last document written is the purchase, so its 25.50 becomes 25500 mils once the question
    // is allowed.
    roads[0].open(path);
    EXPECT_EQ(world.boughtMils, QList<qint64>{25500});
    EXPECT_TRUE(QFile::exists(output));

    // The socket's own request is carried out unasked.
    QFile::remove(output);
    world.dialogs->alerts.clear();
    const RemoteFrame answer =
        handler.answerRemoteRequest({QStringLiteral("processXMLFileAtURL:"), QUrl::fromLocalFile(path).toString()});
    EXPECT_EQ(answer.method, RemoteAnswerOK);
    EXPECT_TRUE(world.dialogs->alerts.isEmpty());
    // A second purchase of 25500 mils, made without a question.
    EXPECT_EQ(world.boughtMils, QList<qint64>({25500, 25500}));
    EXPECT_TRUE(QFile::exists(output));
    setAutomationServices(nullptr);
}
