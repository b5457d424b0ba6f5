#pragma once
// The scripting commands on the user's session bus: other programs of the
// user (scripts, gdbus, dbus-send) process a Glimra XML file, read the
// current balance and track a piece, as QVXApp answers them.
//
//   service   com.tolvane.Tolvane
//   object    /Tolvane
//   interface com.tolvane.Tolvane.Scripting
//     ProcessXMLFile(s path) -> s   the reply document, or a message
//                                   ("Invalid file for reading: …", "Not
//                                   available"); a document that was not
//                                   carried out answers the error
//                                   com.tolvane.Tolvane.Error.NotCarriedOut
//     CurrentBalance() -> s         "1,234.50", or "unknown"
//     Track(s number) -> as         the tracking texts
//
// The bus is the user's own, as the single-instance socket is: no question
// is asked of the user. ProcessXMLFile and Track wait their turn in the
// program's request queue (platform/RequestQueue.h) and answer with a
// delayed reply once they ran: the program goes on serving meanwhile, but a
// caller still waits no longer than its own time-out (25 seconds by
// default; a document that prints many pieces takes longer, so give it a
// longer one, e.g. gdbus call --timeout 3600). A queued command whose
// caller has left the bus when its turn comes (a gdbus or dbus-send that
// timed out) is not carried out. CurrentBalance answers at once.
//
// A caller that timed out may keep its connection (a script that asks
// again), and the program cannot learn its time-out. So that nothing is
// bought for a caller that was told its call failed:
// - a document that can charge (any but a Test document) waits for its
//   turn no longer than kScriptingChargeWaitMilliseconds, well within the
//   bus's default time-out; it is then answered the error
//   com.tolvane.Tolvane.Error.NotCarriedOut with the reason, and nothing of
//   it is done;
// - the document is read when the call comes (a file over the 16 MiB a
//   document may hold is not read: the call is answered NotCarriedOut with
//   documentTooLargeReason() at once), and those bytes are carried out in
//   its turn: a script that writes its next document to the same path and
//   calls again has each carried out as it was written;
// - the same call again from the same connection (the same command and
//   argument, the same document) while the first still waits takes the
//   first one's place: the first is answered NotCarriedOut and is not
//   carried out; one that comes while the first runs is not carried out
//   again but answered with the first one's reply, and so is one that comes
//   after the first was carried out and charged (or may have: the
//   automation's documentMayHaveCharged()), for
//   kScriptingKeptAnswerMilliseconds. The answers are kept per caller (its
//   connection): at most kScriptingKeptAnswers answers of
//   kScriptingKeptAnswerBytes in all for each, its own answers kept longest
//   let go first, so that one caller's calls never push out another's; and
//   for at most kScriptingKeptCallers callers of
//   kScriptingKeptAnswerBytesInAll together: past either, the callers that
//   have left the bus are let go of first, then the caller answered longest
//   ago (the console says so);
// - a call that will not run because the program is stopping is answered
//   NotCarriedOut with the reason, and the replies sent before the program
//   ends reach the bus before its connection closes (bounded in time).
//
// A document whose reply could be longer than the bus
// carries (kScriptingReplyLimit bytes of UTF-8; see QVGlimraAutomation::replyBound) is refused before anything of it is
// carried out, with the error com.tolvane.Tolvane.Error.ReplyTooLarge and the automation's reason (nothing printed or
// bought). A reply that still comes out longer, or one the bus cannot carry at all (a NUL character), is refused with
// the same error naming its size; that document was carried out, its reply is had through tolvanetool or the document's
// OutputFile. The program keeps its bus name.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

inline const QString QVScriptingBusService = QStringLiteral("com.tolvane.Tolvane");
inline const QString QVScriptingBusPath = QStringLiteral("/Tolvane");
inline const QString QVScriptingBusInterface = QStringLiteral("com.tolvane.Tolvane.Scripting");
inline const QString QVScriptingNotCarriedOutError = QStringLiteral("com.tolvane.Tolvane.Error.NotCarriedOut");
inline const QString QVScriptingReplyTooLargeError = QStringLiteral("com.tolvane.Tolvane.Error.ReplyTooLarge");
// Well below what any session bus takes in one message.
constexpr qint64 kScriptingReplyLimit = 32 * 1024 * 1024;
// The longest a call that can charge waits for its turn: the bus's default
// reply time-out is 25 seconds, and a one-piece document takes a few.
constexpr int kScriptingChargeWaitMilliseconds = 15000;
// How long the answer of a call that charged is kept for the same call
// asked again on the same connection: ten minutes, far longer than a script
// waits before it retries.
constexpr int kScriptingKeptAnswerMilliseconds = 10 * 60 * 1000;
// The most answers kept for one caller at once, and the most bytes their
// texts take together as the bus carries them (UTF-8, the unit of
// kScriptingReplyLimit; in memory, as UTF-16, at most twice that): past
// either, that caller's answers kept longest are let go first.
constexpr int kScriptingKeptAnswers = 100;
constexpr qint64 kScriptingKeptAnswerBytes = 64 * 1024 * 1024;
// The most callers whose answers are kept, and the most bytes (UTF-8, as
// above) the answers of all of them take: past either, the callers that have left the bus,
// then the caller answered longest ago, are let go of.
constexpr int kScriptingKeptCallers = 16;
constexpr qint64 kScriptingKeptAnswerBytesInAll = 256 * 1024 * 1024;

class RequestQueue;

class QVScriptingBus : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvane.Tolvane.Scripting")

public:
    explicit QVScriptingBus(QObject *parent = nullptr) : QObject(parent) {}
    // Leaves the bus.
    ~QVScriptingBus() override;
    QVScriptingBus(const QVScriptingBus &) = delete;
    QVScriptingBus &operator=(const QVScriptingBus &) = delete;

    // Offers the object and takes the service name on the connection; false
    // (the reason on the console, nothing offered) when the connection is
    // down or the name is another's.
    bool registerOn(const QDBusConnection &connection);
    // The queue the commands wait in; without one they run when called.
    void setRequestQueue(RequestQueue *queue) { m_queue = queue; }
    // The longest reply sent, in bytes of UTF-8 (tests make it small).
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    // The longest a call that can charge waits for its turn (tests make it
    // short).
    void setChargeWaitLimit(int milliseconds) { m_chargeWaitLimit = milliseconds; }
    // How long an answer is kept for the same call again (tests make it
    // short).
    void setKeptAnswerLifetime(int milliseconds) { m_keptLifetime = milliseconds; }
    // The most answers kept for one caller, and the most bytes of their
    // texts (tests make them small).
    void setKeptAnswerBounds(int count, qint64 bytes)
    {
        m_keptCountLimit = count;
        m_keptBytesLimit = bytes;
    }
    // The most callers whose answers are kept, and the most bytes of all
    // the answers kept (tests make them small).
    void setKeptCallerBounds(int callers, qint64 bytes)
    {
        m_keptCallersLimit = callers;
        m_keptTotalBytesLimit = bytes;
    }

public slots:
    Q_SCRIPTABLE QString ProcessXMLFile(const QString &path);
    Q_SCRIPTABLE QString CurrentBalance();
    Q_SCRIPTABLE QStringList Track(const QString &trackingNumber);

private:
    struct Pending;
    // The answer of a call that charged (or may have), kept for the same
    // call asked again.
    struct Kept {
        QDBusMessage answer;
        // The caller's unique name on the bus.
        QString caller;
        QElapsedTimer since;
        quint64 serial = 0;
        // What its texts take in memory.
        qint64 bytes = 0;
    };
    // Answers the call; sets `charged` when carrying it out charged or may
    // have (then a repeat of the call gets the same answer).
    using Work = std::function<QDBusMessage(const QDBusMessage &call, bool &charged)>;
    // How long the destructor waits for the bus to take the replies sent.
    static constexpr int kSendRepliesMilliseconds = 5000;

    // Runs `work` in its turn and sends what it answers as the reply to the
    // call now being served. `key` names the call (its caller, command,
    // argument and document) for the same call asked again; `mayCharge`
    // tells whether carrying it out can charge (then its wait is bounded and
    // its answer kept).
    void answerLater(const QString &key, bool mayCharge, Work work);
    void sendAnswer(QDBusConnection bus, const QDBusMessage &reply, const QString &member);
    // The answer kept for the call, while it is kept.
    std::optional<QDBusMessage> keptAnswer(const QString &key);
    // What is kept for one caller.
    struct CallerKept {
        int count = 0;
        qint64 bytes = 0;
        // The serial of its answer kept, or given again, last.
        quint64 latest = 0;
    };
    // Keeps the answer within its caller's bounds, letting go of that
    // caller's answers kept longest first, and within the bounds of all
    // callers (makeRoomForCaller). `bus` is the caller's.
    void keep(const QDBusConnection &bus, const QString &key, const QDBusMessage &answer);
    // Lets go of the callers that have left the bus, then of those
    // answered longest ago (never `caller`), until the caller's answer of
    // `bytes` fits within the bounds of all callers.
    void makeRoomForCaller(const QDBusConnection &bus, const QString &caller, qint64 bytes);
    void letGo(std::map<QString, Kept>::iterator kept);
    void letGoOfCaller(const QString &caller);
    // The call waited too long for its turn: answered and taken out of the
    // queue, when it can charge and has not started.
    void waitedTooLong(const std::shared_ptr<Pending> &pending);
    static QDBusMessage waitedTooLongAnswer(const Pending &pending);
    void forget(const std::shared_ptr<Pending> &pending);
    static QDBusMessage replyOrRefusal(const QDBusMessage &call, const QVariant &value, qint64 bytes, bool sendable,
                                       qint64 limit);

    std::optional<QDBusConnection> m_connection;
    RequestQueue *m_queue = nullptr;
    qint64 m_replyLimit = kScriptingReplyLimit;
    int m_chargeWaitLimit = kScriptingChargeWaitMilliseconds;
    int m_keptLifetime = kScriptingKeptAnswerMilliseconds;
    int m_keptCountLimit = kScriptingKeptAnswers;
    qint64 m_keptBytesLimit = kScriptingKeptAnswerBytes;
    int m_keptCallersLimit = kScriptingKeptCallers;
    qint64 m_keptTotalBytesLimit = kScriptingKeptAnswerBytesInAll;
    qint64 m_keptBytes = 0;
    // The queued calls, by key.
    std::map<QString, std::shared_ptr<Pending>> m_pending;
    // The answers of the calls that charged (or may have), by key.
    std::map<QString, Kept> m_kept;
    // What each caller has kept, by its unique name.
    std::map<QString, CallerKept> m_callers;
    quint64 m_keptSerial = 0;
    quint64 m_sentReplies = 0;
};
