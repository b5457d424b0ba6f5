// The credential store over the desktop's Secret Service. Each credential is
// one entry of the service "Tolvane", named by its protection space's key,
// holding the user and the password as a small JSON object, Base64-encoded.
// The entries carry the attributes that QtKeychain gives its own (earlier
// versions of the program kept them through it), so each side reads what the
// other wrote. Without a secret store an operation fails and nothing is
// written anywhere else.
#include "platform/Credentials.h"
#include "platform/SecretService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString ServiceName = QStringLiteral("Tolvane");
const QString SchemaName = QStringLiteral("org.qt.keychain");
const QString SecretContentType = QStringLiteral("text/plain");

// The attributes that find the space's entry; a stored one adds "type".
SecretServiceClient::Attributes entryAttributes(const ProtectionSpace &space)
{
    return {{QStringLiteral("user"), space.key()},
            {QStringLiteral("server"), ServiceName},
            {QStringLiteral("xdg:schema"), SchemaName}};
}

QString storeError(const QString &reason)
{
    return QStringLiteral("The secret store could not be used (%1). Nothing was stored.").arg(reason);
}

} // namespace

// The session bus is connected to when the store is first used: making the
// store does not wait for the bus.
KeychainCredentialStore::KeychainCredentialStore() = default;

KeychainCredentialStore::KeychainCredentialStore(const QDBusConnection &bus)
    : m_client(std::make_unique<SecretServiceClient>(bus))
{}

SecretServiceClient &KeychainCredentialStore::client()
{
    if (!m_client)
        m_client = std::make_unique<SecretServiceClient>(QDBusConnection::sessionBus());
    return *m_client;
}

KeychainCredentialStore::~KeychainCredentialStore() = default;

bool KeychainCredentialStore::setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                                                   QString *error)
{
    const QJsonObject entry{{QStringLiteral("user"), credential.user},
                            {QStringLiteral("password"), credential.password}};
    SecretServiceClient::Attributes attributes = entryAttributes(space);
    attributes.insert(QStringLiteral("type"), QStringLiteral("base64"));
    QString reason;
    if (client().store(ServiceName, attributes, QJsonDocument(entry).toJson(QJsonDocument::Compact).toBase64(),
                       SecretContentType, &reason)) {
        if (error)
            error->clear();
        return true;
    }
    if (error)
        *error = storeError(reason);
    return false;
}

namespace {

// The credential an entry holds; nothing when it holds none.
std::optional<URLCredential> credentialOfEntry(const SecretServiceClient::Entry &found)
{
    const QByteArray text = found.attributes.value(QStringLiteral("type")) == QLatin1String("base64")
        ? QByteArray::fromBase64(found.secret)
        : found.secret;
    const QJsonObject entry = QJsonDocument::fromJson(text).object();
    if (!entry.value(QStringLiteral("user")).isString() || !entry.value(QStringLiteral("password")).isString())
        return std::nullopt;
    return URLCredential{entry.value(QStringLiteral("user")).toString(),
                         entry.value(QStringLiteral("password")).toString()};
}

} // namespace

std::optional<URLCredential> KeychainCredentialStore::defaultCredential(const ProtectionSpace &space, QString *error)
{
    QString reason;
    const std::optional<SecretServiceClient::Entry> found = client().find(entryAttributes(space), &reason);
    if (error)
        error->clear();
    if (!found) {
        if (error && !reason.isEmpty())
            *error = storeError(reason);
        return std::nullopt;
    }
    std::optional<URLCredential> credential = credentialOfEntry(*found);
    if (!credential && error)
        *error = QStringLiteral("The secret store's entry for %1 is not a credential.").arg(space.key());
    return credential;
}

std::optional<std::optional<URLCredential>>
KeychainCredentialStore::defaultCredentialWithoutAsking(const ProtectionSpace &space)
{
    QString reason;
    const std::optional<SecretServiceClient::Entry> found =
        client().find(entryAttributes(space), &reason, SecretServiceClient::Asking::WithoutAskingUser);
    if (!found) {
        // None kept is an answer; a locked entry or a failure is left to
        // the ask that may prompt and says why.
        if (reason.isEmpty())
            return std::optional<URLCredential>();
        return std::nullopt;
    }
    // An entry that is not a credential is left to the ask that says so.
    std::optional<URLCredential> credential = credentialOfEntry(*found);
    if (!credential)
        return std::nullopt;
    return credential;
}

bool KeychainCredentialStore::removeCredential(const ProtectionSpace &space, QString *error)
{
    QString reason;
    if (client().remove(entryAttributes(space), &reason)) {
        if (error)
            error->clear();
        return true;
    }
    if (error)
        *error = storeError(reason);
    return false;
}
