// QVUpdater: the feed URL by edition and build, the version-check document
// and the feed parameters, a feed served by a local server (holidays, the
// minimum version to print, a newer version), the print check and the
// window-title marks.
#include "app/shell/Appcast.h"
#include "app/shell/QVUpdater.h"
#include "platform/Bundle.h"
#include "platform/MainThreadWaits.h"
#include "platform/UserDefaults.h"
#include "services/QVCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include "ConsoleCapture.h"
#include "LocalHttpServer.h"
#include "RecordingDialogs.h"
#include "RecordingUrlOpener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

class UpdaterTest : public ::testing::Test
{
protected:
    // Starts every test from empty defaults, so keys such as kivoStampsVersion, zpmVersion,
    // tolvaneUser and SUSkippedVersion carry nothing over from earlier tests.
    void SetUp() override { UserDefaults::resetStandardUserDefaults(); }
    // Resets again afterwards so that values written here do not reach other suites running in the
    // same process.
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }

    // The tests write the shared instance and expect the updater to read the same values.
    UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

    // Fixes the build values at bundle version 400 and short version 2.0, which the expectations
    // below depend on (AppVersion "400", the release feed). The callbacks record into the fixture
    // instead of reaching shared clients. They capture `this`, so an environment must not outlive
    // the fixture.
    QVUpdaterEnvironment environment(const QString &feedURL = QStringLiteral("https://feeds.example.invalid/x.xml"))
    {
        QVUpdaterEnvironment e;
        e.bundleFeedURL = feedURL;
        e.bundleVersion = QStringLiteral("400");
        e.shortVersionString = QStringLiteral("2.0");
        e.bundleName = QStringLiteral("Tolvane");
        // The document shows this value as its hex digits: 0x100608 appears as "100608" in
        // OSVersion and in osVersion.
        e.systemVersionBCD = [] { return 0x100608u; };
        // Appears in the document's Misc element as "s:{1440, 900}".
        e.mainScreenSize = [] { return QSize(1440, 900); };
        e.setAllHolidays = [this](const QVariantMap &holidays) { receivedHolidays.append(holidays); };
        e.refreshAccountInformation = [this] { ++accountRefreshes; };
        e.checkForZoneUpdate = [this] { ++zoneChecks; };
        // Reads the field each time it is called, so a test can change testServerHost after this
        // environment is built.
        e.testServerHost = [this] { return testServerHost; };
        return e;
    }

    // Waits until the running check has finished.
    static bool waitForCheck(QVUpdater &updater)
    {
        // Polls for up to 20 seconds, pumping events in 50 ms slices so that the network reply and
        // the updater's queued work can run on this thread. It returns false on timeout instead of
        // hanging the test.
        QElapsedTimer clock;
        clock.start();
        while (updater.isChecking() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return !updater.isChecking();
    }

    // Runs a check and waits until it has finished.
    static bool runCheck(QVUpdater &updater, bool userInitiated)
    {
        // This waits for the updater's finished handler, not for isChecking, so the result
        // reflects the handler having been called.
        bool finished = false;
        updater.setCheckFinishedHandler([&finished] { finished = true; });
        // userInitiated selects checkForUpdates, the path that later tests expect to show "up to
        // date" and error alerts. Otherwise the check goes down the background path, which stays
        // silent in those cases.
        userInitiated ? updater.checkForUpdates() : updater.checkInBackground();
        QElapsedTimer clock;
        clock.start();
        while (!finished && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Clears the handler so that the lambda, which holds a reference to the local `finished`,
        // cannot be called after this frame returns.
        updater.setCheckFinishedHandler(nullptr);
        return finished;
    }

    // Wraps item elements in a one-item RSS channel that declares the namespace the sparkle:
    // prefix needs, so elements such as sparkle:version parse as namespaced.
    static QByteArray feedWithItem(const QByteArray &itemElements)
    {
        return "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>" +
            itemElements + "</item></channel></rss>";
    }

    // Gets one entry per holidays map passed to setAllHolidays, so its size counts the loads whose
    // holidays were accepted.
    QList<QVariantMap> receivedHolidays;
    int accountRefreshes = 0;
    int zoneChecks = 0;
    // Returned by the environment's testServerHost callback when it is called. An empty value
    // gives no test-server mark in the window title.
    QString testServerHost;
};

// Builds an appcast item with a single property. Tests use it to hand values to
// didFinishLoadingAppcast directly, with no server involved.
AppcastItem itemWith(const QString &key, const QString &value)
{
    AppcastItem item;
    item.properties.insert(key, value);
    return item;
}

} // namespace

TEST_F(UpdaterTest, FeedURLFollowsEditionAndBuild)
{
    const struct {
        const char *name;
        const char *bundleURL;
        const char *shortVersion;
        bool stamps;
        bool zpm;
        const char *expected;
    } cases[] = {
        {"version-check service kept", "https://vc.example.invalid/VcService.asmx/Check?x=1", "2.1B3", true, false,
         "https://vc.example.invalid/VcService.asmx/Check?x=1"},
        {"release", "https://feeds.example.invalid/any/where.xml?q=1", "2.0", false, false,
         "https://feeds.example.invalid/tolvaneformac/TolvaneForMacSparkle.xml"},
        {"capital B is beta", "https://feeds.example.invalid/x.xml", "2.1B3", false, false,
         "https://feeds.example.invalid/tfmbeta/TolvaneForMacSparkle.xml"},
        {"small b is beta", "http://feeds.example.invalid/x.xml", "2.1b3", false, false,
         "http://feeds.example.invalid/tfmbeta/TolvaneForMacSparkle.xml"},
        {"stamps edition", "https://feeds.example.invalid/x.xml", "2.0", true, false,
         "https://feeds.example.invalid/tolvaneformac/KIVOStampsMacSparkle.xml"},
        {"ZPM stamps edition", "https://feeds.example.invalid/x.xml", "2.0", true, true,
         "https://feeds.example.invalid/tolvaneformac/ZPMMacSparkle.xml"},
        {"ZPM only counts in the stamps edition", "https://feeds.example.invalid/x.xml", "2.0", false, true,
         "https://feeds.example.invalid/tolvaneformac/TolvaneForMacSparkle.xml"},
        {"port kept", "http://127.0.0.1:8123/feed.xml", "2.0", false, false,
         "http://127.0.0.1:8123/tolvaneformac/TolvaneForMacSparkle.xml"},
    };
    // Defaults persist from one iteration to the next, so both flags are written on every pass.
    for (const auto &c : cases) {
        defaults().setBool(c.stamps, QStringLiteral("kivoStampsVersion"));
        defaults().setBool(c.zpm, QStringLiteral("zpmVersion"));
        QVUpdaterEnvironment e = environment(QString::fromUtf8(c.bundleURL));
        e.shortVersionString = QString::fromUtf8(c.shortVersion);
        QVUpdater updater(e);
        updater.setUpFeedURL();
        EXPECT_EQ(updater.feedURL().toString(), QString::fromUtf8(c.expected)) << c.name;
    }
    // Without a feed of the build the current one stays.
    QVUpdater updater(environment(QString()));
    updater.setFeedURL(QUrl(QStringLiteral("https://kept.example.invalid/f.xml")));
    updater.setUpFeedURL();
    EXPECT_EQ(updater.feedURL(), QUrl(QStringLiteral("https://kept.example.invalid/f.xml")));
}

TEST_F(UpdaterTest, VersionCheckDocumentAndParameters)
{
    defaults().setString(QStringLiteral("8765432"), QStringLiteral("tolvaneUser"));
    QVUpdater updater(environment());
    // Parsing checks element order and text while leaving the document's formatting free.
    QXmlStreamReader reader(updater.XMLForVersionCheck());
    QStringList elements;
    QStringList texts;
    ASSERT_EQ(reader.readNext(), QXmlStreamReader::StartDocument);
    EXPECT_EQ(reader.documentEncoding(), QStringLiteral("UTF-8"));
    reader.readNextStartElement();
    EXPECT_EQ(reader.name(), QStringLiteral("VersionControl"));
    // readElementText consumes each child element, so this loop visits only the direct children of
    // VersionControl, in order.
    while (reader.readNextStartElement()) {
        elements << reader.name().toString();
        texts << reader.readElementText();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(elements, (QStringList{"AccountNumber", "AppName", "AppVersion", "OS", "OSVersion", "Printer", "Misc"}));
    // Values traced: the account comes from tolvaneUser, AppName is the release feed's file stem,
    // AppVersion is bundle version 400, OSVersion is the hex digits of 0x100608, Printer is empty,
    // and Misc holds the screen size.
    EXPECT_EQ(texts, (QStringList{"8765432", "TolvaneForMacSparkle", "400", "Mac", "100608", "", "s:{1440, 900}"}));

    // An ordinary feed gets only the account number ...
    updater.setFeedURL(QUrl(QStringLiteral("https://feeds.example.invalid/tolvaneformac/TolvaneForMacSparkle.xml")));
    auto parameters = updater.feedParameters();
    ASSERT_EQ(parameters.size(), 1);
    EXPECT_EQ(parameters[0].first, QStringLiteral("AccountNumber"));
    EXPECT_EQ(parameters[0].second, QStringLiteral("8765432"));
    // ... the version-check service the document first.
    updater.setFeedURL(QUrl(QStringLiteral("https://vc.example.invalid/VcService.asmx/Check")));
    parameters = updater.feedParameters();
    // The service receives two parameters, with the document first under inputString.
    ASSERT_EQ(parameters.size(), 2);
    EXPECT_EQ(parameters[0].first, QStringLiteral("inputString"));
    // Compared as UTF-8 bytes, so the parameter must carry the whole document unchanged.
    EXPECT_EQ(parameters[0].second.toUtf8(), updater.XMLForVersionCheck());
    // Without an account number nothing of it.
    defaults().removeObjectForKey(QStringLiteral("tolvaneUser"));
    parameters = updater.feedParameters();
    ASSERT_EQ(parameters.size(), 1);
    EXPECT_EQ(parameters[0].first, QStringLiteral("inputString"));
}

// The request that reaches the server carries the document intact, and only
// for the version-check service.
TEST_F(UpdaterTest, ServedFeedReceivesParameters)
{
    // Both the service path and the release path serve a feed at version 400, equal to the
    // environment's bundle version.
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray feed = feedWithItem("<sparkle:version>400</sparkle:version>");
    server.setReply("/VcService.asmx/GetUpdates", ScriptedReply::text(200, feed, "application/rss+xml"));
    server.setReply("/tolvaneformac/TolvaneForMacSparkle.xml", ScriptedReply::text(200, feed, "application/rss+xml"));
    defaults().setString(QStringLiteral("8765432"), QStringLiteral("tolvaneUser"));

    // The bundle URL names the service path, which setUpFeedURL keeps, so the check goes there.
    QVUpdater service(environment(server.url(QStringLiteral("/VcService.asmx/GetUpdates"))));
    service.setUpFeedURL();
    ASSERT_TRUE(runCheck(service, false));
    ASSERT_EQ(server.requestCount(), 1);
    // Each check makes exactly one request, so lastRequest is that check's request.
    const QUrlQuery query(QString::fromLatin1(server.lastRequest().query()));
    // FullyDecoded undoes the percent-encoding of the angle brackets and spaces, so the received
    // document compares byte for byte.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("inputString"), QUrl::FullyDecoded).toUtf8(),
              service.XMLForVersionCheck());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("AccountNumber")), QStringLiteral("8765432"));
    // Besides the feed parameters, the service request also carries appVersion and osVersion.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("appVersion")), QStringLiteral("400"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("osVersion")), QStringLiteral("100608"));

    // Clearing makes requestCount and lastRequest refer only to the plain updater's check.
    server.clearRequests();
    // "/feed.xml" is rewritten to the release feed path on the same host and port, as the path
    // check below confirms.
    QVUpdater plain(environment(server.url(QStringLiteral("/feed.xml"))));
    plain.setUpFeedURL();
    ASSERT_TRUE(runCheck(plain, false));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.lastRequest().path(), QByteArray("/tolvaneformac/TolvaneForMacSparkle.xml"));
    const QUrlQuery plainQuery(QString::fromLatin1(server.lastRequest().query()));
    EXPECT_FALSE(plainQuery.hasQueryItem(QStringLiteral("inputString")));
    EXPECT_EQ(plainQuery.queryItemValue(QStringLiteral("AccountNumber")), QStringLiteral("8765432"));
}

TEST_F(UpdaterTest, FeedValuesAreCheckedBeforeUse)
{
    QVUpdater updater(environment());
    // A stored skipped version of 350 must be removed by any feed load.
    defaults().setString(QStringLiteral("350"), QStringLiteral("SUSkippedVersion"));
    ConsoleCapture console;
    // Holidays arrive as a plist string holding a dict of strings; the minimum to print arrives as
    // a decimal string.
    updater.didFinishLoadingAppcast({
        itemWith(QVAppcastHolidaysKey,
                 QStringLiteral("<plist><dict><key>a</key><string>Labor Day</string></dict></plist>")),
        itemWith(QVAppcastMinimumToPrintKey, QStringLiteral("390")),
    });
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("SUSkippedVersion")).isNull());
    ASSERT_EQ(receivedHolidays.size(), 1);
    EXPECT_EQ(receivedHolidays[0].value(QStringLiteral("a")).toString(), QStringLiteral("Labor Day"));
    EXPECT_EQ(updater.minimumToPrintVersion(), 390u);
    // The first load is the launch's: it refreshes nothing itself.
    EXPECT_EQ(accountRefreshes, 0);
    EXPECT_EQ(zoneChecks, 0);
    // Values that are accepted log nothing.
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join('\n').toStdString();

    // Values of the wrong kind are logged and change nothing.
    updater.didFinishLoadingAppcast({
        itemWith(QVAppcastHolidaysKey, QStringLiteral("<plist><array><string>x</string></array></plist>")),
        itemWith(QVAppcastHolidaysKey, QStringLiteral("<plist><dict><key>a</key><integer>4</integer></dict></plist>")),
        itemWith(QVAppcastHolidaysKey, QStringLiteral("not a list")),
        itemWith(QVAppcastHolidaysKey, QString()),
        itemWith(QVAppcastMinimumToPrintKey, QStringLiteral("-1")),
        itemWith(QVAppcastMinimumToPrintKey, QStringLiteral("4294967296")),
    });
    EXPECT_EQ(receivedHolidays.size(), 1);
    EXPECT_EQ(updater.minimumToPrintVersion(), 390u);
    EXPECT_EQ(console.lines().filter(QStringLiteral("error loading holidays: ")).size(), 3)
        << console.lines().join('\n').toStdString();
    EXPECT_EQ(console.lines().size(), 5);
    // Every later load refreshes the account information and the zone chart,
    // on a later pass of the event loop and never inside a wait of the main
    // thread (the feed's reply may be handled at the end of one).
    EXPECT_EQ(accountRefreshes, 0);
    {
        // While a MainThreadWait exists, a pass of the event loop must not run the queued
        // refreshes.
        const MainThreadWait wait;
        QCoreApplication::processEvents();
        EXPECT_EQ(accountRefreshes, 0);
        EXPECT_EQ(zoneChecks, 0);
    }
    // Once the wait is gone, one more pass runs each refresh exactly once.
    QCoreApplication::processEvents();
    EXPECT_EQ(accountRefreshes, 1);
    EXPECT_EQ(zoneChecks, 1);

    // A later item wins.
    updater.didFinishLoadingAppcast({itemWith(QVAppcastMinimumToPrintKey, QStringLiteral("395")),
                                     itemWith(QVAppcastMinimumToPrintKey, QStringLiteral("380"))});
    EXPECT_EQ(updater.minimumToPrintVersion(), 380u);
}

TEST_F(UpdaterTest, MinimumToPrintDecidesPrinting)
{
    // Records each alert and answers it from the scripted answers list.
    DialogsScope dialogs;
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    QVUpdater updater(environment(server.url(QStringLiteral("/feed.xml"))));
    updater.setUpFeedURL();
    // Before any feed has loaded, the minimum is 0 and printing is allowed.
    EXPECT_EQ(updater.minimumToPrintVersion(), 0u);
    EXPECT_TRUE(updater.validateVersionForPrinting());

    // Equal to the build: printing goes on without a word.
    server.setReply("/tolvaneformac/TolvaneForMacSparkle.xml",
                    ScriptedReply::text(200,
                                        feedWithItem("<sparkle:version>400</sparkle:version>"
                                                     "<tolvane:minimumToPrint>400</tolvane:minimumToPrint>")));
    ASSERT_TRUE(runCheck(updater, false));
    EXPECT_EQ(updater.minimumToPrintVersion(), 400u);
    // 400 against bundle version 400 passes, so the comparison is not strict.
    EXPECT_TRUE(updater.isAllowedToPrintBasedOnCurrentVersion());
    EXPECT_TRUE(updater.validateVersionForPrinting());
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    // One higher: refused with the alert; "Cancel" starts nothing.
    server.setReply("/tolvaneformac/TolvaneForMacSparkle.xml",
                    ScriptedReply::text(200,
                                        feedWithItem("<sparkle:version>400</sparkle:version>"
                                                     "<tolvane:minimumToPrint>401</tolvane:minimumToPrint>")));
    ASSERT_TRUE(runCheck(updater, false));
    EXPECT_FALSE(updater.isAllowedToPrintBasedOnCurrentVersion());
    // Cleared so that the final count shows only the request started from the alert.
    server.clearRequests();
    // 0 picks "Cancel"; "Check for Updates" answers 1.
    dialogs->answers = {0};
    EXPECT_FALSE(updater.validateVersionForPrinting());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const Alert &alert = dialogs->alerts[0];
    EXPECT_EQ(alert.messageText, QStringLiteral("Update required."));
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("This version of Tolvane for Mac is no longer valid. You must "
                             "update to the latest version in order to print."));
    ASSERT_EQ(alert.buttons.size(), 2);
    EXPECT_EQ(alert.buttons[0].title, QStringLiteral("Check for Updates"));
    EXPECT_EQ(alert.buttons[0].answer, 1);
    EXPECT_EQ(alert.buttons[1].title, QStringLiteral("Cancel"));
    EXPECT_FALSE(updater.isChecking());

    // "Check for Updates" checks at once and still refuses this print; the
    // stamps-only edition names itself.
    defaults().setBool(true, QStringLiteral("kivoStampsVersion"));
    dialogs->answers = {1};
    // Choosing to check starts a check at once but still returns false for this print.
    EXPECT_FALSE(updater.validateVersionForPrinting());
    EXPECT_TRUE(dialogs->alerts.last().informativeText.startsWith(QStringLiteral("This version of Tolvane is")));
    EXPECT_TRUE(updater.isChecking());
    dialogs->answers = {};
    ASSERT_TRUE(waitForCheck(updater));
    // The alert's button started exactly one request.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UpdaterTest, NewerVersionIsShownAndOpenedNeverInstalled)
{
    DialogsScope dialogs;
    // Records the URLs the updater asks to open instead of opening them.
    UrlOpenerScope opener;
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    QVUpdater updater(environment(server.url(QStringLiteral("/feed.xml"))));
    updater.setUpFeedURL();
    const QByteArray path = "/tolvaneformac/TolvaneForMacSparkle.xml";

    // The running build is the newest: a background check says nothing, the
    // user's check says so.
    server.setReply(path, ScriptedReply::text(200, feedWithItem("<sparkle:version>400</sparkle:version>")));
    ASSERT_TRUE(runCheck(updater, false));
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    // Only the user's check reports that there is no newer version.
    ASSERT_TRUE(runCheck(updater, true));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("You’re up to date!"));

    // A newer build: its page opens when asked, nothing else happens.
    server.setReply(path,
                    ScriptedReply::text(
                        200,
                        "<rss xmlns:sparkle=\"s\"><channel>"
                        "<item><link>https://example.invalid/old</link><sparkle:version>399</sparkle:version></item>"
                        "<item><link>https://example.invalid/new</link><sparkle:version>412</sparkle:version>"
                        "<sparkle:shortVersionString>2.1</sparkle:shortVersionString></item>"
                        "</channel></rss>"));
    dialogs->alerts.clear();
    // Answering 0 to the alert from a background check opens nothing.
    dialogs->answers = {0};
    ASSERT_TRUE(runCheck(updater, false));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("A new version of Tolvane is available."));
    EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(QStringLiteral("2.1")));
    EXPECT_TRUE(opener->opened.isEmpty());
    // Answering 1 only opens the item's link through the URL opener.
    dialogs->answers = {1};
    ASSERT_TRUE(runCheck(updater, true));
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0], QUrl(QStringLiteral("https://example.invalid/new")));

    // A page that is not on the web is never opened.
    server.setReply(path,
                    ScriptedReply::text(200,
                                        feedWithItem("<link>file:///etc/passwd</link>"
                                                     "<sparkle:version>500</sparkle:version>")));
    dialogs->answers = {1, 1};
    ASSERT_TRUE(runCheck(updater, true));
    EXPECT_EQ(opener->opened.size(), 1);
}

TEST_F(UpdaterTest, UnreadableFeedTroublesOnlyTheUsersCheck)
{
    DialogsScope dialogs;
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    QVUpdater updater(environment(server.url(QStringLiteral("/feed.xml"))));
    updater.setUpFeedURL();
    // A 404 and a channel left unclosed are both treated as unreadable.
    for (const ScriptedReply &reply : {ScriptedReply::text(404, "gone"), ScriptedReply::text(200, "<rss><channel>")}) {
        server.setReply("/tolvaneformac/TolvaneForMacSparkle.xml", reply);
        dialogs->alerts.clear();
        ASSERT_TRUE(runCheck(updater, false));
        // A background check raises no alert on failure.
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        ASSERT_TRUE(runCheck(updater, true));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        // The user's check reports the failure with "Update Error!".
        EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Update Error!"));
    }
    // Failed loads leave the minimum at 0.
    EXPECT_EQ(updater.minimumToPrintVersion(), 0u);
}

TEST_F(UpdaterTest, LaunchStartsDailyBackgroundChecks)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/tolvaneformac/TolvaneForMacSparkle.xml",
                    ScriptedReply::text(200, feedWithItem("<sparkle:version>400</sparkle:version>")));
    QVUpdater updater(environment(server.url(QStringLiteral("/feed.xml"))));
    EXPECT_FALSE(updater.automaticChecksRunning());
    // Starting automatic checks also begins a check right away, which is why isChecking is already
    // true.
    updater.startAutomaticChecks();
    EXPECT_TRUE(updater.automaticChecksRunning());
    EXPECT_TRUE(updater.isChecking());
    ASSERT_TRUE(waitForCheck(updater));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UpdaterTest, WindowTitleMarks)
{
    // "B" or "b" in the short version adds " - BETA (" plus the bundle version plus ")". A
    // non-empty test host adds " - **TEST SERVER** (host)". When both apply, the beta mark comes
    // first.
    const struct {
        const char *shortVersion;
        const char *testHost;
        const char *title;
    } cases[] = {
        {"2.0", "", "Tolvane"},
        {"2.1B3", "", "Tolvane - BETA (400)"},
        {"2.0", "127.0.0.1", "Tolvane - **TEST SERVER** (127.0.0.1)"},
        {"2.1b3", "postage.local", "Tolvane - BETA (400) - **TEST SERVER** (postage.local)"},
    };
    for (const auto &c : cases) {
        QVUpdaterEnvironment e = environment();
        e.shortVersionString = QString::fromUtf8(c.shortVersion);
        // Set before the updater is constructed; the callback reads it each time it is called.
        testServerHost = QString::fromUtf8(c.testHost);
        const QVUpdater updater(e);
        EXPECT_EQ(updater.addJunkToWindowTitle(QStringLiteral("Tolvane")), QString::fromUtf8(c.title));
    }
}

// The running program's environment: the build's values and the shared
// clients.
TEST_F(UpdaterTest, DefaultEnvironmentReachesTheClients)
{
    // Resets the shared clients so that server and holiday settings start fresh. The last line
    // resets them again so later tests do not see the server set here.
    QVCommandCenter::resetSharedInstancesForTesting();
    const QVUpdaterEnvironment e = defaultUpdaterEnvironment();
    EXPECT_EQ(e.bundleVersion, Bundle::bundleVersion());
    EXPECT_EQ(e.shortVersionString, Bundle::shortVersionString());
    // The feed URL of this build's bundle has a .invalid host.
    EXPECT_TRUE(QUrl(e.bundleFeedURL).host().endsWith(QStringLiteral(".invalid"))) << e.bundleFeedURL.toStdString();

    const QVariantMap holidays{{QStringLiteral("2014-07-04"), QStringLiteral("Independence Day")}};
    // The default environment passes holidays to the shared command center unchanged.
    e.setAllHolidays(holidays);
    EXPECT_EQ(QVUSPSCommandCenter::commandCenter()->allHolidays(), holidays);

    const auto postage = QVRHOCommandCenter::commandCenter();
    postage->setServer(QStringLiteral("https://postage.example.invalid"));
    EXPECT_TRUE(e.testServerHost().isEmpty());
    postage->setServer(QStringLiteral("http://127.0.0.1:8123"));
    EXPECT_EQ(e.testServerHost(), QStringLiteral("127.0.0.1"));
    QVCommandCenter::resetSharedInstancesForTesting();
}
