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

KeychainCredentialStore::KeychainCredentialStore() : KeychainCredentialStore(QDBusConnection::sessionBus()) {}

KeychainCredentialStore::KeychainCredentialStore(const QDBusConnection &bus)
    : m_client(std::make_unique<SecretServiceClient>(bus))
{}

KeychainCredentialStore::~KeychainCredentialStore() = default;

bool KeychainCredentialStore::setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                                                   QString *error)
{
    const QJsonObject entry{{QStringLiteral("user"), credential.user},
                            {QStringLiteral("password"), credential.password}};
    SecretServiceClient::Attributes attributes = entryAttributes(space);
    attributes.insert(QStringLiteral("type"), QStringLiteral("base64"));
    QString reason;
    if (m_client->store(ServiceName, attributes, QJsonDocument(entry).toJson(QJsonDocument::Compact).toBase64(),
                        SecretContentType, &reason)) {
        if (error)
            error->clear();
        return true;
    }
    if (error)
        *error = storeError(reason);
    return false;
}

std::optional<URLCredential> KeychainCredentialStore::defaultCredential(const ProtectionSpace &space, QString *error)
{
    QString reason;
    const std::optional<SecretServiceClient::Entry> found = m_client->find(entryAttributes(space), &reason);
    if (error)
        error->clear();
    if (!found) {
        if (error && !reason.isEmpty())
            *error = storeError(reason);
        return std::nullopt;
    }
    const QByteArray text = found->attributes.value(QStringLiteral("type")) == QLatin1String("base64")
        ? QByteArray::fromBase64(found->secret)
        : found->secret;
    const QJsonObject entry = QJsonDocument::fromJson(text).object();
    if (!entry.value(QStringLiteral("user")).isString() || !entry.value(QStringLiteral("password")).isString()) {
        if (error)
            *error = QStringLiteral("The secret store's entry for %1 is not a credential.").arg(space.key());
        return std::nullopt;
    }
    return URLCredential{entry.value(QStringLiteral("user")).toString(),
                         entry.value(QStringLiteral("password")).toString()};
}

bool KeychainCredentialStore::removeCredential(const ProtectionSpace &space, QString *error)
{
    QString reason;
    if (m_client->remove(entryAttributes(space), &reason)) {
        if (error)
            error->clear();
        return true;
    }
    if (error)
        *error = storeError(reason);
    return false;
}
