/*
 * Turns the command line of a start into one remote request, hands that request to a copy of the
 * program that is already running, and adapts a table of hooks into the URL-handler host.
 * requestFromArguments returns the first argument that makes a request. forwardToRunningCopy sends
 * once if the socket file exists. handOverToRunningCopy keeps sending while the lock is held until
 * the request is taken, refused, or the timeout runs out. QVURLHandlerHookHost passes each call to
 * its hook and logs most of those left unset.
 */
#include "app/shell/QVDesktopRequests.h"

#include "platform/SingleInstance.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>

namespace {

const QString kServiceOption = QStringLiteral("--service=");
// The pause between two tries of handOverToRunningCopy while the running copy is busy or still
// starting.
constexpr unsigned long kHandOverPauseMilliseconds = 250;

// The program sets every hook before it handles a request; one left unset
// is a fault of the wiring, said in the log instead of crashing.
void notDone(const char *what) { qWarning().noquote() << "Not wired:" << what; }

} // namespace

std::optional<RemoteFrame> requestFromArguments(const QStringList &arguments,
                                                const std::function<QString()> &selectedText)
{
    // Arguments are looked at in order; the first one that yields a request wins and later ones
    // are ignored.
    for (const QString &argument : arguments) {
        if (argument.startsWith(kServiceOption)) {
            const QString service = argument.mid(kServiceOption.size());
            // An unknown service is skipped and the scan goes on, so "--service=foo" falls through
            // to the next argument.
            if (service != QLatin1String("newShipmentWithAddress") && service != QLatin1String("trackConfirmInBrowser"))
                continue;
            // With no selectedText function the argument is empty instead of a call.
            return RemoteFrame{service + QLatin1Char(':'), selectedText ? selectedText() : QString()};
        }
        // Other options such as "-platform" are skipped; their value word still reaches the checks
        // below and counts as a file only if one exists by that name.
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(argument);
        // The scheme is compared without case, so "TOLVANE:x" matches too; the argument is passed
        // on as typed, not as the parsed URL.
        if (url.scheme().compare(QLatin1String("tolvane"), Qt::CaseInsensitive) == 0)
            return RemoteFrame{QStringLiteral("openURL:"), argument};
        // A "file:" URL gives its local path, anything else the argument itself.
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        // A plain word is a file only when there is such a file (the
        // toolkit's own options carry words, as "-platform offscreen").
        if (url.isLocalFile() || (url.scheme().isEmpty() && QFileInfo::exists(path)))
            return RemoteFrame{QStringLiteral("openFile:"), QFileInfo(path).absoluteFilePath()};
    }
    return std::nullopt;
}

QString selectedDesktopText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QString();
    // Only desktops that support a primary selection have one; an empty selection falls back to
    // the clipboard.
    if (clipboard->supportsSelection()) {
        const QString selection = clipboard->text(QClipboard::Selection);
        if (!selection.isEmpty())
            return selection;
    }
    return clipboard->text(QClipboard::Clipboard);
}

std::optional<RemoteFrame> forwardToRunningCopy(const RemoteFrame &request, const QString &instanceName,
                                                int timeoutMilliseconds)
{
    // Unlike handOverToRunningCopy, this only checks that the socket file exists and sends one
    // time, with no check of the lock and no retry.
    const QString path = SingleInstance(instanceName).socketPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return sendRemoteRequest(path, request, timeoutMilliseconds);
}

HandOver handOverToRunningCopy(const RemoteFrame &request, const QString &instanceName, int timeoutMilliseconds)
{
    const QString path = SingleInstance(instanceName).socketPath();
    QElapsedTimer clock;
    clock.start();
    QString reason;
    for (;;) {
        // The lock is checked on each pass, so a copy that quits while this one waits ends the
        // loop as NoRunningCopy.
        if (path.isEmpty() || !SingleInstance::isRunning(instanceName))
            return {HandOver::Status::NoRunningCopy, QString()};
        // Each send may use only the time left. With a timeout of 60000 and 59900 ms gone, the
        // send gets at most 100 ms; at 60000 the loop stops.
        const qint64 left = timeoutMilliseconds - clock.elapsed();
        if (left <= 0)
            break;
        bool connected = false;
        const std::optional<RemoteFrame> answer = sendRemoteRequest(path, request, int(left), &reason, &connected);
        if (answer && answer->method == RemoteAnswerOK)
            return {HandOver::Status::HandedOver, QString()};
        // An "OK" answer is handed over. Any other answer except the not-ready text is a refusal,
        // with its argument as the message. No answer after a connection is a failure with the
        // send's reason. No connection, or not-ready, sleeps and tries again.
        const bool notReady = answer && answer->argument == RemoteAnswerNotReadyText;
        if (answer && !notReady)
            return {HandOver::Status::NotHandedOver, answer->argument};
        if (!answer && connected)
            return {HandOver::Status::NotHandedOver, reason};
        if (notReady)
            reason = answer->argument;
        // Busy (its backlog is full) or still starting: again in a moment.
        QThread::msleep(kHandOverPauseMilliseconds);
    }
    // The last not-ready text or send reason becomes the message; the fixed text is used only when
    // none was ever given.
    return {HandOver::Status::NotHandedOver,
            reason.isEmpty() ? QStringLiteral("The running copy did not answer in time.") : reason};
}

// An unset hook answers false, with nothing logged.
bool QVURLHandlerHookHost::hasMainWindow() { return hooks.hasMainWindow && hooks.hasMainWindow(); }

void QVURLHandlerHookHost::checkForUpdates()
{
    hooks.checkForUpdates ? hooks.checkForUpdates() : notDone("the update check");
}

void QVURLHandlerHookHost::newPackageWithAddressString(const QString &address, const QString &email)
{
    hooks.newPackageWithAddressString ? hooks.newPackageWithAddressString(address, email)
                                      : notDone("a new shipment from a URL");
}

void QVURLHandlerHookHost::setCurrentShipmentProperty(const QVariant &value, const QString &key)
{
    hooks.setCurrentShipmentProperty ? hooks.setCurrentShipmentProperty(value, key)
                                     : notDone("a shipment value from a URL");
}

void QVURLHandlerHookHost::setPendingCallbackURL(const std::optional<QUrl> &url)
{
    hooks.setPendingCallbackURL ? hooks.setPendingCallbackURL(url) : notDone("the pending callback URL");
}

void QVURLHandlerHookHost::highlightRow(quint32 row)
{
    hooks.highlightRow ? hooks.highlightRow(row) : notDone("highlighting a mailing-log row");
}

// Unlike most operations here, an unset showMainWindow or activateApplication is skipped without a
// log line.
void QVURLHandlerHookHost::showMainWindow()
{
    if (hooks.showMainWindow)
        hooks.showMainWindow();
}

bool QVURLHandlerHookHost::processVCardFile(const QString &path)
{
    if (hooks.processVCardFile)
        return hooks.processVCardFile(path);
    // Falls back to false so the caller sees the file as not processed.
    notDone("a new shipment from a vCard file");
    return false;
}

bool QVURLHandlerHookHost::openURLInBrowser(const QUrl &url)
{
    if (hooks.openURLInBrowser)
        return hooks.openURLInBrowser(url);
    notDone("opening a page");
    return false;
}

void QVURLHandlerHookHost::activateApplication()
{
    if (hooks.activateApplication)
        hooks.activateApplication();
}
