/*
 * Speaks the Secret Service protocol with blocking D-Bus calls through call(), which every helper
 * uses and which turns a missing bus, an error reply or a timeout into a reason. A lookup goes
 * search, then unlock (prompting when the service asks), then a plain session, then GetSecret and
 * the Attributes property. A store goes default collection, Locked, unlock, session, then
 * CreateItem. A removal searches, unlocks the locked matches and deletes each one. Any step may
 * hand back a prompt path, and runPrompt then waits for its Completed signal.
 */
#include "platform/SecretService.h"

#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QList>
#include <QVariant>

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.secrets");
const QString ServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString ServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString CollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString ItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString SessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString PromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The object path "/" is the protocol's way of saying "no object": no alias set, no prompt needed,
// or an item or collection not made yet.
const QString NoObject = QStringLiteral("/");
// A service that answers nothing within this time is taken as gone.
constexpr int CallTimeoutMs = 25000;

// The service's secret structure (oayays): the session it was encoded for,
// the algorithm's parameters (none for "plain"), the value, its type.
struct WireSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// Declared at global scope because the macro specializes a Qt template there; it lets
// QVariant::fromValue and qdbus_cast carry a WireSecret.
Q_DECLARE_METATYPE(WireSecret)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const WireSecret &secret)
{
    argument.beginStructure();
    // The field order must match the (oayays) signature, and the reader below must mirror it
    // exactly.
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, WireSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

void registerTypes()
{
    // A function-local static runs the registration once, even when clients are made on several
    // threads, since C++ serializes its initialization.
    static const bool registered = [] {
        qDBusRegisterMetaType<WireSecret>();
        qDBusRegisterMetaType<SecretServiceClient::Attributes>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    (void)registered;
}

// One method call; the reply's arguments, or nothing with the reason.
std::optional<QList<QVariant>> call(QDBusConnection &bus, const QString &path, const QString &interface,
                                    const QString &method, const QList<QVariant> &arguments, QString *error)
{
    // Every caller passes a non-null error. It is written only on failure, so a success leaves
    // whatever text was already there.
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(ServiceName, path, interface, method);
    message.setArguments(arguments);
    // Waits at most CallTimeoutMs. A timeout comes back as an error reply, so it fails the same
    // way a refusal does.
    const QDBusMessage reply = bus.call(message, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        // An error reply with neither a message nor a name still needs a reason for the caller.
        if (error->isEmpty())
            *error = QStringLiteral("the secret store did not answer");
        return std::nullopt;
    }
    return reply.arguments();
}

// Fails when the call failed, its reason already in *error, or when the reply has fewer arguments
// than are read. For example, SearchItems answering one list where two are expected.
bool replyHas(const std::optional<QList<QVariant>> &reply, qsizetype count, QString *error)
{
    if (reply && reply->size() >= count)
        return true;
    if (reply)
        *error = QStringLiteral("the secret store gave an answer of another form");
    return false;
}

QString pathOf(const QVariant &value) { return value.value<QDBusObjectPath>().path(); }

QList<QDBusObjectPath> pathsOf(const QVariant &value)
{
    // Object-path arrays arrive inside a variant as an undecoded QDBusArgument and are
    // demarshalled here.
    return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
}

QVariant property(QDBusConnection &bus, const QString &path, const QString &interface, const QString &name,
                  QString *error)
{
    // Properties.Get answers one variant wrapping the value. An invalid QVariant tells callers the
    // read failed.
    const auto reply = call(bus, path, PropertiesInterface, QStringLiteral("Get"), {interface, name}, error);
    if (!replyHas(reply, 1, error))
        return {};
    return reply->at(0).value<QDBusVariant>().variant();
}

// Waits for the prompt the service asked to show: true with its result when
// the user went through it, false when it was dismissed or the service went
// away.
class PromptWait : public QObject
{
    Q_OBJECT
public:
    // Starts true, so a wait that ended without Completed never counts as accepted.
    bool dismissed = true;
    QVariant result;
    // completed means Completed arrived. ended is also set when the service leaves the bus, which
    // lets runPrompt tell the two cases apart.
    bool completed = false;
    bool ended = false;

public slots:
    void onCompleted(bool wasDismissed, const QDBusVariant &value)
    {
        dismissed = wasDismissed;
        result = value.variant();
        completed = true;
        ended = true;
    }
    void onServiceGone() { ended = true; }
};

std::optional<QVariant> runPrompt(QDBusConnection &bus, const QString &prompt, QString *error)
{
    PromptWait wait;
    // The match is added before Prompt is called, so a Completed signal sent right after that call
    // cannot be missed.
    if (!bus.connect(ServiceName, prompt, PromptInterface, QStringLiteral("Completed"), &wait,
                     SLOT(onCompleted(bool, QDBusVariant)))) {
        *error = QStringLiteral("the secret store's prompt could not be followed");
        return std::nullopt;
    }
    QDBusServiceWatcher watcher(ServiceName, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &wait, &PromptWait::onServiceGone);
    // The empty argument is the window the prompt belongs to: none is given.
    const auto shown = call(bus, prompt, PromptInterface, QStringLiteral("Prompt"), {QString()}, error);
    bool stopped = false;
    if (shown) {
        // One of the main thread's waits: work that arrives meanwhile (a
        // request of another program) waits for the sign-in's end. Only the
        // person at the service's prompt ends it, or a stop of the program.
        const MainThreadWait counted;
        turnEventLoopUntil([&wait] { return wait.ended || programExitRequested(); },
                           QEventLoop::ExcludeUserInputEvents);
        // True only when the wait stopped because the program is exiting, not through either slot.
        stopped = !wait.ended;
    }
    // The match is removed on every path, before the stack-local wait that receives the signal
    // goes away.
    bus.disconnect(ServiceName, prompt, PromptInterface, QStringLiteral("Completed"), &wait,
                   SLOT(onCompleted(bool, QDBusVariant)));
    if (!shown)
        return std::nullopt;
    if (stopped) {
        // The program ends: the prompt it asked for goes with it.
        QString dismissError;
        if (!call(bus, prompt, PromptInterface, QStringLiteral("Dismiss"), {}, &dismissError))
            *error = QStringLiteral("the program is ending; the secret store's prompt could not be dismissed: %1")
                         .arg(dismissError);
        else
            *error = QStringLiteral("the program is ending: the secret store's prompt was dismissed");
        return std::nullopt;
    }
    // Ended without Completed: only the watcher's unregistration signal ends it that way.
    if (!wait.completed) {
        *error = QStringLiteral("the secret store went away");
        return std::nullopt;
    }
    if (wait.dismissed) {
        *error = QStringLiteral("the secret store's prompt was dismissed");
        return std::nullopt;
    }
    return wait.result;
}

// Unlocks the objects (collections or items); false when any stays locked.
bool unlock(QDBusConnection &bus, const QList<QDBusObjectPath> &objects, QString *error)
{
    // Nothing to unlock means no call is made. remove relies on this when none of its matches is
    // locked.
    if (objects.isEmpty())
        return true;
    const auto reply =
        call(bus, ServicePath, ServiceInterface, QStringLiteral("Unlock"), {QVariant::fromValue(objects)}, error);
    if (!replyHas(reply, 2, error))
        return false;
    // Unlock answers the objects it unlocked at once, plus a prompt for the rest. For example, two
    // locked items with one returned still need the prompt.
    if (pathsOf(reply->at(0)).size() == objects.size())
        return true;
    const QString prompt = pathOf(reply->at(1));
    if (prompt.isEmpty() || prompt == NoObject) {
        *error = QStringLiteral("the secret store stays locked");
        return false;
    }
    // The prompt's result is not examined: completing it without dismissal counts as success.
    return runPrompt(bus, prompt, error).has_value();
}

// A "plain" session, closed when it goes.
class PlainSession
{
public:
    PlainSession(QDBusConnection &bus, QString *error) : m_bus(bus)
    {
        // Opens with the "plain" algorithm and an empty input. The reply's second argument is the
        // session path. On failure the path stays empty, isOpen() reports false and the reason is
        // in *error.
        const auto reply = call(bus, ServicePath, ServiceInterface, QStringLiteral("OpenSession"),
                                {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}, error);
        if (replyHas(reply, 2, error))
            m_path = pathOf(reply->at(1));
    }
    ~PlainSession()
    {
        if (m_path.isEmpty())
            return;
        QDBusMessage close =
            QDBusMessage::createMethodCall(ServiceName, m_path, SessionInterface, QStringLiteral("Close"));
        // Closed without waiting for a reply, so the destructor never blocks on the bus.
        m_bus.call(close, QDBus::NoBlock);
    }
    PlainSession(const PlainSession &) = delete;
    PlainSession &operator=(const PlainSession &) = delete;

    bool isOpen() const { return !m_path.isEmpty(); }
    QDBusObjectPath path() const { return QDBusObjectPath(m_path); }

private:
    // A reference: the connection must outlive the session. Every session here is local to one
    // client method, so it does.
    QDBusConnection &m_bus;
    QString m_path;
};

// The items matching the attributes: unlocked ones first, then locked ones.
std::optional<std::pair<QList<QDBusObjectPath>, QList<QDBusObjectPath>>>
search(QDBusConnection &bus, const SecretServiceClient::Attributes &attributes, QString *error)
{
    // SearchItems answers two path lists: the unlocked matches, then the locked ones.
    const auto reply = call(bus, ServicePath, ServiceInterface, QStringLiteral("SearchItems"),
                            {QVariant::fromValue(attributes)}, error);
    if (!replyHas(reply, 2, error))
        return std::nullopt;
    return std::make_pair(pathsOf(reply->at(0)), pathsOf(reply->at(1)));
}

// The default collection, made (the service may prompt) when there is none.
QString defaultCollection(QDBusConnection &bus, QString *error)
{
    // The "default" alias names the collection. An empty path or "/" means none is set.
    const auto alias =
        call(bus, ServicePath, ServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")}, error);
    if (!replyHas(alias, 1, error))
        return {};
    QString collection = pathOf(alias->at(0));
    if (!collection.isEmpty() && collection != NoObject)
        return collection;
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
    // Created with the alias "default", so the new collection is the one ReadAlias finds next
    // time.
    const auto made = call(bus, ServicePath, ServiceInterface, QStringLiteral("CreateCollection"),
                           {properties, QStringLiteral("default")}, error);
    if (!replyHas(made, 2, error))
        return {};
    // Either the collection was made at once, or the path is "/" and a prompt follows whose result
    // carries the new collection's path.
    collection = pathOf(made->at(0));
    if (collection.isEmpty() || collection == NoObject) {
        const QString prompt = pathOf(made->at(1));
        if (prompt.isEmpty() || prompt == NoObject) {
            *error = QStringLiteral("the secret store made no collection");
            return {};
        }
        const std::optional<QVariant> result = runPrompt(bus, prompt, error);
        if (!result)
            return {};
        collection = pathOf(*result);
        if (collection.isEmpty() || collection == NoObject) {
            *error = QStringLiteral("the secret store made no collection");
            return {};
        }
    }
    return collection;
}

} // namespace

// Types are registered before any call can marshal a WireSecret, an attribute map or a path list.
SecretServiceClient::SecretServiceClient(const QDBusConnection &bus) : m_bus(bus) { registerTypes(); }

std::optional<SecretServiceClient::Entry> SecretServiceClient::find(const Attributes &attributes, QString *error,
                                                                    Asking asking)
{
    QString reason;
    const auto found = search(m_bus, attributes, &reason);
    if (!found) {
        *error = reason;
        return std::nullopt;
    }
    QString item;
    // An unlocked match is read without any prompt. Only when none exists is the first locked
    // match unlocked; other locked matches are left alone.
    if (!found->first.isEmpty()) {
        item = found->first.first().path();
    } else if (!found->second.isEmpty()) {
        if (asking == Asking::WithoutAskingUser) {
            *error = QStringLiteral("the entry is locked");
            return std::nullopt;
        }
        if (!unlock(m_bus, {found->second.first()}, &reason)) {
            *error = reason;
            return std::nullopt;
        }
        item = found->second.first().path();
    } else {
        // No match at all: nothing is returned and the error is empty, which tells absence apart
        // from failure.
        error->clear();
        return std::nullopt;
    }
    PlainSession session(m_bus, &reason);
    if (!session.isOpen()) {
        *error = reason;
        return std::nullopt;
    }
    const auto secret =
        call(m_bus, item, ItemInterface, QStringLiteral("GetSecret"), {QVariant::fromValue(session.path())}, &reason);
    if (!replyHas(secret, 1, &reason)) {
        *error = reason;
        return std::nullopt;
    }
    // The attributes are read back from the item, so the entry holds all of them, not only the
    // ones searched for.
    const QVariant stored = property(m_bus, item, ItemInterface, QStringLiteral("Attributes"), &reason);
    if (!stored.isValid()) {
        *error = reason;
        return std::nullopt;
    }
    // The reply's first argument is the (oayays) struct. With the plain algorithm its value field
    // is the secret's bytes as stored.
    const WireSecret wire = qdbus_cast<WireSecret>(secret->at(0).value<QDBusArgument>());
    Entry entry;
    entry.attributes = qdbus_cast<Attributes>(stored.value<QDBusArgument>());
    entry.secret = wire.value;
    entry.contentType = wire.contentType;
    // *error is emptied so that a success never carries text the caller left there.
    error->clear();
    return entry;
}

bool SecretServiceClient::store(const QString &label, const Attributes &attributes, const QByteArray &secret,
                                const QString &contentType, QString *error)
{
    const QString collection = defaultCollection(m_bus, error);
    if (collection.isEmpty())
        return false;
    // Locked is read first, so an already unlocked collection needs no Unlock call and never
    // prompts.
    const QVariant locked = property(m_bus, collection, CollectionInterface, QStringLiteral("Locked"), error);
    if (!locked.isValid())
        return false;
    if (locked.toBool() && !unlock(m_bus, {QDBusObjectPath(collection)}, error))
        return false;
    PlainSession session(m_bus, error);
    if (!session.isOpen())
        return false;
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    // The parameters are empty because the plain algorithm takes none.
    const WireSecret wire{session.path(), QByteArray(), secret, contentType};
    const auto made = call(m_bus, collection, CollectionInterface, QStringLiteral("CreateItem"),
                           {properties, QVariant::fromValue(wire), true}, error);
    if (!replyHas(made, 2, error))
        return false;
    const QString item = pathOf(made->at(0));
    // An item path of "/" means the service prompts before creating the item, and the prompt's
    // outcome decides success.
    if (item.isEmpty() || item == NoObject) {
        const QString prompt = pathOf(made->at(1));
        if (prompt.isEmpty() || prompt == NoObject) {
            *error = QStringLiteral("the secret store kept nothing");
            return false;
        }
        if (!runPrompt(m_bus, prompt, error))
            return false;
    }
    error->clear();
    return true;
}

bool SecretServiceClient::remove(const Attributes &attributes, QString *error)
{
    const auto found = search(m_bus, attributes, error);
    if (!found)
        return false;
    // Only the locked matches need unlocking, all in one Unlock call. If any stays locked, nothing
    // is deleted.
    if (!unlock(m_bus, found->second, error))
        return false;
    // Unlocked matches are deleted first, then locked ones. The first failure stops the loop,
    // leaving the remaining items in place with the reason in *error.
    for (const QDBusObjectPath &item : found->first + found->second) {
        const auto deleted = call(m_bus, item.path(), ItemInterface, QStringLiteral("Delete"), {}, error);
        if (!replyHas(deleted, 1, error))
            return false;
        const QString prompt = pathOf(deleted->at(0));
        // Delete answers a prompt path, which is "/" when no prompt is needed.
        if (!prompt.isEmpty() && prompt != NoObject && !runPrompt(m_bus, prompt, error))
            return false;
    }
    error->clear();
    return true;
}

#include "SecretService.moc"
