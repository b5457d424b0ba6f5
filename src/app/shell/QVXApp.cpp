/*
 * Implements the application object. Every event delivery passes through a catch-all, so a thrown
 * exception is reported instead of escaping the event loop. The shared request queue is held back
 * while a modal window is open, and a stop closes pending alerts and drops waiting requests. The
 * scripting handlers read the edition default on every call. A file command first checks the
 * file's status and size, then does a bounded read whose bytes go to the automation services. The
 * track command flattens the USPS reply into lines of text.
 */
#include "app/shell/QVXApp.h"

#include "app/shell/QVXController.h"
#include "automation/QVGlimraAutomation.h"
#include "model/MailingLogServices.h"
#include "model/XMLDocument.h"
#include "platform/AutomationServices.h"
#include "platform/BoundedFileRead.h"
#include "platform/ConsoleLines.h"
#include "platform/ProgramExit.h"
#include "platform/RequestQueue.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"
#include "services/usps/QVUSPSCommandCenter.h"
#include "widgets/WidgetDialogs.h"

#include <QFileInfo>
#include <QUrl>
#include <QtDebug>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

bool isStampsEdition() { return UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey); }

QString demangled(const char *name)
{
    int status = 0;
    // __cxa_demangle returns malloc'd memory, so it is released with std::free; on failure status
    // is non-zero and the mangled name is returned unchanged.
    const std::unique_ptr<char, void (*)(void *)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                           std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

// A tracking value as text: a text itself, anything else described.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : qv_descriptionOfValue(value);
}

} // namespace

QVXApp::QVXApp(int &argc, char **argv) : QApplication(argc, argv)
{
    // No request from outside starts while a modal question or alert is
    // open: it waits until the window is closed.
    RequestQueue::shared().setBlockedCheck([] { return QApplication::activeModalWidget() != nullptr; });
    // At a stop the alerts that wait for a person close, and the requests
    // still waiting for their turn are told that they will not run.
    setProgramExitHook([] {
        tolvane::closeDialogsWaitingForAPerson();
        RequestQueue::shared().dropWaiting();
    });
}

bool QVXApp::notify(QObject *receiver, QEvent *event)
{
    // The lambda lets deliverReportingExceptions catch anything the base delivery throws; the
    // event is then answered false and the loop goes on.
    return deliverReportingExceptions([&] { return QApplication::notify(receiver, event); });
}

void QVXApp::reportException(const std::exception_ptr &exception)
{
    // The outer try keeps a failure while formatting or writing the report from leaving notify.
    try {
        QString name;
        // A non-standard exception has no what(), so its reason stays "(null)".
        QString reason = QStringLiteral("(null)");
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception &caught) {
            name = demangled(typeid(caught).name());
            reason = QString::fromUtf8(caught.what());
        } catch (...) {
            // Inside catch(...) this gives the type of the exception being handled, or null, which
            // falls back to a fixed name.
            const std::type_info *type = abi::__cxa_current_exception_type();
            name = type ? demangled(type->name()) : QStringLiteral("unknown exception");
        }
        // With the debug default off, a single warning line is written instead of the four console
        // lines.
        if (!UserDefaults::standardUserDefaults().boolForKey(QVDebugExceptionsKey)) {
            qWarning().noquote() << QStringLiteral("%1: %2").arg(name, reason);
            return;
        }
        writeConsoleLines({QStringLiteral("Exception raised:"), name, QStringLiteral("Reason: %1").arg(reason),
                           QStringLiteral("User Info: (null)")});
    } catch (...) {
        // Nothing raised while reporting goes further.
    }
}

bool QVXApp::deliverReportingExceptions(const std::function<bool()> &deliver)
{
    try {
        return deliver();
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

bool QVXApp::scriptingCommandsAvailable() { return !isStampsEdition(); }

QVXApp::ScriptDocument QVXApp::readScriptDocument(const QString &file)
{
    ScriptDocument document;
    document.given = file;
    // An empty standardized path leaves neither bytes nor tooLarge set, so the handler reports the
    // file as invalid using the text as given.
    document.path = QVGlimraAutomation::standardizedOutputPath(file);
    if (document.path.isEmpty())
        return document;
    // Asked of the file's status first: a file over the limit is never read
    // (nor a FIFO or a device opened, which would hold the program up).
    const QFileInfo info(document.path);
    if (!info.isFile() || !info.isReadable())
        return document;
    // The size is checked before any open, so an oversized file is refused without being read.
    if (info.size() > QVGlimraAutomation::kMaximumDocumentBytes) {
        document.tooLarge = true;
        return document;
    }
    // Opened without blocking and checked again on its descriptor; a file
    // that grew past the limit meanwhile is refused too.
    std::optional<QByteArray> bytes =
        readRegularFileStart(document.path, QVGlimraAutomation::kMaximumDocumentBytes + 1);
    // Reading one byte past the limit detects growth since the status check: with limit N, a
    // result of N+1 bytes means too large.
    if (bytes && bytes->size() > QVGlimraAutomation::kMaximumDocumentBytes) {
        document.tooLarge = true;
        return document;
    }
    document.bytes = std::move(bytes);
    return document;
}

std::optional<QString> QVXApp::handleProcessXMLFileScriptCommand(const ScriptDocument &document)
{
    if (isStampsEdition())
        return QVScriptingNotAvailable;
    // An oversized document yields no reply at all, unlike an unreadable one.
    if (document.tooLarge)
        return std::nullopt;
    if (!document.bytes)
        return QStringLiteral("Invalid file for reading: %1")
            .arg(document.path.isEmpty() ? document.given : document.path);
    return automationServices()->processXMLFileData(QUrl::fromLocalFile(document.path), *document.bytes);
}

QString QVXApp::handleCurrentBalanceCommand()
{
    // Before any valid status reply this pointer is null and the answer is "unknown".
    if (const std::shared_ptr<QVRHOResponse> status = QVRHOCommandCenter::commandCenter()->lastValidStatusResponse())
        return status->balanceStringWithDollarSign(false);
    return QStringLiteral("unknown");
}

QStringList QVXApp::handleTrackScriptCommand(const QString &trackingNumber)
{
    if (isStampsEdition())
        return {QVScriptingNotAvailable};
    const std::shared_ptr<QVUSPSCommandCenter> usps = QVUSPSCommandCenter::commandCenter();
    const std::optional<QVariantMap> response = usps->trackResponseForID(trackingNumber);
    QStringList result;
    QVariantMap info;
    // A top-level Error takes precedence over any tracking info in the same reply.
    if (response && response->contains(QStringLiteral("Error"))) {
        result << textOf(response->value(QStringLiteral("Error")).toMap().value(QStringLiteral("Description")));
    } else if (const QVariant found = response
                   ? response->value(QStringLiteral("TrackResponse")).toMap().value(QStringLiteral("TrackInfo"))
                   : QVariant();
               found.isValid()) {
        // A list of TrackInfo entries is reduced to its first; an empty list gives an empty map,
        // so neither summary nor error is found.
        info = found.typeId() == QMetaType::QVariantList ? found.toList().value(0).toMap() : found.toMap();
        const QVariant summary = info.value(QStringLiteral("TrackSummary"));
        if (summary.isValid()) {
            result << textOf(summary);
            const std::shared_ptr<QVMailingLogServices> log = sharedMailingLog();
            // The log is touched only for a number with a summary that the log knows; a failed
            // update is only warned about and leaves the answer unchanged.
            if (const std::optional<quint32> index = log->indexForPIC(trackingNumber)) {
                if (const std::optional<QString> error = log->trackShipmentAtIndex(*index))
                    qWarning().noquote() << *error;
            }
        } else if (info.contains(QStringLiteral("Error"))) {
            // USPS answers a number it does not know with an error inside
            // the number's tracking info.
            result << textOf(info.value(QStringLiteral("Error")).toMap().value(QStringLiteral("Description")));
        }
    } else if (const QString error = usps->lastErrorDescription(); !error.isEmpty()) {
        // With no usable reply and no client error, the result stays empty.
        result << error;
    }
    // info is still empty on the error paths, so details are added only for a found TrackInfo;
    // they may be a single value or a list.
    const QVariant details = info.value(QStringLiteral("TrackDetail"));
    if (details.typeId() == QMetaType::QVariantList) {
        for (const QVariant &detail : details.toList())
            result << textOf(detail);
    } else if (details.isValid()) {
        result << textOf(details);
    }
    return result;
}
