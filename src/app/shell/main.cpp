// Tolvane for Mac, the Linux desktop edition: entry point.
#include "app/shell/ApplicationWiring.h"
#include "app/shell/ProgramRegistration.h"
#include "app/shell/QVDesktopRequests.h"
#include "app/shell/QVMenus.h"
#include "app/shell/QVXApp.h"
#include "app/shell/QVXController.h"
#include "app/shell/StartupStyle.h"
#include "app/shell/StartupWarmUp.h"
#include "automation/AutomationRegistration.h"
#include "platform/ConsoleLines.h"
#include "platform/DurableFile.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/PrintSystem.h"
#include "platform/PrintSystemAnswer.h"
#include "mailinglog/QVMailingLog.h"
#include "platform/HeapRetention.h"
#include "platform/LocalSocketConnection.h"
#include "platform/SingleInstance.h"
#include "services/QVRHOCommandCenter.h"
#include "widgets/WebViewPlugin.h"

#include <QApplication>
#include <QTextStream>

namespace {

// How long the answers made before the end may take to reach their callers
// (a document's reply written just before a stop), in all.
constexpr int kAnswersOnTheirWayMilliseconds = 10000;

// Receipts still on their way to the postage server are waited for, up to
// the client's request time-out; the console says so, and says when any
// receipt of this run could not be delivered (each one's warning gave why).
void finishReceipts()
{
    const std::shared_ptr<QVRHOCommandCenter> client = QVRHOCommandCenter::commandCenter();
    const int running = client->runningReceipts();
    if (running > 0)
        QTextStream(stderr) << QStringLiteral("Waiting for %1 receipt(s) to reach the postage server…\n").arg(running)
                            << Qt::flush;
    if (!client->finishReceipts(client->requestTimeoutMilliseconds()))
        QTextStream(stderr) << QStringLiteral("%1 receipt(s) could not be delivered to the postage server.\n")
                                   .arg(client->undeliveredReceipts())
                            << Qt::flush;
}

// Why this copy may not run, one line; empty when it may: a copy runs in
// this session, or on this data from another one, or the data cannot be
// locked (SingleInstance.h). A lock of the data held now may be another
// copy's claim under way, which this copy's own claim may still win (on
// another computer, at the same instant): *heldOnData is set, and the line
// is said only by the claim once it found the data held
// (QVXController::applicationDidFinishLaunching).
QString launchRefusal(bool *heldOnData)
{
    *heldOnData = false;
    if (SingleInstance::isRunning(QVSingleInstanceName))
        return QStringLiteral("Tolvane for Mac is already running.");
    QString error;
    switch (SingleInstance::dataLock(&error)) {
    case SingleInstance::DataLock::Free:
        return QString();
    case SingleInstance::DataLock::Held:
        *heldOnData = true;
        return QStringLiteral("Tolvane for Mac is already running on this data, in another session or on another "
                              "computer.");
    case SingleInstance::DataLock::Unusable:
        break;
    }
    return QStringLiteral("Tolvane for Mac cannot run on this data. %1: %2. To run on other data, set "
                          "TOLVANE_SUPPORT_DIR to another folder.")
        .arg(error, consoleLineText(SingleInstance::dataFolder()));
}

} // namespace

int main(int argc, char **argv)
{
    // Each console message is one line whatever text from outside it holds.
    installConsoleMessageHandler();
    // Large blocks freed stay in the heap for the next print page, import
    // or document rather than being faulted in again each time.
    retainLargeBlocksInHeap();
    // The local time zone is read once: without TZ the C library reads
    // /etc/localtime again at every conversion of a local time.
    StartupWarmUp::fixLocalTimeZone();
    StartupWarmUp warmUp;
    // The rate engine's tables are built while the application object is
    // made, and are whole before anything else runs.
    warmUp.buildRateTables();
    QVXApp app(argc, argv);
    warmUp.waitForRateTables();
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tolvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
    QGuiApplication::setApplicationDisplayName(QVProductName);
    // Started with a URL, a file or a Services entry while a copy runs: the
    // running copy keeps it (and carries it out in its turn, after its
    // sign-in if that is still to come), and this one ends; with status 1
    // when the running copy did not take it.
    const std::optional<RemoteFrame> request = requestFromArguments(app.arguments().mid(1), selectedDesktopText);
    // What the launch makes ready beside its first steps. A launch that
    // signs in with the kept pass phrase sends its request before any panel
    // shows: from here on, the pass phrase is read from the secret store, and
    // the HTTP library and the request's cryptography are set up (the
    // sign-in waits for them); its first text, the progress panel's, is laid
    // out meanwhile, and the fonts are filled then. Any other launch shows a
    // panel first, whose text the fonts are made ready for, with the session
    // bus; so does a copy that finds another one running, for its alert. A
    // copy with something to hand over makes nothing ready until it goes on.
    bool signInComesFirst = false;
    const auto prepareLaunch = [&](bool signInMayCome) {
        // The choice reads the registered defaults.
        QVXController::initializeClass();
        signInComesFirst = signInMayCome && StartupWarmUp::signInRequestComesFirst();
        if (signInComesFirst) {
            // The credential's thread is made before the library loads, which
            // holds the dynamic loader's lock that making a thread takes.
            warmUp.readKeptCredential();
            warmUp.prepareSignInRequest();
        } else {
            warmUp.startFontsAndSessionBus();
        }
    };
    // A copy runs in this session, or on this data from another one, or the
    // data cannot be locked: this copy is to say why and end (in its alert,
    // with a status that says it did not run).
    bool heldOnData = false;
    const QString refusal = request ? QString() : launchRefusal(&heldOnData);
    if (!request)
        prepareLaunch(refusal.isEmpty());
    installStartupStyle();
    QTextStream(stdout) << "Tolvane for Mac " << QCoreApplication::applicationVersion() << "\n" << Qt::flush;

    if (request) {
        const HandOver handOver = handOverToRunningCopy(*request, QVSingleInstanceName);
        if (handOver.status == HandOver::Status::HandedOver)
            return 0;
        if (handOver.status == HandOver::Status::NotHandedOver) {
            QTextStream(stderr) << "Tolvane for Mac is already running and did not take the request: "
                                << consoleLineText(handOver.message) << "\n";
            return 1;
        }
        // No copy takes it: this one is to run, and carry it out.
        const QString refused = launchRefusal(&heldOnData);
        if (!refused.isEmpty() && !heldOnData)
            QTextStream(stderr) << refused << " The request was not carried out.\n" << Qt::flush;
        prepareLaunch(refused.isEmpty());
    } else if (!refusal.isEmpty() && !heldOnData) {
        // The launch says so in its alert too; the running copy is left as
        // it is.
        QTextStream(stderr) << refusal << "\n" << Qt::flush;
    }

    registerProgramServices(installWebViewPlugin);
    // The application delegate with the program's windows and menus.
    DesktopApplication application;
    // A launch that signs in first loads the print system once the main
    // window that follows is on the screen: the window shows its printer's
    // name blank until the print system has answered. The stamps edition's
    // window asks for its print settings as it is built: there it is loaded
    // beside the launch's first steps. (A launch that shows the sign-in panel
    // first loads it after the panel.)
    if (signInComesFirst) {
        if (StartupWarmUp::firstWindowAsksForPrintSettings()) {
            warmUp.preparePrintSystem({});
        } else {
            deferDefaultPrinterName();
            application.setAfterMainWindowShown(
                [&warmUp] { warmUp.preparePrintSystem([] { endDefaultPrinterNameDeferral(); }); });
        }
    }
    application.setBeforeFirstWindow([&warmUp] { warmUp.waitForFonts(); });
    if (request)
        application.setLaunchRequest(*request);
    application.start();
    const int status = app.exec();
    // The answers already made go out to their callers first (a document
    // stopped by the quit answers the packages it carried out): the socket
    // drains without the event loop, bounded in time.
    LocalSocketConnection::finishWritingAll(kAnswersOnTheirWayMilliseconds);
    // The program's threads end while the objects they may use are still
    // there: the warm-up's steps belong to the application object, and the
    // receipts ask the vendor headers of the label-server client that the
    // registrations made. Each wait is bounded: the receipts by their
    // requests' time-out, the log's reading by the file's size, the print
    // system's asks of the windows that list printers by about a second
    // (they are told to stop waiting). The web
    // requests still out (the fetches, whose replies the ended loop would
    // have delivered) are cancelled, each within about a second, and so
    // are the automation's callbacks, whose threads are joined. The
    // replaced files still held (a long log's previous file) are closed.
    // Then `application` goes before `app` (declared after it) and the
    // status of the loop is answered.
    warmUp.finish();
    finishPrintSystemAsks();
    finishAutomationServices();
    GTMHTTPFetcher::finishRunningFetches();
    finishReceipts();
    QVMailingLog::waitForSharedMailingLogReading();
    finishReleasingReplacedFiles();
    return status;
}
