#include "app/shell/QVXController.h"

#include "devices/QVUSBScale.h"
#include "platform/Bundle.h"
#include "platform/ConsoleLines.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/LockHolder.h"
#include "platform/MainThreadWaits.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "platform/RemoteRequests.h"
#include "platform/RequestQueue.h"
#include "platform/SingleInstance.h"
#include "platform/SystemVersion.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStatus.h"
#include "printing/setup/QVPrinterTypes.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroDefaultsKeys.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <typeinfo>

namespace {

constexpr const char *kClassName = "QVXController";
// Label files are kept this long (90 days).
constexpr qint64 kLabelFileLifetimeSeconds = 7776000;
constexpr double kAccountRefreshInterval = 1800.0;
constexpr qint64 kLargeLogPieces = 2500;
constexpr qint64 kAnnouncementLastBuild = 364;
constexpr uint32_t kOldestQuietSystem = 0x100600;

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

void writeConsole(const QString &text) { qWarning().noquote() << text; }

// Copies a folder with everything in it; false at the first failure.
bool copyFolder(const QString &from, const QString &to, const QString &leftOut = QString())
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isSymLink() || entry.fileName() == leftOut)
            continue;
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Whether the support folder holds nothing but the data's lock file (which
// this copy holds).
bool isEmptySupportFolder(const QString &path)
{
    const QStringList entries =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return entries.isEmpty() || entries == QStringList{SingleInstance::dataLockFileName()};
}

// The status of a copy that did not run because another one runs or its
// data cannot be locked.
constexpr int kNotRunStatus = 1;

// Where the copy that holds the data runs, as the refusal says it.
QString runningWhere(const SingleInstance &instance)
{
    return instance.dataHolderPlace().isEmpty() ? QStringLiteral("in another session or on another computer")
                                                : instance.dataHolderPlace();
}

// Why a copy that could not claim the single-instance name does not run.
// A folder's path stands on a line of its own, shown whole.
Alert launchRefusal(const SingleInstance &instance, SingleInstance::Result claim)
{
    Alert alert;
    QString folder;
    switch (claim) {
    case SingleInstance::Result::RunningOnData:
        // A copy of another session (another runtime folder: a desktop and
        // an ssh or su session, or another computer sharing the home
        // folder) runs on this data: this copy must not write its log or
        // journal.
        folder = QDir::toNativeSeparators(SingleInstance::dataFolder());
        // Its lock file names where it runs, when it does.
        alert = alertWithText(QStringLiteral("Already running."),
                              QStringLiteral("Tolvane for Mac is already running on this data, %1:\n\n%2\n\nYou may "
                                             "only run one copy at a time on it: quit the other copy first.")
                                  .arg(runningWhere(instance), folder));
        break;
    case SingleInstance::Result::Failed:
        folder = QDir::toNativeSeparators(instance.failedDataFolder());
        if (folder.isEmpty()) {
            alert = alertWithText(QStringLiteral("Tolvane for Mac cannot run."), instance.errorString());
            break;
        }
        // Without the lock nothing keeps a second copy off the data.
        alert = alertWithText(QStringLiteral("Tolvane for Mac cannot run on this data."),
                              QStringLiteral("%1:\n\n%2\n\nThe lock on this folder keeps a second copy of Tolvane "
                                             "for Mac off the same data; without it, this copy does not run. To "
                                             "run on other data, start Tolvane for Mac with TOLVANE_SUPPORT_DIR "
                                             "set to another folder.")
                                  .arg(instance.errorString(), folder));
        break;
    default:
        alert = alertWithText(QStringLiteral("Already running."),
                              QStringLiteral("You are already running an Tolvane for Mac application. You may only "
                                             "run one copy at a time on this computer."));
        break;
    }
    if (!folder.isEmpty())
        alert.wholeLines = {folder};
    return alert;
}

// What the progress panel says while the start's claim watches a silent
// holder of the data's lock file: on whom it waits, and for how long at most.
QString silentHolderWatchText(const SilentHolderWatch &watch)
{
    const int seconds = std::max(1, (watch.watchMs + 999) / 1000);
    return QStringLiteral("The copy of Tolvane %1 that holds this data has not written its lock file for a while. "
                          "%2 waits up to %3 %4 to see whether that copy still runs%5")
        .arg(watch.holderPlace, Bundle::bundleName(), QString::number(seconds),
             seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"), QString(QChar(0x2026)));
}

// What a copy whose data folder was moved, removed or replaced, or taken by
// a copy on another computer, says before it ends: the folder named once, on
// a line of its own; what happened, once; what was written since or where
// what was paid stays; and what the user does now.
Alert dataFolderLostAlert(const QString &path)
{
    const QString folder = QDir::toNativeSeparators(path);
    Alert alert;
    if (dataFolderTakenByAnotherCopy()) {
        const QString place =
            dataFolderTakerPlace().isEmpty() ? QStringLiteral("on another computer") : dataFolderTakerPlace();
        alert = alertWithText(QStringLiteral("A copy of Tolvane %1 took the data folder.").arg(place),
                              QStringLiteral("Tolvane for Mac locked its data folder when it started:\n\n%1\n\nThat "
                                             "copy, sharing the folder, took its lock file while this copy ran, so "
                                             "nothing more is charged here. %2")
                                  .arg(folder, dataFolderLostAdvice()));
    } else {
        alert = alertWithText(QStringLiteral("The data folder was moved or replaced while Tolvane ran."),
                              QStringLiteral("Tolvane for Mac locked its data folder when it started:\n\n%1\n\nThe "
                                             "folder at that path is no longer that folder: it was moved, removed or "
                                             "replaced (a backup or sync tool may have restored a copy over it), so "
                                             "nothing more is charged. %2")
                                  .arg(folder, dataFolderLostAdvice()));
    }
    alert.wholeLines = {folder};
    return alert;
}

} // namespace

QVariant QVNewLineJoinedValueTransformer::transformedValue(const QVariant &value) const
{
    QStringList texts;
    for (const QVariant &member : value.toList())
        texts.append(member.toString());
    return texts.join(QLatin1Char('\n'));
}

QVXController::QVXController(QVXControllerHooks hooks, std::shared_ptr<Scheduler> scheduler, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_scheduler(std::move(scheduler)),
      m_instanceName(QVSingleInstanceName), m_remoteRequests(std::make_unique<RemoteRequestServer>())
{
    // Automation is off at the start.
    setAutomation(false);
}

QVXController::~QVXController() = default;

std::function<void()> QVXController::guarded(std::function<void()> call)
{
    return [alive = QPointer<QVXController>(this), call = std::move(call)] {
        if (alive)
            call();
    };
}

void QVXController::initializeClass()
{
    static const bool done = [] {
        QString error;
        if (!defaults().registerBundleDefaults(&error))
            writeConsole(error);
        return true;
    }();
    (void)done;
}

// ---- Support folders --------------------------------------------------------

QString QVXController::appSupportFolderPath()
{
    // The first successful path is kept for the life of the process, except
    // that tests move the folder with TOLVANE_SUPPORT_DIR.
    const QString path = applicationSupportDirectory();
    if (path.isEmpty())
        writeConsole(QStringLiteral("error creating app support directory: %1")
                         .arg(QStringLiteral("the folder could not be created")));
    return path;
}

QString QVXController::labelArchiveFolder()
{
    const QString support = appSupportFolderPath();
    if (support.isEmpty())
        return QString();
    const QString folder = QDir(support).filePath(QStringLiteral("Labels"));
    QDir().mkpath(folder);
    return folder;
}

QString QVXController::pathForSupportFileWithName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return QString();
    const QString support = appSupportFolderPath();
    if (!support.isEmpty()) {
        const QString path = QDir(support).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();
    const QString resource = Bundle::pathForResource(base, extension);
    if (!resource.isEmpty())
        return resource;
    return QString();
}

void QVXController::purgeOldLabelFiles(const QDateTime &now)
{
    const QString support = appSupportFolderPath();
    if (support.isEmpty())
        return;
    const QDateTime limit = now.addSecs(-kLabelFileLifetimeSeconds);
    QStringList doomed;
    for (const QString &folder :
         {QDir(support).filePath(QStringLiteral("Labels")), QDir(support).filePath(QStringLiteral("confs"))}) {
        if (!QFileInfo(folder).isDir())
            continue;
        QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            walk.next();
            const QFileInfo file = walk.fileInfo();
            if (file.lastModified() < limit)
                doomed.append(file.filePath());
        }
    }
    for (const QString &path : doomed)
        QFile::remove(path); // a failure is ignored
}

// ---- Life cycle -------------------------------------------------------------

bool QVXController::isStampsEdition() const { return defaults().boolForKey(QVKivoStampsVersionDefaultsKey); }

bool QVXController::applicationShouldTerminateAfterLastWindowClosed() const { return isStampsEdition(); }

bool QVXController::isRunningOnReadOnlyVolume() const
{
    if (m_hooks.isRunningOnReadOnlyVolume)
        return m_hooks.isRunningOnReadOnlyVolume();
    return isPathOnReadOnlyVolume(QCoreApplication::applicationDirPath());
}

QDateTime QVXController::now() const { return m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime(); }

void QVXController::refreshAccountInfo()
{
    // The timer fires while the event loop turns, also inside a wait (a
    // print waiting for its reply, an alert): the refresh's own request waits
    // for that wait's end instead of starting inside it, and a timer that
    // fires again meanwhile adds nothing.
    if (m_refreshDeferred)
        return;
    m_refreshDeferred = true;
    auto refresh = guarded([this] {
        m_refreshDeferred = false;
        if (m_hooks.refreshAccountInformation)
            m_hooks.refreshAccountInformation();
    });
    if (m_hooks.afterCurrentWait)
        m_hooks.afterCurrentWait(std::move(refresh));
    else
        ::afterCurrentWait(std::move(refresh));
}

void QVXController::applicationWillFinishLaunching()
{
    if (m_hooks.installURLHandler)
        m_hooks.installURLHandler();
    if (isStampsEdition() && m_hooks.useStampsEditionMenu)
        m_hooks.useStampsEditionMenu();
}

void QVXController::quitWithAlert(Alert alert, int status)
{
    alert.buttons = {{QStringLiteral("Quit"), 1}};
    alert.cancelAnswer = 1;
    runAlert(alert);
    if (m_hooks.terminate)
        m_hooks.terminate(status);
}

void QVXController::quitWithAlert(const QString &message, const QString &informative)
{
    quitWithAlert(alertWithText(message, informative));
}

void QVXController::firstRunMigration()
{
    const QString earlierName = defaults().stringForKey(QVEarlierPreferencesFileKey);
    if (!earlierName.isEmpty()) {
        const QString path = QDir::isAbsolutePath(earlierName)
            ? earlierName
            : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(earlierName);
        if (QFileInfo(path).isFile() &&
            QFileInfo(path).absoluteFilePath() != QFileInfo(defaults().filePath()).absoluteFilePath()) {
            UserDefaults earlier(path);
            const QStringList keys = earlier.storedKeys();
            if (!keys.isEmpty()) {
                for (const QString &key : keys)
                    defaults().setObject(earlier.objectForKey(key), key);
                defaults().synchronize();
                earlier.synchronize();
            }
        }
    }
    const QString support = appSupportFolderPath();
    if (support.isEmpty())
        return;
    const QDir supportDir(support);
    QDir parent = supportDir;
    if (!parent.cdUp())
        return;
    const QString earlierFolder = parent.filePath(QStringLiteral("Quorvel"));
    // This copy's data lock is on the folder itself and on the lock file in
    // it (SingleInstance.h): they stay, so that the lock keeps guarding it,
    // and the earlier files are copied into it.
    if (QFileInfo(earlierFolder).isDir() && isEmptySupportFolder(support)) {
        if (copyFolder(earlierFolder, support, SingleInstance::dataLockFileName()))
            writeConsole(QStringLiteral("moved files"));
    }
}

void QVXController::upgradeSettings()
{
    const bool hasLastRun = defaults().objectForKey(QVLastRunKey).isValid();
    const qint64 lastRun = defaults().integerForKey(QVLastRunKey);
    if ((!hasLastRun || lastRun <= 75) && defaults().stringForKey(QVPrinterTypeKey) == QVKIVOTagwrightPrinter &&
        m_hooks.labelPrinterAvailable && m_hooks.labelPrinterAvailable())
        defaults().setBool(true, QVUseKIVOForEnvelopesKey);
    if (lastRun <= 190)
        defaults().setInteger(1, TessaroSheetTypeDefaultsKey);
    defaults().removeObjectForKey(QVZoneChartCacheKey);
}

bool QVXController::loadMainWindowGuarded()
{
    try {
        if (m_hooks.loadMainWindow)
            m_hooks.loadMainWindow();
        return true;
    } catch (const std::exception &exception) {
        writeConsoleLines({QStringLiteral("Exception raised:"), QString::fromLatin1(typeid(exception).name()),
                           QStringLiteral("Reason: %1").arg(QString::fromLocal8Bit(exception.what())),
                           QStringLiteral("User Info: (null)")});
    } catch (...) {
        writeConsoleLines({QStringLiteral("Exception raised:"), QStringLiteral("unknown"),
                           QStringLiteral("Reason: (null)"), QStringLiteral("User Info: (null)")});
    }
    // The program cannot work without its main window: it ends with a
    // failure status.
    if (m_hooks.terminate)
        m_hooks.terminate(1);
    return false;
}

void QVXController::warnOfLargeLog()
{
    if (isStampsEdition() || defaults().boolForKey(QVNoLargeLogWarningKey) || !m_hooks.mailingLogCount)
        return;
    if (m_hooks.mailingLogCount() <= kLargeLogPieces)
        return;
    Alert alert = alertWithText(
        QStringLiteral("Your mailing log exceeds 2500 entries."),
        QStringLiteral(
            "You may notice a slowdown in printing due to the large size of your mailing log. Choose Archive "
            "Log to move some of your older transactions to a file. This file can later be restored if you "
            "need to access the items."));
    alert.buttons = {{QStringLiteral("Archive Log"), 1}, {QStringLiteral("Not Now"), 0}};
    alert.cancelAnswer = 0;
    if (runAlert(alert) == 1 && m_hooks.showMailingLogAndArchive)
        m_hooks.showMailingLogAndArchive();
}

bool QVXController::applicationDidFinishLaunching()
{
    auto call = [](const std::function<void()> &hook) {
        if (hook)
            hook();
    };

    // 1. One running copy.
    m_instance = std::make_unique<SingleInstance>(m_instanceName);
    // The claim watches a lock file whose holder has been silent for some
    // seconds (LockHolder.h) before anything else of the start shows: the
    // progress panel says on whom it waits and for how long, painted on the
    // screen first (the claim holds the main thread).
    setSilentHolderWatchShower([this](const SilentHolderWatch &watch) -> std::function<void()> {
        setProgressTextString(silentHolderWatchText(watch));
        if (m_progressPanel)
            m_progressPanel->paintOnScreen();
        return [this] { hideProgressPanel(); };
    });
    const SingleInstance::Result claim = m_instance->claim();
    setSilentHolderWatchShower(nullptr);
    if (claim != SingleInstance::Result::Listening) {
        // This copy does not run: it says why and ends with a status that
        // says so.
        const Alert refusal = launchRefusal(*m_instance, claim);
        if (claim == SingleInstance::Result::Failed)
            writeConsole(m_instance->failedDataFolder().isEmpty()
                             ? m_instance->errorString()
                             : m_instance->errorString() + QStringLiteral(": ") + m_instance->failedDataFolder());
        else if (claim == SingleInstance::Result::RunningOnData)
            // Said here, once the claim found the data held: a copy that
            // saw it held before its claim may still have won it.
            writeConsole(QStringLiteral("Tolvane for Mac is already running on this data, %1: %2")
                             .arg(runningWhere(*m_instance), SingleInstance::dataFolder()));
        m_instance.reset();
        quitWithAlert(refusal, kNotRunStatus);
        return false;
    }
    m_instance->setConnectionHandler([this](LocalSocketConnection *socket) { m_remoteRequests->serve(socket); });
    // The folder locked is the data this copy writes: should it be moved,
    // removed or replaced while the copy runs, the first charge or write
    // that notices it (DataFolder.h) has this copy end as one that cannot
    // lock its data does, after telling the user. Nothing is charged or
    // written from then on, so the road that noticed ends first (its caller
    // is answered with the reason; a wait under way drops the user's input,
    // so the alert is never shown inside it), and the alert follows.
    setDataFolderLostHandler([alive = QPointer<QVXController>(this)](const QString &folder) {
        // Callers waiting their turn, and any that come while the alert
        // shows, are answered why at once instead of waiting behind it; a
        // loss the look at the lock file noticed inside a wait is answered
        // once the wait is over, as other work that arrives during one.
        if (mainThreadIsWaiting())
            afterCurrentWait([] { RequestQueue::shared().refuseAll(dataFolderLostText()); });
        else
            RequestQueue::shared().refuseAll(dataFolderLostText());
        afterCurrentWait([alive, folder] {
            if (!alive)
                return;
            // Said on the console too, with what was logged since the loss
            // and where.
            writeConsole(dataFolderLostText());
            alive->quitWithAlert(dataFolderLostAlert(folder), kNotRunStatus);
        });
    });
    // The data's lock file (the lock another computer sharing the folder
    // sees) removed or replaced between writes is locked again within a few
    // seconds, so that a copy on another computer finds it held; one that
    // such a copy took first is told as above. During waits too (a reply, a
    // writer's turn): the look is an lstat, an open and a flock, and the
    // telling of a loss already waits until after the wait.
    auto *lockLook = new QTimer(this);
    lockLook->setInterval(dataLockFileLookIntervalMs());
    connect(lockLook, &QTimer::timeout, this, [] { dataLockFileIsHeld(); });
    lockLook->start();

    // 2. The clock.
    const QDateTime today = now();
    const int year = today.date().year();
    if (year <= 2013) {
        quitWithAlert(QStringLiteral("Your clock is set incorrectly"),
                      QStringLiteral("Tolvane is not able to launch because your system clock is set for the year %1. "
                                     "Please correct this and open Tolvane again.")
                          .arg(year));
        return false;
    }

    // 3. An old operating system.
    if (GetSystemVersionBCD() < kOldestQuietSystem)
        infoAlertForKey(QStringLiteral("lionWarning"), true);

    // 4. The program keeps no URL cache of its own.

    // 5. The rate engine.
    const QString date = today.date().toString(QStringLiteral("MM/dd/yyyy"));
    const int32_t engine = m_hooks.initializeRateEngine ? m_hooks.initializeRateEngine(QString(), date) : 0;
    if (engine != 0) {
        writeConsole(QStringLiteral("%1: couldn't load ratedll : %2").arg(QLatin1String(kClassName)).arg(engine));
        endAtStart();
        return false;
    }

    // 6. The country files.
    const QString countryPath = pathForSupportFileWithName(QStringLiteral("country2013.dat"));
    if (!m_hooks.loadCountryFile || !m_hooks.loadCountryFile(countryPath)) {
        writeConsole(QStringLiteral("%1: couldn't load the %2 file").arg(QLatin1String(kClassName), countryPath));
        endAtStart();
        return false;
    }
    const QString aliasPath = pathForSupportFileWithName(QStringLiteral("country-aliases.txt"));
    if (!m_hooks.loadCountryAliasFile || !m_hooks.loadCountryAliasFile(aliasPath))
        writeConsole(QStringLiteral("%1: couldn't load the %2 file").arg(QLatin1String(kClassName), aliasPath));

    // 7. The network.
    const QString host = m_hooks.addressCorrectionHost ? m_hooks.addressCorrectionHost() : QString();
    if (!m_hooks.isHostReachable || !m_hooks.isHostReachable(host)) {
        quitWithAlert(QStringLiteral("Internet Connection Required"),
                      QStringLiteral("You must be connected to the Internet for this functionality to be available. "
                                     "Please connect to the Internet and try again."));
        return false;
    }

    // 8. A read-only volume.
    if (isRunningOnReadOnlyVolume()) {
        const QString name = Bundle::bundleName();
        runAlert(alertWithText(QStringLiteral("%1 can't be run from a read-only volume like a disk image or an optical "
                                              "drive. Move %1 to your Applications folder, relaunch it from there, and "
                                              "try again.")
                                   .arg(name),
                               QString()));
        if (m_hooks.terminate)
            m_hooks.terminate(0);
        return false;
    }

    // 9. The updater.
    call(m_hooks.setUpUpdater);

    // 10.-11. The progress panel.
    if (isStampsEdition() && m_progressPanel)
        m_progressPanel->setTitle(Bundle::bundleName());
    setProgressTextString(QStringLiteral("Initializing") + QChar(0x2026));

    // 12. First run.
    const bool firstRun = defaults().boolForKey(QVFirstRunKey);
    if (firstRun)
        firstRunMigration();

    // 13. Upgrades.
    upgradeSettings();

    // 14.-16. Clients, account information, zone charts, the refresh timer.
    call(m_hooks.createSharedClients);
    call(m_hooks.createAccountPanels);
    // A stop asked for during the sign-in (its request, its panel, the
    // secret store's prompt) ends the launch here: no further request, no
    // main window.
    if (programExitRequested())
        return false;
    call(m_hooks.refreshAccountInformation);
    call(m_hooks.checkForZoneUpdate);
    if (m_scheduler)
        m_scheduler->callEvery(kAccountRefreshInterval, guarded([this] { refreshAccountInfo(); }));

    // 17. The main window.
    if (!loadMainWindowGuarded())
        return false;

    // 18. A label printer that is gone.
    if (defaults().stringForKey(QVPrinterTypeKey) == QVKIVOTagwrightPrinter &&
        !(m_hooks.labelPrinterAvailable && m_hooks.labelPrinterAvailable()) && m_hooks.setPrinterType)
        m_hooks.setPrinterType(QVPlainPaperPrinter);

    // 19.-20. Old label files; the renamed folder.
    purgeOldLabelFiles(now());
    const QString support = appSupportFolderPath();
    if (!support.isEmpty()) {
        const QString older = QDir(support).filePath(QStringLiteral("Vorquil"));
        if (QFileInfo(older).isDir())
            QDir(support).rename(QStringLiteral("Vorquil"), QStringLiteral("Pellmark"));
    }

    // 21.-24.
    if (!isStampsEdition())
        call(m_hooks.becomeServicesProvider);
    call(m_hooks.vendRootObject);
    hideProgressPanel();
    call(m_hooks.readFromDefaults);

    // 25.-26.
    if (firstRun || defaults().stringForKey(QVMasterWindowOriginKey).isEmpty())
        call(m_hooks.centreMainWindow);
    defaults().setBool(false, QVFirstRunKey);

    // 27. The printing mode.
    if (isStampsEdition()) {
        call(m_hooks.showTessaro);
    } else {
        const QString mode = defaults().stringForKey(QVPrintingModeKey);
        m_currentMode = mode;
        if (m_hooks.setPrintingMode)
            m_hooks.setPrintingMode(mode);
        call(m_hooks.addJunkToWindowTitle);
    }

    // 28. A large mailing log.
    warnOfLargeLog();

    // 29. Scales.
    call(m_hooks.setUpScales);
    m_observers.push_back(
        NotificationCenter::defaultCenter().addObserver(QVUSBScaleWasAddedNotification, [this](const Notification &) {
            if (m_hooks.scaleWasAdded)
                m_hooks.scaleWasAdded();
        }));
    m_observers.push_back(
        NotificationCenter::defaultCenter().addObserver(QVUSBScaleWasRemovedNotification, [this](const Notification &) {
            if (m_hooks.scaleWasRemoved)
                m_hooks.scaleWasRemoved();
        }));

    // 30. The announcement for those who come from an old build.
    const bool hasLastRun = defaults().objectForKey(QVLastRunKey).isValid();
    if (!isStampsEdition() && hasLastRun && defaults().integerForKey(QVLastRunKey) <= kAnnouncementLastBuild &&
        m_hooks.announcementURL && m_hooks.showAnnouncement && m_scheduler) {
        const QUrl url = m_hooks.announcementURL();
        m_scheduler->callAfter(0, guarded([this, url] { m_hooks.showAnnouncement(url); }));
    }
    return true;
}

void QVXController::endAtStart()
{
    // The end of such a start is no quit: `lastRun` and the printing mode
    // keep what the build before stored, so that the next start still
    // upgrades the settings and shows the announcement.
    m_endedAtStart = true;
    if (m_hooks.exitProcess)
        m_hooks.exitProcess(1);
}

void QVXController::applicationWillTerminate()
{
    if (m_endedAtStart)
        return;
    defaults().setString(Bundle::bundleVersion(), QVLastRunKey);
    // A copy that quits before it chose a mode (a second copy, a clock set
    // wrong) leaves the stored mode alone.
    if (!m_currentMode.isEmpty())
        defaults().setString(m_currentMode, QVPrintingModeKey);
    defaults().synchronize();
    if (m_hooks.releaseScales)
        m_hooks.releaseScales();
}
