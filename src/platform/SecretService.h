#pragma once
// A small client of the desktop's Secret Service (org.freedesktop.secrets on
// the session bus: gnome-keyring, KeePassXC, KWallet), spoken directly over
// Qt D-Bus on the connection the program already holds.
//
// Entries are found by their attributes (a map of texts) and hold a secret
// (bytes with a content type). Secrets cross the bus in a "plain" session:
// the session bus is the user's own and nothing of the secret is written
// anywhere by this client. A locked collection or item is unlocked on use;
// the service then shows its own prompt, which is waited for in a local event
// loop that takes no input of this program. A stop of the program
// (ProgramExit.h) ends that wait: the prompt is dismissed on the service and
// the operation fails with the reason.
//
// Every operation answers false or nothing with a reason in *error when the
// service is not there or refuses; none of them retries. Main thread only,
// except find() without asking the user, which only makes blocking calls on
// the connection and may be made from any thread.
#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QString>

#include <optional>

class SecretServiceClient
{
public:
    using Attributes = QMap<QString, QString>;

    struct Entry {
        Attributes attributes;
        QByteArray secret;
        QString contentType;
    };

    // The client on the given connection (the session bus by default).
    explicit SecretServiceClient(const QDBusConnection &bus = QDBusConnection::sessionBus());
    SecretServiceClient(const SecretServiceClient &) = delete;
    SecretServiceClient &operator=(const SecretServiceClient &) = delete;

    // Whether find() may unlock a locked entry, the service asking the user
    // for the keyring's password.
    enum class Asking { MayAskUser, WithoutAskingUser };

    // The first entry whose attributes include all of `attributes`, or
    // nothing: with *error empty when there is none, else the reason. Without
    // asking the user, an entry that is only found locked is not read: the
    // reason says so.
    std::optional<Entry> find(const Attributes &attributes, QString *error, Asking asking = Asking::MayAskUser);
    // Keeps an entry with these attributes in the default collection (made
    // when there is none), replacing one with the same attributes there.
    bool store(const QString &label, const Attributes &attributes, const QByteArray &secret, const QString &contentType,
               QString *error);
    // Deletes every entry whose attributes include all of `attributes`;
    // true when none is left (also when there was none).
    bool remove(const Attributes &attributes, QString *error);

private:
    QDBusConnection m_bus;
};
