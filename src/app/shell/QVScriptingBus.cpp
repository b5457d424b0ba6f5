#include "app/shell/QVScriptingBus.h"

#include "app/shell/QVXApp.h"
#include "automation/QVGlimraAutomation.h"
#include "platform/AutomationServices.h"
#include "platform/RequestQueue.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtDebug>

namespace {

// Whether the session bus can carry the text (its strings hold no NUL).
bool isBusText(const QString &text) { return !text.contains(QChar(0)); }

// The regular, readable file a ProcessXMLFile argument names, or nothing
// (such a call is answered at once, without the file being opened).
std::optional<QString> readableDocument(const QString &given)
{
    const QString path = QVGlimraAutomation::standardizedOutputPath(given);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        return std::nullopt;
    return path;
}

// What the document holds now, for telling the same call asked again from
// another document at the same path.
QString documentDigest(const QString &given)
{
    const std::optional<QString> path = readableDocument(given);
    QFile file(path.value_or(QString()));
    if (!path || !file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Whether carrying out the document can charge: anything but a readable
// Glimra document whose root is marked Test (any value but "NO", as the
// automation reads it) and gives no Test element of its own that could say
// otherwise. A document that cannot be read as far as its end counts as
// one that can.
bool documentMayCharge(const QString &given)
{
    const std::optional<QString> path = readableDocument(given);
    QFile file(path.value_or(QString()));
    if (!path || !file.open(QIODevice::ReadOnly))
        return true;
    QXmlStreamReader reader(&file);
    int depth = 0;
    bool test = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                const QString value = reader.attributes().value(QStringLiteral("Test")).toString().trimmed();
                test = reader.name() == QStringLiteral("Glimra") &&
                    reader.attributes().hasAttribute(QStringLiteral("Test")) &&
                    value.compare(QStringLiteral("NO"), Qt::CaseInsensitive) != 0;
                if (!test)
                    return true;
            } else if (depth == 2 && reader.name() == QStringLiteral("Test")) {
                return true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return reader.hasError() || !test;
}

void sendReply(QDBusConnection bus, const QDBusMessage &reply, const QString &member)
{
    if (!bus.send(reply))
        qWarning().noquote()
            << QStringLiteral("The reply to %1 could not be sent: %2").arg(member, bus.lastError().message());
}

// The answer of `done` (a reply or an error) given to another call.
QDBusMessage sameAnswerFor(const QDBusMessage &call, const QDBusMessage &done)
{
    if (done.type() == QDBusMessage::ErrorMessage)
        return call.createErrorReply(done.errorName(), done.errorMessage());
    return call.createReply(done.arguments());
}

} // namespace

// A call waiting in the request queue, or running.
struct QVScriptingBus::Pending {
    QString key;
    // The call the answer goes to (the latest of the same calls while it
    // waited), and the same calls that came while it ran.
    QDBusMessage call;
    QList<QDBusMessage> joined;
    RequestQueue::Ticket ticket = 0;
    bool started = false;
    // Since `call` came.
    QElapsedTimer waited;
    std::function<bool()> mayCharge;
    QPointer<QTimer> deadline;
    std::optional<QDBusConnection> bus;
};

// The answer to a call that can charge and waited for its turn longer than
// its caller may wait; the console says so too.
QDBusMessage QVScriptingBus::waitedTooLongAnswer(const Pending &pending)
{
    const qint64 seconds = (pending.waited.elapsed() + 500) / 1000;
    qWarning().noquote() << QStringLiteral("A request of the session bus caller %1 was not carried out: it waited "
                                           "%2 seconds for its turn, longer than its caller may wait.")
                                .arg(pending.call.service())
                                .arg(seconds);
    return pending.call.createErrorReply(QVScriptingNotCarriedOutError,
                                         QStringLiteral("Not carried out: it waited %1 seconds for its turn behind "
                                                        "other requests, longer than its caller may wait. Nothing "
                                                        "of it was printed or bought; ask again.")
                                             .arg(seconds));
}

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

void QVScriptingBus::answerLater(const QString &key, std::function<bool()> mayCharge, Work work)
{
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    setDelayedReply(true);
    if (!m_queue) {
        sendReply(bus, work(call), call.member());
        return;
    }
    // The same call again from the same connection: its caller gave up on
    // the first (its time-out) and asks again. It is carried out once.
    if (const auto same = m_pending.find(key); same != m_pending.end()) {
        const std::shared_ptr<Pending> pending = same->second;
        if (pending->started) {
            pending->joined << call;
            return;
        }
        sendReply(bus,
                  pending->call.createErrorReply(
                      QVScriptingNotCarriedOutError,
                      QStringLiteral("Not carried out: its caller asked for it again, and the later call takes its "
                                     "place. Nothing of it was printed or bought.")),
                  call.member());
        qWarning().noquote() << QStringLiteral("A request of the session bus caller %1 was not carried out: the "
                                               "caller asked again, and the later call takes its place.")
                                    .arg(call.service());
        pending->call = call;
        pending->waited.restart();
        if (pending->deadline)
            pending->deadline->start();
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->key = key;
    pending->call = call;
    pending->waited.start();
    pending->mayCharge = std::move(mayCharge);
    pending->bus = bus;
    m_pending[key] = pending;

    const QPointer<QVScriptingBus> self(this);
    auto job = [self, bus, pending, limit = m_chargeWaitLimit, work = std::move(work)]() mutable {
        pending->started = true;
        if (pending->deadline)
            pending->deadline->stop();
        // Past its bound (the main thread was too busy for the timer to
        // answer it): its caller may have given up.
        const bool tooLate = pending->mayCharge && pending->waited.elapsed() > limit && pending->mayCharge();
        const QDBusMessage reply = tooLate ? waitedTooLongAnswer(*pending) : work(pending->call);
        sendReply(bus, reply, pending->call.member());
        for (const QDBusMessage &same : std::as_const(pending->joined))
            sendReply(bus, sameAnswerFor(same, reply), same.member());
        if (self)
            self->forget(pending);
    };
    // The request runs only while its caller is still on the bus: one that
    // gave up and went (its call timed out) buys nothing, and asking again
    // gets it done once.
    RequestCaller caller;
    caller.name = QStringLiteral("the session bus caller %1").arg(call.service());
    caller.isProgram = true;
    caller.isPresent = [self, bus, pending] {
        const QDBusConnectionInterface *interface = bus.interface();
        const QString sender = pending->call.service();
        if (!interface || sender.isEmpty())
            return true;
        const QDBusReply<bool> registered = interface->isServiceRegistered(sender);
        const bool present = !registered.isValid() || registered.value();
        if (!present && self)
            self->forget(pending);
        return present;
    };
    pending->ticket = m_queue->enqueue(std::move(job), std::move(caller));
    if (pending->mayCharge) {
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        deadline->setInterval(m_chargeWaitLimit);
        connect(deadline, &QTimer::timeout, this, [this, pending] { waitedTooLong(pending); });
        pending->deadline = deadline;
        deadline->start();
    }
}

void QVScriptingBus::waitedTooLong(const std::shared_ptr<Pending> &pending)
{
    if (pending->started)
        return;
    // A document that cannot charge (a Test document) waits for its turn.
    if (!pending->mayCharge())
        return;
    if (!m_queue || !m_queue->withdraw(pending->ticket)) {
        forget(pending);
        return;
    }
    sendReply(*pending->bus, waitedTooLongAnswer(*pending), pending->call.member());
    forget(pending);
}

void QVScriptingBus::forget(const std::shared_ptr<Pending> &pending)
{
    if (pending->deadline)
        pending->deadline->deleteLater();
    const auto found = m_pending.find(pending->key);
    if (found != m_pending.end() && found->second == pending)
        m_pending.erase(found);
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
    const QDBusMessage call = message();
    const QString key = QStringList{call.service(), call.member(), path, documentDigest(path)}.join(QChar(0));
    answerLater(
        key, [path] { return documentMayCharge(path); },
        [limit = m_replyLimit, path](const QDBusMessage &call) {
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
    const QDBusMessage call = message();
    const QString key = QStringList{call.service(), call.member(), trackingNumber}.join(QChar(0));
    answerLater(key, nullptr, [limit = m_replyLimit, trackingNumber](const QDBusMessage &call) {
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
