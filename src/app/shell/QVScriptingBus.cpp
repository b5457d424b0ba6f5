#include "app/shell/QVScriptingBus.h"

#include "app/shell/QVXApp.h"
#include "automation/QVGlimraAutomation.h"
#include "platform/AutomationServices.h"
#include "platform/ProgramExit.h"
#include "platform/RemoteRequests.h"
#include "platform/RequestQueue.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtDebug>

#include <algorithm>

namespace {

// Whether the session bus can carry the text (its strings hold no NUL).
bool isBusText(const QString &text) { return !text.contains(QChar(0)); }

// What the document holds, for telling the same call asked again from
// another document at the same path.
QString documentDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Whether carrying out the document can charge: anything but a Glimra
// document whose root is marked Test (any value but "NO", as the automation
// reads it) and gives no Test element of its own that could say otherwise.
// A document that cannot be read as far as its end counts as one that can.
bool documentMayCharge(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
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

// The bytes of the text in UTF-8, counted without converting it (a reply
// may hold 32 MiB).
qint64 utf8Bytes(QStringView text)
{
    qint64 bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// The bytes of an answer's texts as the bus carries them (UTF-8). The bound
// of the answers kept is one a caller reckons with: the documentation gives
// it in bytes beside the reply's own limit (kScriptingReplyLimit, bytes of
// UTF-8), and a caller sees its replies in UTF-8, so it is counted in the
// same bytes (an ASCII reply counts once, not twice as its UTF-16 in
// memory would). What the kept texts take in memory stays within twice the
// bound: a UTF-16 unit takes two bytes, and each stands for at least one
// byte of UTF-8.
qint64 answerBytes(const QDBusMessage &answer)
{
    qint64 bytes = utf8Bytes(answer.errorName()) + utf8Bytes(answer.errorMessage());
    for (const QVariant &value : answer.arguments()) {
        if (value.typeId() == QMetaType::QStringList) {
            for (const QString &text : value.toStringList())
                bytes += utf8Bytes(text);
        } else {
            bytes += utf8Bytes(value.toString());
        }
    }
    return bytes;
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
    // Carrying it out can charge: its wait is bounded, and its answer kept.
    bool mayCharge = false;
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
        // The replies sent last (a document's, just before a stop) go out
        // before the connection ends with the program: the bus takes the
        // messages of a connection in order, so once it has answered this
        // call it has every reply sent before it. Bounded in time.
        if (m_sentReplies > 0) {
            const QDBusMessage ask = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
            m_connection->call(ask, QDBus::Block, kSendRepliesMilliseconds);
        }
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

void QVScriptingBus::sendAnswer(QDBusConnection bus, const QDBusMessage &reply, const QString &member)
{
    ++m_sentReplies;
    sendReply(bus, reply, member);
}

std::optional<QDBusMessage> QVScriptingBus::keptAnswer(const QString &key)
{
    const auto kept = m_kept.find(key);
    if (kept == m_kept.end())
        return std::nullopt;
    if (kept->second.since.elapsed() >= m_keptLifetime) {
        letGo(kept);
        return std::nullopt;
    }
    // Its caller is answered now: it is the last of the callers to be let
    // go of.
    if (const auto caller = m_callers.find(kept->second.caller); caller != m_callers.end())
        caller->second.latest = ++m_keptSerial;
    return kept->second.answer;
}

void QVScriptingBus::letGo(std::map<QString, Kept>::iterator kept)
{
    m_keptBytes -= kept->second.bytes;
    const auto caller = m_callers.find(kept->second.caller);
    if (caller != m_callers.end()) {
        caller->second.bytes -= kept->second.bytes;
        if (--caller->second.count <= 0)
            m_callers.erase(caller);
    }
    m_kept.erase(kept);
}

void QVScriptingBus::letGoOfCaller(const QString &caller)
{
    for (auto kept = m_kept.begin(); kept != m_kept.end();) {
        const auto next = std::next(kept);
        if (kept->second.caller == caller)
            letGo(kept);
        kept = next;
    }
}

void QVScriptingBus::makeRoomForCaller(const QDBusConnection &bus, const QString &caller, qint64 bytes)
{
    const auto over = [&] {
        const qsizetype callers = qsizetype(m_callers.size()) + (m_callers.count(caller) ? 0 : 1);
        return callers > m_keptCallersLimit || m_keptBytes + bytes > m_keptTotalBytesLimit;
    };
    if (!over())
        return;
    // A caller that has left the bus never asks again (the bus never gives
    // its unique name twice): its answers go first, and nobody is told.
    if (const QDBusConnectionInterface *interface = bus.interface()) {
        const QDBusReply<QStringList> names = interface->registeredServiceNames();
        if (names.isValid()) {
            QStringList gone;
            for (const auto &[name, kept] : m_callers)
                if (name != caller && !names.value().contains(name))
                    gone << name;
            for (const QString &name : std::as_const(gone))
                letGoOfCaller(name);
        }
    }
    // Then the callers answered longest ago.
    while (over()) {
        auto oldest = m_callers.end();
        for (auto other = m_callers.begin(); other != m_callers.end(); ++other)
            if (other->first != caller && (oldest == m_callers.end() || other->second.latest < oldest->second.latest))
                oldest = other;
        if (oldest == m_callers.end())
            return;
        const QString name = oldest->first;
        qWarning().noquote() << QStringLiteral("The answers of the session bus caller %1 are no longer kept for the "
                                               "same requests asked again: answers are kept for at most %2 callers "
                                               "(%3 bytes in all), and it was answered longest ago.")
                                    .arg(name)
                                    .arg(m_keptCallersLimit)
                                    .arg(m_keptTotalBytesLimit);
        letGoOfCaller(name);
    }
}

void QVScriptingBus::keep(const QDBusConnection &bus, const QString &key, const QDBusMessage &answer)
{
    const QString caller = key.section(QChar(0), 0, 0);
    if (const auto earlier = m_kept.find(key); earlier != m_kept.end())
        letGo(earlier);
    const qint64 bytes = answerBytes(answer);
    if (m_keptCountLimit <= 0 || bytes > m_keptBytesLimit) {
        qWarning().noquote() << QStringLiteral("The answer of a request of the session bus caller %1 is not kept for "
                                               "the same request asked again: it takes %2 bytes, more than the %3 "
                                               "bytes kept.")
                                    .arg(caller)
                                    .arg(bytes)
                                    .arg(m_keptBytesLimit);
        return;
    }
    // Each caller's answers have bounds of their own: the caller's own
    // answers kept longest make room first, and another caller's calls
    // never push them out.
    const auto callerOver = [&] {
        const auto kept = m_callers.find(caller);
        return kept != m_callers.end() &&
            (kept->second.count >= m_keptCountLimit || kept->second.bytes + bytes > m_keptBytesLimit);
    };
    while (callerOver()) {
        auto oldest = m_kept.end();
        for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept)
            if (kept->second.caller == caller &&
                (oldest == m_kept.end() || kept->second.serial < oldest->second.serial))
                oldest = kept;
        if (oldest == m_kept.end())
            break;
        qWarning().noquote() << QStringLiteral("The answer of a request of the session bus caller %1 is no longer "
                                               "kept for the same request asked again: the answers kept for that "
                                               "caller are at their bound.")
                                    .arg(caller);
        letGo(oldest);
    }
    makeRoomForCaller(bus, caller, bytes);
    Kept &kept = m_kept[key];
    kept.answer = answer;
    kept.caller = caller;
    kept.since.start();
    kept.serial = ++m_keptSerial;
    kept.bytes = bytes;
    m_keptBytes += bytes;
    CallerKept &callerKept = m_callers[caller];
    ++callerKept.count;
    callerKept.bytes += bytes;
    callerKept.latest = kept.serial;
    // Let go once it is no longer kept (its caller's script has long gone
    // on, and a reply may be large).
    QTimer::singleShot(m_keptLifetime, this, [this, key, serial = kept.serial] {
        const auto found = m_kept.find(key);
        if (found != m_kept.end() && found->second.serial == serial)
            letGo(found);
    });
}

void QVScriptingBus::answerLater(const QString &key, bool mayCharge, Work work)
{
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    setDelayedReply(true);
    // The same call again after the first was carried out: its caller did
    // not get (or did not wait for) the first one's answer. It gets that
    // answer; nothing is carried out twice.
    if (const std::optional<QDBusMessage> kept = keptAnswer(key)) {
        qWarning().noquote() << QStringLiteral("A request of the session bus caller %1 was answered with the reply "
                                               "of the same call that was carried out before: it is not carried "
                                               "out twice.")
                                    .arg(call.service());
        sendAnswer(bus, sameAnswerFor(call, *kept), call.member());
        return;
    }
    if (!m_queue) {
        bool charged = false;
        const QDBusMessage reply = work(call, charged);
        sendAnswer(bus, reply, call.member());
        if (mayCharge && charged)
            keep(bus, key, reply);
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
        sendAnswer(bus,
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
    pending->mayCharge = mayCharge;
    pending->bus = bus;
    m_pending[key] = pending;

    const QPointer<QVScriptingBus> self(this);
    auto job = [self, bus, pending, limit = m_chargeWaitLimit, work = std::move(work)]() mutable {
        pending->started = true;
        if (pending->deadline)
            pending->deadline->stop();
        // Past its bound (the main thread was too busy for the timer to
        // answer it): its caller may have given up.
        const bool tooLate = pending->mayCharge && pending->waited.elapsed() > limit;
        bool charged = false;
        const QDBusMessage reply = tooLate ? waitedTooLongAnswer(*pending) : work(pending->call, charged);
        if (self) {
            self->sendAnswer(bus, reply, pending->call.member());
            for (const QDBusMessage &same : std::as_const(pending->joined))
                self->sendAnswer(bus, sameAnswerFor(same, reply), same.member());
            // Asked again once it has ended, it is answered the same when
            // it charged (or may have): one that bought nothing is carried
            // out again.
            if (pending->mayCharge && charged)
                self->keep(bus, pending->key, reply);
            self->forget(pending);
        } else {
            sendReply(bus, reply, pending->call.member());
            for (const QDBusMessage &same : std::as_const(pending->joined))
                sendReply(bus, sameAnswerFor(same, reply), same.member());
        }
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
    // A call that will not run (the program is stopping) is answered so by
    // the program, not left to the bus's time-out.
    caller.notCarriedOut = [self, bus, pending](const QString &reason) {
        if (pending->started)
            return;
        qWarning().noquote() << QStringLiteral("A request of the session bus caller %1 was not carried out: the "
                                               "program was asked to stop before its turn came.")
                                    .arg(pending->call.service());
        const QDBusMessage refusal = pending->call.createErrorReply(QVScriptingNotCarriedOutError, reason);
        if (self) {
            self->sendAnswer(bus, refusal, pending->call.member());
            self->forget(pending);
        } else {
            sendReply(bus, refusal, pending->call.member());
        }
    };
    pending->ticket = m_queue->enqueue(std::move(job), std::move(caller));
    // Not queued: answered already.
    if (pending->ticket == 0)
        return;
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
    if (!pending->mayCharge)
        return;
    if (!m_queue || !m_queue->withdraw(pending->ticket)) {
        forget(pending);
        return;
    }
    sendAnswer(*pending->bus, waitedTooLongAnswer(*pending), pending->call.member());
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
    // The document is read now, when the call comes, and what it holds now
    // is carried out in its turn: a script that writes its next document to
    // the same path and calls again has each carried out as it was.
    const QVXApp::ScriptDocument document = QVXApp::readScriptDocument(path);
    if (!document.bytes) {
        // Nothing to carry out: answered at once. A document over the limit
        // is refused before anything of it is read.
        if (document.tooLarge && QVXApp::scriptingCommandsAvailable()) {
            qWarning().noquote() << QStringLiteral("A request of the session bus caller %1 was not carried out: %2")
                                        .arg(message().service(), documentTooLargeReason());
            ++m_sentReplies;
            sendErrorReply(QVScriptingNotCarriedOutError, documentTooLargeReason());
            return QString();
        }
        return QVXApp::handleProcessXMLFileScriptCommand(document).value_or(QString());
    }
    const QDBusMessage call = message();
    const QString key =
        QStringList{call.service(), call.member(), path, documentDigest(*document.bytes)}.join(QChar(0));
    answerLater(key, documentMayCharge(*document.bytes),
                [limit = m_replyLimit, document](const QDBusMessage &call, bool &charged) {
                    // The document is refused before anything of it is carried out when
                    // its reply could be longer than the bus carries.
                    const std::shared_ptr<QVAutomationServices> automation = automationServices();
                    std::optional<QString> reply;
                    QString refusal;
                    {
                        const ReplyLimitScope scope(*automation, limit);
                        reply = QVXApp::handleProcessXMLFileScriptCommand(document);
                        refusal = automation->replyLimitRefusal();
                    }
                    charged = QVXApp::scriptingCommandsAvailable() && automation->documentMayHaveCharged();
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
    answerLater(key, false, [limit = m_replyLimit, trackingNumber](const QDBusMessage &call, bool &) {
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
