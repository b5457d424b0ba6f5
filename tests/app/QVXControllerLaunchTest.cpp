// QVXController's launch: the steps in order over fakes, the single copy,
// the clock, the system version, the engine and country files, the network
// and read-only checks, upgrades by lastRun, the announcement, the large-log
// warning, the purge of old label files, the first run and the quit.
#include "LaunchFakes.h"

#include "ConsoleCapture.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "printing/setup/QVPrinterTypes.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroDefaultsKeys.h"

#include "devices/QVUSBScale.h"
#include "platform/Bundle.h"
#include "platform/DataFolder.h"
#include "platform/LockHolder.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramExit.h"
#include "platform/SingleInstance.h"
#include "platform/SystemVersion.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>

using namespace tolvane::test;

namespace {

// Answers each version component from three fixed numbers. packedVersion answers empty, leaving
// only the component answers.
class FixedVersionSource : public SystemVersionSource
{
public:
    explicit FixedVersionSource(uint32_t major, uint32_t minor, uint32_t bugfix) : m_parts{major, minor, bugfix} {}
    // The component's integer value indexes the three stored parts.
    std::optional<uint32_t> component(Component which) override { return m_parts[int(which)]; }
    std::optional<uint32_t> packedVersion() override { return std::nullopt; }

private:
    uint32_t m_parts[3];
};

// Removes every entry of a folder, hidden ones included, but keeps the folder itself. Real
// subfolders are removed recursively. A symbolic link, even one to a folder, is removed as a file,
// so the folder it points to is never emptied.
void emptyFolder(const QString &path)
{
    QDir dir(path);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// The fields below steer the hooks' answers, so each test sets the failure or state it needs
// before launching. `calls` records every hook in the order the controller calls it.
class Launch : public ::testing::Test
{
protected:
    RuntimeDirScope runtime;
    DialogsScope dialogs;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeProgressPanel panel;
    FakeOverlayHost overlays;
    QStringList calls;
    // Read by the now hook. kFullLaunch expects this date handed to the rate engine as
    // month/day/year: "03/10/2014".
    QDateTime clock = QDateTime(QDate(2014, 3, 10), QTime(9, 30));
    // Zero lets the launch go on. EngineOrCountryFileFailure uses 3 and expects that code in the
    // console line and an exit with status 1.
    int32_t engineResult = 0;
    bool countryLoads = true;
    bool aliasesLoad = true;
    bool reachable = true;
    bool readOnly = false;
    bool serverBusy = false;
    // Work given to afterCurrentWait, kept until releaseHeldWork finds the server idle.
    std::vector<std::function<void()>> heldForWait;

    // Schedules a release on the scheduler after `seconds`. While serverBusy is true, each pass
    // only schedules another pass 0.2 s later. Example: with the server busy, advance(1.0) runs
    // about five such passes and runs nothing; once it is idle, the next pass runs the held work.
    void releaseHeldWork(double seconds = 0)
    {
        scheduler->callAfter(seconds, [this] {
            if (serverBusy) {
                releaseHeldWork(0.2);
                return;
            }
            // std::exchange takes the whole list and leaves it empty before any work runs, so work
            // added while it runs waits for a later release.
            for (auto &work : std::exchange(heldForWait, {}))
                work();
        });
    }
    bool printerPresent = false;
    // Below the 2500-piece threshold, so a plain launch shows no large-log warning.
    qint64 logPieces = 10;
    bool mainWindowThrows = false;
    // -1 means the matching hook was never called; the failure tests expect 1 here.
    int terminateStatus = -1;
    int exitStatus = -1;

    void SetUp() override
    {
        // Registered defaults describe a first run on plain paper. Set values in a test override
        // them, and resetStandardUserDefaults clears both.
        UserDefaults::resetStandardUserDefaults();
        UserDefaults::standardUserDefaults().registerDefaults(
            {{QVFirstRunKey, true}, {QVPrinterTypeKey, QVPlainPaperPrinter}});
        emptyFolder(supportDir());
        // 12.0.0 is above the 10.6.0 that the old-system test expects to launch without a warning,
        // so ordinary launches show no system alert.
        setSystemVersionSource(std::make_shared<FixedVersionSource>(12, 0, 0));
    }
    void TearDown() override
    {
        // Undoes the process-wide settings a test may have changed, so the next test starts from
        // the registered state.
        setSystemVersionSource(nullptr);
        UserDefaults::resetStandardUserDefaults();
        setAutomationMode(false);
    }

    QVXControllerHooks hooks()
    {
        QVXControllerHooks h;
        // Makes a hook that only appends its own name to `calls`. `name` must point to a string
        // literal, since the lambda keeps the pointer.
        auto record = [this](const char *name) { return [this, name] { calls << QLatin1String(name); }; };
        h.installURLHandler = record("installURLHandler");
        h.useStampsEditionMenu = record("useStampsEditionMenu");
        h.now = [this] { return clock; };
        h.initializeRateEngine = [this](const QString &path, const QString &date) {
            calls << QStringLiteral("initializeRateEngine ") + date;
            return engineResult;
        };
        h.loadCountryFile = [this](const QString &path) {
            // Only the file name is recorded, so the expected lines do not depend on where the
            // support folder lies.
            calls << QStringLiteral("loadCountryFile ") + QFileInfo(path).fileName();
            return countryLoads;
        };
        h.loadCountryAliasFile = [this](const QString &path) {
            calls << QStringLiteral("loadCountryAliasFile ") + QFileInfo(path).fileName();
            return aliasesLoad;
        };
        h.addressCorrectionHost = [] { return QStringLiteral("glz.example.test"); };
        h.isHostReachable = [this](const QString &host) {
            calls << QStringLiteral("isHostReachable ") + host;
            return reachable;
        };
        h.isRunningOnReadOnlyVolume = [this] { return readOnly; };
        h.setUpUpdater = record("setUpUpdater");
        h.labelPrinterAvailable = [this] { return printerPresent; };
        h.createSharedClients = record("createSharedClients");
        h.createAccountPanels = record("createAccountPanels");
        h.refreshAccountInformation = record("refreshAccountInformation");
        // Work held for the end of a wait is held here while the server is
        // busy, and runs at the next pass of the scheduler once it is not.
        h.afterCurrentWait = [this](std::function<void()> work) {
            heldForWait.push_back(std::move(work));
            // Every addition schedules a release. Two additions give two scheduled passes, but the
            // second finds the list already emptied by the first.
            releaseHeldWork();
        };
        h.checkForZoneUpdate = record("checkForZoneUpdate");
        h.loadMainWindow = [this] {
            calls << QStringLiteral("loadMainWindow");
            // Throws out of the launch. The exception test expects the controller to end with
            // terminate 1 and to print this reason.
            if (mainWindowThrows)
                throw std::runtime_error("the main window's layout is missing");
        };
        h.setPrinterType = [this](const QString &type) { calls << QStringLiteral("setPrinterType ") + type; };
        h.becomeServicesProvider = record("becomeServicesProvider");
        h.vendRootObject = record("vendRootObject");
        h.readFromDefaults = record("readFromDefaults");
        h.centreMainWindow = record("centreMainWindow");
        h.showTessaro = record("showTessaro");
        h.setPrintingMode = [this](const QString &mode) { calls << QStringLiteral("setPrintingMode ") + mode; };
        h.addJunkToWindowTitle = record("addJunkToWindowTitle");
        h.mailingLogCount = [this] { return logPieces; };
        h.showMailingLogAndArchive = record("showMailingLogAndArchive");
        h.setUpScales = record("setUpScales");
        h.scaleWasAdded = record("scaleWasAdded");
        h.scaleWasRemoved = record("scaleWasRemoved");
        h.announcementURL = [] { return QUrl(QStringLiteral("https://feed.example.test/announcement.html")); };
        h.showAnnouncement = [this](const QUrl &url) { calls << QStringLiteral("showAnnouncement ") + url.toString(); };
        // terminate is the path taken after the start-up alerts and the exception, with status 0
        // or 1; exitProcess is the path taken when the rate engine or the country file fails.
        h.terminate = [this](int status) {
            terminateStatus = status;
            calls << QStringLiteral("terminate %1").arg(status);
        };
        h.exitProcess = [this](int status) {
            exitStatus = status;
            calls << QStringLiteral("exitProcess %1").arg(status);
        };
        h.releaseScales = record("releaseScales");
        return h;
    }

    // Each call makes a new controller with freshly built hooks on the shared scheduler, panel and
    // overlay host.
    std::unique_ptr<QVXController> controller()
    {
        auto c = std::make_unique<QVXController>(hooks(), scheduler);
        c->setProgressPanel(&panel);
        c->setOverlayHost(&overlays);
        return c;
    }

    // The controller is destroyed when this returns. Work it scheduled still sits on the
    // scheduler, and the announcement test relies on that to show a controller that has ended
    // showing nothing.
    bool launch()
    {
        auto c = controller();
        return c->applicationDidFinishLaunching();
    }

    // Joined into assertion messages so a failure shows what alerts appeared.
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const Alert &alert : dialogs->alerts)
            texts << alert.messageText;
        return texts;
    }

    UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }
};

// The hook order expected from a standard launch with the fixture's defaults. It has no
// setPrinterType (the stored type is already plain paper), no announcement (no earlier build
// stored) and no mailing-log call (10 pieces).
const QStringList kFullLaunch = {
    QStringLiteral("initializeRateEngine 03/10/2014"),
    QStringLiteral("loadCountryFile country2013.dat"),
    QStringLiteral("loadCountryAliasFile country-aliases.txt"),
    QStringLiteral("isHostReachable glz.example.test"),
    QStringLiteral("setUpUpdater"),
    QStringLiteral("createSharedClients"),
    QStringLiteral("createAccountPanels"),
    QStringLiteral("refreshAccountInformation"),
    QStringLiteral("checkForZoneUpdate"),
    QStringLiteral("loadMainWindow"),
    QStringLiteral("becomeServicesProvider"),
    QStringLiteral("vendRootObject"),
    QStringLiteral("readFromDefaults"),
    QStringLiteral("centreMainWindow"),
    QStringLiteral("setPrintingMode QVStandardPrintingMode"),
    QStringLiteral("addJunkToWindowTitle"),
    QStringLiteral("setUpScales"),
};

} // namespace

TEST_F(Launch, RunsEveryStepInOrder)
{
    // Registers the standard mode as stored, so the launch ends by setting that mode.
    defaults().registerDefaults({{QVPrintingModeKey, QStringLiteral("QVStandardPrintingMode")}});
    auto c = controller();
    ASSERT_TRUE(c->applicationDidFinishLaunching());
    EXPECT_EQ(calls, kFullLaunch);
    EXPECT_TRUE(dialogs->alerts.isEmpty()) << alertTexts().join(QLatin1Char('|')).toStdString();
    // The progress panel said "Initializing…" and went away again.
    EXPECT_EQ(panel.calls,
              (QStringList{QStringLiteral("text:Initializing") + QChar(0x2026), QStringLiteral("centre"),
                           QStringLiteral("front+key"), QStringLiteral("spin"), QStringLiteral("stop"),
                           QStringLiteral("out")}));
    EXPECT_FALSE(defaults().boolForKey(QVFirstRunKey));
    EXPECT_EQ(c->currentMode(), QStringLiteral("QVStandardPrintingMode"));
    // The account information every 1,800 seconds.
    ASSERT_EQ(scheduler->repeatingIntervals, QList<double>{1800.0});
    calls.clear();
    // The repeating timer does not refresh directly: its work is held through afterCurrentWait, so
    // advance(0) is needed before refreshAccountInformation appears.
    scheduler->repeating[0]();
    scheduler->advance(0);
    EXPECT_EQ(calls, QStringList{QStringLiteral("refreshAccountInformation")});
    // The scales' notifications reach their reactions.
    calls.clear();
    // Posted through the default notification center, so they reach the launch's scale hooks
    // without any device.
    NotificationCenter::defaultCenter().post(QVUSBScaleWasAddedNotification);
    NotificationCenter::defaultCenter().post(QVUSBScaleWasRemovedNotification);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("scaleWasAdded"), QStringLiteral("scaleWasRemoved")}));
}

// A stop asked for during the sign-in (its request, its panel, the secret
// store's prompt: all inside the account panels' making) ends the launch
// there: no further request, no main window, and the stop is left to end
// the program.
TEST_F(Launch, AStopDuringTheSignInEndsTheLaunchAfterIt)
{
    QVXControllerHooks stopped = hooks();
    stopped.createAccountPanels = [this] {
        calls << QStringLiteral("createAccountPanels");
        // Asks for the program to end while the account panels are being made, as a sign-in stop
        // would.
        requestProgramExit(0);
    };
    QVXController c(stopped, scheduler);
    c.setProgressPanel(&panel);
    c.setOverlayHost(&overlays);
    const bool launched = c.applicationDidFinishLaunching();
    const bool stopAsked = programExitRequested();
    // Forgotten before the held stop's turn comes: the test goes on.
    resetProgramExitForTesting();
    QCoreApplication::processEvents();
    EXPECT_FALSE(launched);
    EXPECT_TRUE(stopAsked);
    // indexOf gives 6 for "createAccountPanels" (the seventh entry), so mid(0, 7) expects every
    // step up to and including it and nothing after.
    EXPECT_EQ(calls, kFullLaunch.mid(0, kFullLaunch.indexOf(QStringLiteral("createAccountPanels")) + 1));
    // The stop came before the refresh timer is started, so no repeating interval was registered.
    EXPECT_TRUE(scheduler->repeatingIntervals.isEmpty());
    EXPECT_TRUE(dialogs->alerts.isEmpty()) << alertTexts().join(QLatin1Char('|')).toStdString();
}

// The refresh timer firing inside another request's wait (a print waiting for
// its reply) waits for that request's end, and refreshes once.
TEST_F(Launch, TheAccountRefreshWaitsForARequestInProgress)
{
    auto c = controller();
    ASSERT_TRUE(c->applicationDidFinishLaunching());
    ASSERT_EQ(scheduler->repeating.size(), 1u);
    calls.clear();
    // Drops work scheduled during the launch, so only the timer's firings below can produce calls.
    scheduler->pending.clear();

    serverBusy = true;
    scheduler->repeating[0]();
    // Two firings while the server is busy must still lead to one refresh, checked after the
    // server becomes idle.
    scheduler->repeating[0](); // fired again before the request ended
    // Still busy: the release keeps rescheduling itself and nothing reaches the hooks.
    scheduler->advance(1.0);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char('|')).toStdString();

    serverBusy = false;
    scheduler->advance(1.0);
    EXPECT_EQ(calls, QStringList{QStringLiteral("refreshAccountInformation")});
    // Ten more seconds of scheduler time add no second refresh.
    scheduler->advance(10.0);
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(Launch, SecondDelegateInTheProcessQuitsAndTheFirstServesOn)
{
    auto first = controller();
    ASSERT_TRUE(first->applicationDidFinishLaunching());
    calls.clear();

    auto second = controller();
    // A second controller in the same process is refused with the one-button "Already running."
    // alert.
    EXPECT_FALSE(second->applicationDidFinishLaunching());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Already running."));
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("You are already running an Tolvane for Mac application. You may only run one copy at a "
                             "time on this computer."));
    ASSERT_EQ(dialogs->alerts[0].buttons.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].buttons[0].title, QStringLiteral("Quit"));
    // Nothing else ran, and the status says that this copy did not run.
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate 1")});

    ASSERT_NE(first->singleInstance(), nullptr);
    EXPECT_TRUE(first->singleInstance()->isListening());
    QLocalSocket client;
    // The first copy's socket still accepts a connection within two seconds.
    client.connectToServer(first->singleInstance()->socketPath());
    EXPECT_TRUE(client.waitForConnected(2000));
}

// A copy started from another session (another runtime folder) on the same
// data: the running copy's socket is not in its runtime folder, but the lock
// beside the data is held. It says plainly that the program runs on this
// data, and nothing else of the launch runs (no sign-in, no settlement);
// the running copy serves on.
TEST_F(Launch, ACopyOfAnotherSessionOnTheSameDataQuitsAndTheFirstServesOn)
{
    auto first = controller();
    ASSERT_TRUE(first->applicationDidFinishLaunching());
    calls.clear();
    ASSERT_NE(first->singleInstance(), nullptr);
    const QString firstSocket = first->singleInstance()->socketPath();

    // Switches to a new runtime folder, so the second controller cannot find the first's socket
    // and meets the lock beside the data instead.
    RuntimeDirScope otherSession;
    auto second = controller();
    EXPECT_FALSE(second->applicationDidFinishLaunching());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Already running."));
    // The folder stands on a line of its own, shown whole.
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("Tolvane for Mac is already running on this data, in another session or on another "
                             "computer:\n\n%1\n\nYou may only run one copy at a time on it: quit the other copy "
                             "first.")
                  .arg(QDir::toNativeSeparators(supportDir())));
    // The folder path is marked as a whole line, the same text that stands alone in the
    // informative text.
    EXPECT_EQ(dialogs->alerts[0].wholeLines, QStringList{QDir::toNativeSeparators(supportDir())});
    ASSERT_EQ(dialogs->alerts[0].buttons.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].buttons[0].title, QStringLiteral("Quit"));
    // Nothing else ran, and the status says that this copy did not run.
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate 1")});
    // The refused copy keeps no single-instance object at all.
    EXPECT_EQ(second->singleInstance(), nullptr);
    // Nothing answers in this session's runtime folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(otherSession.path()).filePath(QVSingleInstanceName)));

    EXPECT_TRUE(first->singleInstance()->isListening());
    QLocalSocket client;
    client.connectToServer(firstSocket);
    EXPECT_TRUE(client.waitForConnected(2000));
}

// A copy whose data cannot be locked (its folder cannot be made, its place
// being under a file) does not run on it: it says why, naming the folder,
// and ends with a status that says it did not run; nothing else of the
// launch runs.
TEST_F(Launch, ACopyThatCannotLockItsDataSaysWhyAndDoesNotRun)
{
    // Makes the support folder impossible to create for the length of this scope; folder() is the
    // path the alert must name.
    UnmakeableSupportFolder unmakeable;
    const QString folder = unmakeable.folder();
    auto c = controller();
    const bool launched = c->applicationDidFinishLaunching();
    // Restored before any assertion, so a failing ASSERT, which returns at once, cannot leave the
    // folder unusable for later tests.
    unmakeable.restore();

    EXPECT_FALSE(launched);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Tolvane for Mac cannot run on this data."));
    const QString text = dialogs->alerts[0].informativeText;
    // Only the start is compared: the reason from strerror(ENOTDIR) in brackets, then the folder
    // on a line of its own.
    EXPECT_TRUE(text.startsWith(QStringLiteral("The data folder could not be made (%1):\n\n%2\n\n")
                                    .arg(QString::fromLocal8Bit(::strerror(ENOTDIR)), folder)))
        << text.toStdString();
    EXPECT_EQ(dialogs->alerts[0].wholeLines, QStringList{folder});
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate 1")});
    EXPECT_EQ(c->singleInstance(), nullptr);
}

namespace {

// A copy of Tolvane on another computer sharing the support folder, as its
// lock file names it.
LockHolder mailroom2()
{
    // Names a holder on another computer with a process, its start and a refresh count, written
    // into the lock file by putLockFileNaming.
    LockHolder holder;
    holder.computer = QStringLiteral("mailroom-2");
    holder.boot = QStringLiteral("9d1c0a52-0000-4000-8000-000000000002");
    holder.process = 4242;
    holder.processStart = 123456;
    holder.refreshes = 7;
    return holder;
}

// Puts a lock file naming `holder` at the data's lock file's name (renamed
// over it, as another computer's copy makes its own), written `age`
// seconds ago.
void putLockFileNaming(const LockHolder &holder, qint64 age = 0)
{
    // The holder's record is written to a file beside the lock file, then renamed onto it, so the
    // lock file is replaced in one rename step.
    const QString lockFile = QDir(supportDir()).filePath(SingleInstance::dataLockFileName());
    const QString theirs = lockFile + QStringLiteral(".theirs");
    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lockHolderRecord(holder));
    file.close();
    if (age > 0) {
        // The two entries are the access and modification times, both set `age` seconds back. An
        // age of 0 leaves the times of the write.
        const struct timespec then[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(theirs).constData(), then, 0), 0);
    }
    ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(lockFile).constData()), 0);
}

} // namespace

// A running copy that loses its data tells it in one alert before it ends:
// the folder named once, on a line of its own; what happened said once (not
// again after the title); and what to do. A copy on another computer that
// took the data's lock file holds the data while it runs, so this copy's
// user is told where it runs and to quit it there first (a start here is
// refused until then); a folder moved away is opened again.
TEST_F(Launch, ADataFolderLostIsToldOnceWithWhatToDo)
{
    // The path as it must appear in the texts and in wholeLines.
    const QString folder = QDir::toNativeSeparators(supportDir());
    const QString moved = supportDir() + QStringLiteral("-moved");
    const struct {
        const char *name;
        bool taken;
        QString title;
        QString text;
        QString console;
    } cases[] = {
        {"moved away", false, QStringLiteral("The data folder was moved or replaced while Tolvane ran."),
         QStringLiteral("Tolvane for Mac locked its data folder when it started:\n\n%1\n\nThe folder at that path is "
                        "no longer that folder: it was moved, removed or replaced (a backup or sync tool may have "
                        "restored a copy over it), so nothing more is charged. What was paid and its records stay "
                        "in the folder Tolvane held, now at %2, and are settled when Tolvane opens on that folder. "
                        "Quit Tolvane and open it again.")
             .arg(folder, QDir::toNativeSeparators(moved)),
         QStringLiteral("The data folder was moved or replaced while Tolvane ran, so nothing more is charged: %1. "
                        "What was paid")
             .arg(folder)},
        {"taken by another computer's copy", true,
         QStringLiteral("A copy of Tolvane on mailroom-2 took the data folder."),
         QStringLiteral("Tolvane for Mac locked its data folder when it started:\n\n%1\n\nThat copy, sharing the "
                        "folder, took its lock file while this copy ran, so nothing more is charged here. The data "
                        "is held there now. To work on it here, quit the copy of Tolvane on mailroom-2 first, then "
                        "open Tolvane here again.")
             .arg(folder),
         QStringLiteral("A copy of Tolvane on mailroom-2 sharing the data folder took its lock file while this copy "
                        "ran, so nothing more is charged here: %1. The data is held there now. To work on it here, "
                        "quit the copy of Tolvane on mailroom-2 first, then open Tolvane here again.")
             .arg(folder)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        {
            auto controller = this->controller();
            ASSERT_TRUE(controller->applicationDidFinishLaunching());
            if (c.taken) {
                // Another computer takes the lock file while this copy runs, after which this copy
                // no longer holds it.
                ASSERT_NO_FATAL_FAILURE(putLockFileNaming(mailroom2()));
                EXPECT_FALSE(dataLockFileIsHeld());
            } else {
                // The locked folder is moved away and an empty one is made at the same path, so
                // the path no longer names the folder that was locked.
                ASSERT_TRUE(QDir().rename(supportDir(), moved));
                ASSERT_TRUE(QDir().mkdir(supportDir()));
                EXPECT_FALSE(dataFolderIsHeld());
            }
            // The loss is found while events are processed, so up to 100 passes are run and the
            // loop stops at the first alert.
            for (int pass = 0; pass < 100 && dialogs->alerts.isEmpty(); ++pass)
                QCoreApplication::processEvents();
            ASSERT_EQ(dialogs->alerts.size(), 1);
            const Alert &alert = dialogs->alerts[0];
            EXPECT_EQ(alert.messageText, c.title);
            EXPECT_EQ(alert.informativeText, c.text);
            EXPECT_EQ(alert.wholeLines, QStringList{folder});
            EXPECT_TRUE(dataFolderLostText().startsWith(c.console)) << dataFolderLostText().toStdString();
            // Only the moved-away case ends with the quit-and-reopen advice; the taken case says
            // instead to quit the other computer's copy first.
            EXPECT_EQ(dataFolderLostText().endsWith(QStringLiteral(" Quit Tolvane and open it again.")), !c.taken)
                << dataFolderLostText().toStdString();
        }
        resetDataFolderForTesting();
        // The moved folder is put back in place of the empty one before the next case.
        if (!c.taken) {
            ASSERT_TRUE(QDir(supportDir()).removeRecursively());
            ASSERT_TRUE(QDir().rename(moved, supportDir()));
        }
        emptyFolder(supportDir());
    }
}

// A start whose data's lock file names another computer's copy that has not
// written it for longer than the silence allowed watches it for some
// seconds before anything else: the progress panel says on whom it waits
// and for how long, painted on the screen before the watch, and goes away
// once the watch is over (here the holder is gone: the start goes on).
TEST_F(Launch, AStartWatchingASilentHolderSaysOnWhomAndHowLongItWaits)
{
    // Shortened lock-holder timings for this launch, cleared again right after it.
    setLockHolderTimesForTesting(LockHolderTimes{50, 1000, 300});
    // The lock file names the other computer's copy and was last written an hour ago (3600
    // seconds), so the start watches it before anything else.
    ASSERT_NO_FATAL_FAILURE(putLockFileNaming(mailroom2(), 3600));
    auto c = controller();
    const bool launched = c->applicationDidFinishLaunching();
    setLockHolderTimesForTesting(std::nullopt);
    EXPECT_TRUE(launched);
    const QString said = QStringLiteral("text:The copy of Tolvane on mailroom-2 that holds this data has not written "
                                        "its lock file for a while. %1 waits up to 1 second to see whether that "
                                        "copy still runs")
                             .arg(Bundle::bundleName()) +
        QChar(0x2026);
    // The first seven panel calls belong to the watch: the waiting text, centre, front and key,
    // spin, a paint before the watch, stop, and out. The "Initializing…" text comes afterwards.
    ASSERT_GE(panel.calls.size(), 7) << panel.calls.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(panel.calls.mid(0, 7),
              (QStringList{said, QStringLiteral("centre"), QStringLiteral("front+key"), QStringLiteral("spin"),
                           QStringLiteral("paint"), QStringLiteral("stop"), QStringLiteral("out")}));
    EXPECT_TRUE(panel.calls.contains(QStringLiteral("text:Initializing") + QChar(0x2026)));
    EXPECT_TRUE(calls.contains(QStringLiteral("loadMainWindow")));
    // A start that finds no silent holder shows nothing of the kind.
    c.reset();
    panel.calls.clear();
    EXPECT_TRUE(launch());
    ASSERT_FALSE(panel.calls.isEmpty());
    EXPECT_EQ(panel.calls[0], QStringLiteral("text:Initializing") + QChar(0x2026));
}

TEST_F(Launch, StaleSocketOfACrashedCopyDoesNotBlock)
{
    const QString path = QDir(runtime.path()).filePath(QVSingleInstanceName);
    // A socket file left where a crashed copy's listener would be; the launch must not take it for
    // a running copy.
    ASSERT_TRUE(leaveStaleSocket(path));
    EXPECT_TRUE(launch());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

TEST_F(Launch, ClockBefore2014Refuses)
{
    struct Case {
        QDateTime now;
        bool starts;
    };
    for (const Case &c : {Case{QDateTime(QDate(2013, 12, 31), QTime(23, 59, 59)), false},
                          Case{QDateTime(QDate(2014, 1, 1), QTime(0, 0)), true}}) {
        // Run again for each case, so the registered defaults and the empty support folder are as
        // at the start of a test.
        SetUp();
        dialogs->alerts.clear();
        calls.clear();
        // The last second of 2013 refuses with an alert and terminate 0; the first moment of 2014
        // starts, and its date reaches the rate engine as "01/01/2014".
        clock = c.now;
        EXPECT_EQ(launch(), c.starts) << c.now.toString().toStdString();
        if (c.starts) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
            EXPECT_TRUE(calls.contains(QStringLiteral("initializeRateEngine 01/01/2014")));
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Your clock is set incorrectly"));
            EXPECT_EQ(dialogs->alerts[0].informativeText,
                      QStringLiteral("Tolvane is not able to launch because your system clock is set for the year "
                                     "2013. Please correct this and open Tolvane again."));
            EXPECT_EQ(calls, QStringList{QStringLiteral("terminate 0")});
        }
    }
}

TEST_F(Launch, OldSystemShowsTheLionWarningUnlessSuppressed)
{
    struct Case {
        uint32_t major, minor, bugfix;
        bool suppressed;
        bool warns;
    };
    // 10.5.8 warns unless "lionWarning" is set; 10.6.0 and 12.0.0 never warn.
    for (const Case &c : {Case{10, 5, 8, false, true}, Case{10, 5, 8, true, false}, Case{10, 6, 0, false, false},
                          Case{12, 0, 0, false, false}}) {
        SetUp();
        dialogs->alerts.clear();
        setSystemVersionSource(std::make_shared<FixedVersionSource>(c.major, c.minor, c.bugfix));
        if (c.suppressed)
            defaults().setBool(true, QStringLiteral("lionWarning"));
        // The warning, when shown, never stops the launch.
        EXPECT_TRUE(launch()); // launching goes on
        ASSERT_EQ(dialogs->alerts.size(), c.warns ? 1 : 0) << c.major << "." << c.minor << "." << c.bugfix;
        if (c.warns) {
            EXPECT_TRUE(dialogs->alerts[0].showsSuppressionButton);
            EXPECT_EQ(dialogs->alerts[0].buttons[0].title, QStringLiteral("OK"));
            EXPECT_FALSE(dialogs->alerts[0].messageText.isEmpty());
        }
    }
}

TEST_F(Launch, EngineOrCountryFileFailureEndsWithFailureStatus)
{
    {
        ConsoleCapture console;
        // The engine answers 3: the launch ends through exitProcess with status 1, never through
        // terminate 0, and the console names the code.
        engineResult = 3;
        EXPECT_FALSE(launch());
        EXPECT_EQ(exitStatus, 1);
        EXPECT_EQ(calls.last(), QStringLiteral("exitProcess 1"));
        EXPECT_FALSE(calls.contains(QStringLiteral("terminate 0")));
        EXPECT_TRUE(console.lines().contains(QStringLiteral("QVXController: couldn't load ratedll : 3")))
            << console.lines().join(QLatin1Char('|')).toStdString();
    }
    {
        SetUp();
        calls.clear();
        engineResult = 0;
        countryLoads = false;
        exitStatus = -1;
        ConsoleCapture console;
        EXPECT_FALSE(launch());
        EXPECT_EQ(exitStatus, 1);
        // When the country file fails, the alias file is never loaded; the console line names the
        // path the file was resolved to.
        EXPECT_FALSE(calls.contains(QStringLiteral("loadCountryAliasFile country-aliases.txt")));
        const QString countryPath = QVXController::pathForSupportFileWithName(QStringLiteral("country2013.dat"));
        EXPECT_TRUE(
            console.lines().contains(QStringLiteral("QVXController: couldn't load the %1 file").arg(countryPath)))
            << console.lines().join(QLatin1Char('|')).toStdString();
    }
    {
        // Without the aliases the program still starts.
        SetUp();
        calls.clear();
        countryLoads = true;
        // Failed aliases only write one console line; the launch goes on, and exitStatus stays at
        // -1.
        aliasesLoad = false;
        exitStatus = -1;
        ConsoleCapture console;
        EXPECT_TRUE(launch());
        EXPECT_EQ(exitStatus, -1);
        EXPECT_EQ(console.lines().filter(QStringLiteral("country-aliases.txt file")).size(), 1);
    }
}

// A start that stops at the rate engine or the country file ends at once:
// the quit that follows it stores neither the build nor the mode, so the
// next start still upgrades from the build that ran before and shows its
// announcement. A start that runs on stores both at its quit.
TEST_F(Launch, StartEndedAtTheEngineOrCountryFileLeavesLastRunAndModeAsTheyWere)
{
    struct Case {
        const char *name;
        int32_t engine;
        bool country;
        bool stores;
    };
    for (const Case &c : {Case{"engine", 3, true, false}, Case{"country file", 0, false, false},
                          Case{"a start that runs", 0, true, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        engineResult = c.engine;
        countryLoads = c.country;
        // An earlier build and the Tessaro mode are stored first, so a quit that stores nothing
        // leaves exactly these values.
        defaults().setString(QStringLiteral("75"), QVLastRunKey);
        defaults().setString(QStringLiteral("QVTessaroPrintingMode"), QVPrintingModeKey);
        auto delegate = controller();
        // Only the start that runs returns true; the two stopped starts return false.
        EXPECT_EQ(delegate->applicationDidFinishLaunching(), c.stores);
        // The mode is changed after the launch, so a stored "QVStandardPrintingMode" proves the
        // quit wrote it.
        delegate->setCurrentMode(QStringLiteral("QVStandardPrintingMode"));
        calls.clear();
        delegate->applicationWillTerminate(); // the quit that ends the process
        EXPECT_EQ(defaults().stringForKey(QVLastRunKey), c.stores ? Bundle::bundleVersion() : QStringLiteral("75"));
        EXPECT_EQ(defaults().stringForKey(QVPrintingModeKey),
                  c.stores ? QStringLiteral("QVStandardPrintingMode") : QStringLiteral("QVTessaroPrintingMode"));
        // The scales are released at the quit only after a start that ran.
        EXPECT_EQ(calls.contains(QStringLiteral("releaseScales")), c.stores);
    }
}

TEST_F(Launch, UnreachableHostAndReadOnlyVolumeStopWithTheirAlerts)
{
    reachable = false;
    // No reachable host: the Internet alert, then terminate 0, before the updater is set up.
    EXPECT_FALSE(launch());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Internet Connection Required"));
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("You must be connected to the Internet for this functionality to be available. Please "
                             "connect to the Internet and try again."));
    EXPECT_EQ(calls.last(), QStringLiteral("terminate 0"));
    EXPECT_FALSE(calls.contains(QStringLiteral("setUpUpdater")));

    SetUp();
    dialogs->alerts.clear();
    calls.clear();
    reachable = true;
    // With the host reachable, the read-only volume is the only failure, and it stops at the same
    // point.
    readOnly = true;
    EXPECT_FALSE(launch());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText,
              QStringLiteral("Tolvane can't be run from a read-only volume like a disk image or an optical drive. Move "
                             "Tolvane to your Applications folder, relaunch it from there, and try again."));
    EXPECT_EQ(calls.last(), QStringLiteral("terminate 0"));
    EXPECT_FALSE(calls.contains(QStringLiteral("setUpUpdater")));
}

TEST_F(Launch, UpgradesFollowLastRun)
{
    struct Case {
        std::optional<QString> lastRun;
        bool labelPrinterChosenAndPresent;
        bool useKIVOForEnvelopes;
        bool tessaroSheetType;
    };
    // A stored build of 75, or none, with a label printer chosen and present turns on envelopes;
    // builds up to 190 get sheet type 1, while 191 leaves it unset. Example: "190" sets the sheet
    // type to 1, "191" does not.
    const Case cases[] = {
        {QStringLiteral("75"), true, true, true},    {QStringLiteral("75"), false, false, true},
        {QStringLiteral("76"), true, false, true},   {QStringLiteral("190"), true, false, true},
        {QStringLiteral("191"), true, false, false}, {std::nullopt, true, true, true}, // a first installation
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.lastRun)
            defaults().setString(*c.lastRun, QVLastRunKey);
        if (c.labelPrinterChosenAndPresent)
            defaults().setString(QVKIVOTagwrightPrinter, QVPrinterTypeKey);
        // labelPrinterAvailable answers true only when the row also chose the label printer.
        printerPresent = c.labelPrinterChosenAndPresent;
        // Set before every launch; every row expects the zone chart cache gone afterwards.
        defaults().setString(QStringLiteral("old chart"), QVZoneChartCacheKey);
        ASSERT_TRUE(launch());
        const std::string name = c.lastRun.value_or(QStringLiteral("none")).toStdString();
        EXPECT_EQ(defaults().boolForKey(QVUseKIVOForEnvelopesKey), c.useKIVOForEnvelopes) << name;
        EXPECT_EQ(defaults().objectForKey(TessaroSheetTypeDefaultsKey).isValid(), c.tessaroSheetType) << name;
        if (c.tessaroSheetType) {
            EXPECT_EQ(defaults().integerForKey(TessaroSheetTypeDefaultsKey), 1);
        }
        EXPECT_FALSE(defaults().objectForKey(QVZoneChartCacheKey).isValid());
    }
}

TEST_F(Launch, AnnouncementForBuildsUpTo364OnTheNextPass)
{
    struct Case {
        std::optional<QString> lastRun;
        bool stampsEdition;
        bool shows;
    };
    // The announcement appears only for a stored build of 364 outside the stamps edition; 365, no
    // stored build or the stamps edition show nothing.
    const Case cases[] = {
        {QStringLiteral("364"), false, true},
        {QStringLiteral("365"), false, false},
        {std::nullopt, false, false},
        {QStringLiteral("364"), true, false},
    };
    for (const Case &c : cases) {
        SetUp();
        calls.clear();
        if (c.lastRun)
            defaults().setString(*c.lastRun, QVLastRunKey);
        defaults().setBool(c.stampsEdition, QVKivoStampsVersionDefaultsKey);
        auto delegate = controller();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        const QString shown = QStringLiteral("showAnnouncement https://feed.example.test/announcement.html");
        EXPECT_FALSE(calls.contains(shown)); // not during the launch itself
        // The announcement is scheduled rather than shown during the launch, so one scheduler pass
        // is needed before it appears.
        scheduler->advance(0);
        EXPECT_EQ(calls.contains(shown), c.shows) << c.lastRun.value_or(QStringLiteral("none")).toStdString();
    }
    // A delegate that has ended shows nothing any more.
    SetUp();
    calls.clear();
    defaults().setString(QStringLiteral("364"), QVLastRunKey);
    // launch() destroys its controller on return, so the pass below runs after the controller has
    // ended.
    ASSERT_TRUE(launch());
    scheduler->advance(0);
    EXPECT_FALSE(calls.filter(QStringLiteral("showAnnouncement")).size());
}

TEST_F(Launch, LargeLogWarningAbove2500Pieces)
{
    struct Case {
        qint64 pieces;
        bool noWarningSet;
        int answer;
        bool warns;
        bool archives;
    };
    // 2500 pieces is not above the limit; 2501 warns. Answer 1 is Archive Log and opens the log; 0
    // is Not Now. The no-warning setting silences even 9000 pieces.
    const Case cases[] = {
        {2500, false, 1, false, false},
        {2501, false, 0, true, false},
        {2501, false, 1, true, true},
        {9000, true, 1, false, false},
    };
    for (const Case &c : cases) {
        SetUp();
        dialogs->alerts.clear();
        calls.clear();
        logPieces = c.pieces;
        defaults().setBool(c.noWarningSet, QVNoLargeLogWarningKey);
        // The dialogs give this answer to the next alert that asks for one.
        dialogs->answers = {c.answer};
        ASSERT_TRUE(launch());
        ASSERT_EQ(dialogs->alerts.size(), c.warns ? 1 : 0) << c.pieces;
        if (c.warns) {
            EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Your mailing log exceeds 2500 entries."));
            ASSERT_EQ(dialogs->alerts[0].buttons.size(), 2);
            EXPECT_EQ(dialogs->alerts[0].buttons[0].title, QStringLiteral("Archive Log"));
            EXPECT_EQ(dialogs->alerts[0].buttons[0].answer, 1);
            EXPECT_EQ(dialogs->alerts[0].buttons[1].title, QStringLiteral("Not Now"));
            EXPECT_EQ(dialogs->alerts[0].buttons[1].answer, 0);
        }
        EXPECT_EQ(calls.contains(QStringLiteral("showMailingLogAndArchive")), c.archives);
    }
}

TEST_F(Launch, LabelFilesOlderThan90DaysAreDeletedAlsoInSubFolders)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The hook's clock is set to the same real time the files' ages are counted from.
    clock = now;
    const QDir support(supportDir());
    struct File {
        QString path;
        int ageDays;
        bool kept;
    };
    // Files in Labels, in its subfolders and in confs are deleted after 90 days: 89 days stays, 91
    // goes. Other is not a label folder and keeps a file 400 days old.
    const File files[] = {
        {QStringLiteral("Labels/9405500000000000000001.plist"), 89, true},
        {QStringLiteral("Labels/9405500000000000000002.plist"), 91, false},
        {QStringLiteral("Labels/2014/03/9405500000000000000003.plist"), 89, true},
        {QStringLiteral("Labels/2014/03/9405500000000000000004.plist"), 91, false},
        {QStringLiteral("confs/EC000000000US.pdf"), 91, false},
        {QStringLiteral("confs/EC000000001US.pdf"), 1, true},
        {QStringLiteral("Other/old.plist"), 400, true}, // not a label folder
    };
    for (const File &f : files) {
        const QString path = support.filePath(f.path);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("label");
        file.flush();
        // Only the modification time is set back by the file's age.
        ASSERT_TRUE(file.setFileTime(now.addDays(-f.ageDays), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(launch());
    for (const File &f : files)
        EXPECT_EQ(QFileInfo::exists(support.filePath(f.path)), f.kept) << f.path.toStdString();
}

TEST_F(Launch, ExceptionWhileLoadingTheMainWindowEndsWithFailureStatus)
{
    mainWindowThrows = true;
    ConsoleCapture console;
    EXPECT_FALSE(launch());
    EXPECT_EQ(terminateStatus, 1);
    EXPECT_EQ(calls.last(), QStringLiteral("terminate 1"));
    // The exception stops the launch before any step after loadMainWindow, such as
    // readFromDefaults.
    EXPECT_FALSE(calls.contains(QStringLiteral("readFromDefaults")));
    const QString text = console.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Exception raised:\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Reason: the main window's layout is missing"))) << text.toStdString();
}

TEST_F(Launch, LabelPrinterThatIsGoneFallsBackToPlainPaper)
{
    // The label printer is stored but absent, so the launch sets the plain-paper type instead.
    defaults().setString(QVKIVOTagwrightPrinter, QVPrinterTypeKey);
    printerPresent = false;
    ASSERT_TRUE(launch());
    EXPECT_TRUE(calls.contains(QStringLiteral("setPrinterType QVPlainPaperPrinter")));
}

TEST_F(Launch, StampsEditionTakesItsOwnRoad)
{
    defaults().setBool(true, QVKivoStampsVersionDefaultsKey);
    logPieces = 5000;
    auto c = controller();
    // Called before the launch proper, so its URL handler is the first recorded call.
    c->applicationWillFinishLaunching();
    ASSERT_TRUE(c->applicationDidFinishLaunching());
    EXPECT_EQ(calls.first(), QStringLiteral("installURLHandler"));
    EXPECT_TRUE(calls.contains(QStringLiteral("useStampsEditionMenu")));
    EXPECT_TRUE(calls.contains(QStringLiteral("showTessaro")));
    EXPECT_FALSE(calls.contains(QStringLiteral("becomeServicesProvider")));
    EXPECT_FALSE(calls.filter(QStringLiteral("setPrintingMode")).size());
    // 5000 pieces would warn in the standard edition; the stamps edition shows no large-log alert.
    EXPECT_TRUE(dialogs->alerts.isEmpty()); // no large-log warning
    EXPECT_EQ(panel.title, Bundle::bundleName());
    EXPECT_TRUE(c->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(Launch, FirstRunTakesTheEarlierSettingsAndFolder)
{
    // The earlier program's settings file, named by a setting.
    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The earlier program's settings file, named relative to the generic config folder by
    // QVEarlierPreferencesFileKey, is copied there from the test data.
    QDir().mkpath(QDir(configFolder).filePath(QStringLiteral("Earlier")));
    const QString earlierPath = QDir(configFolder).filePath(QStringLiteral("Earlier/Earlier.ini"));
    QFile::remove(earlierPath);
    QFile::copy(dataPath(QStringLiteral("earlier-settings.ini")), earlierPath);
    defaults().registerDefaults({{QVEarlierPreferencesFileKey, QStringLiteral("Earlier/Earlier.ini")}});
    // The earlier support folder beside ours, and ours empty.
    QDir parent(supportDir());
    ASSERT_TRUE(parent.cdUp());
    // The earlier support folder is "Quorvel", next to the support folder, holding a mailing log
    // that the first run must move across.
    const QString earlierFolder = parent.filePath(QStringLiteral("Quorvel"));
    QDir().mkpath(QDir(earlierFolder).filePath(QStringLiteral("Labels")));
    QFile log(QDir(earlierFolder).filePath(QStringLiteral("mailinglog.plist")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("log");
    log.close();

    ConsoleCapture console;
    ASSERT_TRUE(launch());
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("tolvaneUser")), QStringLiteral("1234567"));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("zebraDarkness")), 12);
    EXPECT_TRUE(QFileInfo::exists(QDir(supportDir()).filePath(QStringLiteral("mailinglog.plist"))));
    // The console confirms the move with a "moved files" line.
    EXPECT_TRUE(console.lines().contains(QStringLiteral("moved files")));
    QDir(earlierFolder).removeRecursively();

    // Not the first run: nothing is taken again.
    defaults().setString(QStringLiteral("7654321"), QStringLiteral("tolvaneUser"));
    ASSERT_TRUE(launch());
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("tolvaneUser")), QStringLiteral("7654321"));
}

TEST_F(Launch, QuitStoresTheBuildAndModeAndReleasesTheScales)
{
    auto c = controller();
    ASSERT_TRUE(c->applicationDidFinishLaunching());
    // The mode set after the launch, so the stored mode must come from the quit.
    c->setCurrentMode(QStringLiteral("QVTessaroPrintingMode"));
    calls.clear();
    c->applicationWillTerminate();
    EXPECT_EQ(defaults().stringForKey(QVLastRunKey), Bundle::bundleVersion());
    EXPECT_EQ(defaults().stringForKey(QVPrintingModeKey), QStringLiteral("QVTessaroPrintingMode"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("releaseScales")});

    // A copy that quit before choosing a mode leaves the stored one alone.
    auto second = controller();
    // This controller never launched and chose no mode, so its quit leaves the stored Tessaro mode
    // as it was.
    second->applicationWillTerminate();
    EXPECT_EQ(defaults().stringForKey(QVPrintingModeKey), QStringLiteral("QVTessaroPrintingMode"));
}

TEST(SupportFiles, SupportFolderFileWinsOverTheBundleResource)
{
    // A file of that name in the support folder takes the place of the bundled resource while it
    // exists.
    const QString local = QDir(supportDir()).filePath(QStringLiteral("country-aliases.txt"));
    QFile::remove(local);
    const QString bundled = QVXController::pathForSupportFileWithName(QStringLiteral("country-aliases.txt"));
    EXPECT_EQ(bundled, Bundle::pathForResource(QStringLiteral("country-aliases"), QStringLiteral("txt")));
    EXPECT_FALSE(bundled.isEmpty());
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(QVXController::pathForSupportFileWithName(QStringLiteral("country-aliases.txt")), local);
    QFile::remove(local);
    // A missing name and a name leading out of the support folder both resolve to an empty path.
    EXPECT_EQ(QVXController::pathForSupportFileWithName(QStringLiteral("no-such-file.dat")), QString());
    EXPECT_EQ(QVXController::pathForSupportFileWithName(QStringLiteral("../config")), QString());
    EXPECT_EQ(QVXController::labelArchiveFolder(), QDir(supportDir()).filePath(QStringLiteral("Labels")));
    // The label archive folder is the support folder's Labels folder, and it exists once asked
    // for.
    EXPECT_TRUE(QFileInfo(QVXController::labelArchiveFolder()).isDir());
}

TEST(NewLineJoinedValueTransformer, JoinsWithNewLines)
{
    QVNewLineJoinedValueTransformer transformer;
    // Items are joined with "\n", the number 3 as "3"; an empty list gives an empty string.
    EXPECT_EQ(transformer.transformedValue(QVariantList{QStringLiteral("a"), QStringLiteral("b"), 3}).toString(),
              QStringLiteral("a\nb\n3"));
    EXPECT_EQ(transformer.transformedValue(QVariantList{}).toString(), QString());
    EXPECT_FALSE(QVNewLineJoinedValueTransformer::allowsReverseTransformation());
    EXPECT_EQ(QVNewLineJoinedValueTransformer::name(), QStringLiteral("NewLineJoinedValueTransformer"));
}
