#include "app/shell/QVScriptingBus.h"

#include "app/shell/QVXApp.h"
#include "platform/AutomationServices.h"
#include "platform/RequestQueue.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QtDebug>

namespace {

// Whether the session bus can carry the text (its strings hold no NUL).
bool isBusText(const QString &text) { return !text.contains(QChar(0)); }

} // namespace

QVScriptingBus::~QVScriptingBus()
{
    if (m_connection) {
        m_connection->unregisterService(QVScriptingBusService);
        m_connection->unregisterObject(QVScriptingBusPath);
    }
}

bool QVScriptingBus::registerOn(const QDBusConnection &connection)
{
    QDBusConnection bus = connection;
    if (!bus.isConnected()) {
        qWarning().noquote() << QStringLiteral("No session bus: the scripting commands are not offered.");
        return false;
    }
    if (!bus.registerObject(QVScriptingBusPath, this, QDBusConnection::ExportScriptableSlots)) {
        qWarning().noquote()
            << QStringLiteral("The scripting object could not be offered: %1").arg(bus.lastError().message());
        return false;
    }
    if (!bus.registerService(QVScriptingBusService)) {
        qWarning().noquote() << QStringLiteral("The session bus name %1 could not be taken: %2")
                                    .arg(QVScriptingBusService, bus.lastError().message());
        bus.unregisterObject(QVScriptingBusPath);
        return false;
    }
    m_connection = bus;
    return true;
}

void QVScriptingBus::answerLater(std::function<QDBusMessage(const QDBusMessage &call)> work)
{
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    setDelayedReply(true);
    auto job = [bus, call, work = std::move(work)]() mutable {
        QDBusMessage reply = work(call);
        if (!bus.send(reply))
            qWarning().noquote() << QStringLiteral("The reply to %1 could not be sent: %2")
                                        .arg(call.member(), bus.lastError().message());
    };
    if (!m_queue) {
        job();
        return;
    }
    // The request runs only while its caller is still on the bus: one that
    // gave up and went (its call timed out) buys nothing, and asking again
    // gets it done once.
    RequestCaller caller;
    caller.name = QStringLiteral("the session bus caller %1").arg(call.service());
    caller.isProgram = true;
    caller.isPresent = [bus, sender = call.service()] {
        const QDBusConnectionInterface *interface = bus.interface();
        if (!interface || sender.isEmpty())
            return true;
        const QDBusReply<bool> registered = interface->isServiceRegistered(sender);
        return !registered.isValid() || registered.value();
    };
    m_queue->enqueue(std::move(job), std::move(caller));
}

QDBusMessage QVScriptingBus::replyOrRefusal(const QDBusMessage &call, const QVariant &value, qint64 bytes,
                                            bool sendable, qint64 limit)
{
    if (!sendable || bytes > limit)
        return call.createErrorReply(
            QVScriptingReplyTooLargeError,
            QStringLiteral("The reply (%1 bytes) is more than the session bus carries (%2 bytes); the request was "
                           "carried out. Use tolvanetool or the document's OutputFile for its reply.")
                .arg(bytes)
                .arg(limit));
    return call.createReply(value);
}

QString QVScriptingBus::ProcessXMLFile(const QString &path)
{
    if (!calledFromDBus())
        return QVXApp::handleProcessXMLFileScriptCommand(path).value_or(QString());
    answerLater([limit = m_replyLimit, path](const QDBusMessage &call) {
        // The document is refused before anything of it is carried out when
        // its reply could be longer than the bus carries.
        const std::shared_ptr<QVAutomationServices> automation = automationServices();
        std::optional<QString> reply;
        QString refusal;
        {
            const ReplyLimitScope scope(*automation, limit);
            reply = QVXApp::handleProcessXMLFileScriptCommand(path);
            refusal = automation->replyLimitRefusal();
        }
        if (!refusal.isEmpty())
            return call.createErrorReply(QVScriptingReplyTooLargeError, refusal);
        if (!reply)
            return call.createErrorReply(QVScriptingNotCarriedOutError,
                                         QStringLiteral("The file was not carried out."));
        return replyOrRefusal(call, *reply, reply->toUtf8().size(), isBusText(*reply), limit);
    });
    return QString();
}

QString QVScriptingBus::CurrentBalance() { return QVXApp::handleCurrentBalanceCommand(); }

QStringList QVScriptingBus::Track(const QString &trackingNumber)
{
    if (!calledFromDBus())
        return QVXApp::handleTrackScriptCommand(trackingNumber);
    answerLater([limit = m_replyLimit, trackingNumber](const QDBusMessage &call) {
        const QStringList texts = QVXApp::handleTrackScriptCommand(trackingNumber);
        qint64 bytes = 0;
        bool sendable = true;
        for (const QString &text : texts) {
            bytes += text.toUtf8().size();
            sendable = sendable && isBusText(text);
        }
        return replyOrRefusal(call, texts, bytes, sendable, limit);
    });
    return {};
}
