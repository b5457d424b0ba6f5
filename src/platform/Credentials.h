#pragma once
// Permanent URL credentials: a user name and a password kept for a
// protection space (the host, port and scheme of a server, a realm and an
// authentication method), as the postage-server client keeps the account
// number and pass phrase when the user asks it to.
//
// The credential store is one injectable object. Unless something else is
// registered, the answers come from the desktop's secret store (the Secret
// Service on the session bus). When no secret store is running
// (or it refuses), an operation fails with a clear error text and nothing is
// stored anywhere else: a password never reaches a plain file. Tests register
// InMemoryCredentialStore.
//
// A store is used from the main thread. A launch that signs in with the kept
// pass phrase reads it ahead, on a thread of its own, beside its first steps
// (CredentialReadAhead).
#include <QDBusConnection>
#include <QMap>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The authentication method of a credential entered in a web form.
inline const QString ProtectionSpaceAuthenticationMethodHTMLForm = QStringLiteral("NSURLAuthenticationMethodHTMLForm");

struct ProtectionSpace {
    QString host;
    int port = 0;
    QString protocol; // the URL scheme, "https"
    QString realm;    // empty for none
    QString authenticationMethod;

    // The text that names the space in a store:
    // "<protocol>://<host>:<port>/<realm> <method>".
    QString key() const;
    friend bool operator==(const ProtectionSpace &, const ProtectionSpace &) = default;
};

struct URLCredential {
    QString user;
    QString password;
    friend bool operator==(const URLCredential &, const URLCredential &) = default;
};

class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // Keeps the credential for the space, replacing the one kept before.
    // False (with the reason in *error) when it could not be kept.
    virtual bool setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                                      QString *error = nullptr) = 0;
    // The credential kept for the space; nothing when none is kept or the
    // store cannot be read (the reason in *error, empty when none is kept).
    virtual std::optional<URLCredential> defaultCredential(const ProtectionSpace &space, QString *error = nullptr) = 0;
    // Forgets the space's credential; true when none is kept afterwards.
    virtual bool removeCredential(const ProtectionSpace &space, QString *error = nullptr) = 0;
    // The space's credential as defaultCredential() answers it (an empty
    // optional inside when none is kept), when the store can answer without
    // asking the user anything; nothing when it would have to ask (a locked
    // keyring), cannot be read, or cannot be asked from another thread. A
    // store that answers may be asked from any thread.
    virtual std::optional<std::optional<URLCredential>> defaultCredentialWithoutAsking(const ProtectionSpace &space)
    {
        (void)space;
        return std::nullopt;
    }
    // Makes sure the store is unlocked before a pass phrase is kept in it,
    // asking the user when the store needs it. False, with the store's
    // error number in *errorCode, when it stays locked. A store that unlocks
    // itself on first use (the Secret Service prompts then) answers true.
    virtual bool unlockStore(int *errorCode = nullptr)
    {
        if (errorCode)
            *errorCode = 0;
        return true;
    }
};

// Credentials in memory only, for tests.
class InMemoryCredentialStore final : public CredentialStore
{
public:
    bool setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                              QString *error = nullptr) override;
    std::optional<URLCredential> defaultCredential(const ProtectionSpace &space, QString *error = nullptr) override;
    bool removeCredential(const ProtectionSpace &space, QString *error = nullptr) override;
    // Answers as setUnlockRefusal() said: true unless a refusal code is set.
    bool unlockStore(int *errorCode = nullptr) override;
    // A code other than 0 makes every unlock fail with it; 0 unlocks again.
    void setUnlockRefusal(int code) { m_unlockRefusal = code; }
    // How often unlockStore() was asked.
    int unlockRequests() const { return m_unlockRequests; }

    // Everything kept, by the spaces' keys.
    QMap<QString, URLCredential> credentials() const { return m_credentials; }
    // How often setDefaultCredential() was asked, kept or refused.
    int writes() const { return m_writes; }
    // A non-empty reason makes every write fail with it; empty writes again.
    void setWriteRefusal(const QString &reason) { m_writeRefusal = reason; }

private:
    QMap<QString, URLCredential> m_credentials;
    int m_unlockRefusal = 0;
    int m_unlockRequests = 0;
    int m_writes = 0;
    QString m_writeRefusal;
};

class SecretServiceClient;

// The desktop's secret store (the Secret Service) under the service name
// "Tolvane"; each credential is one entry named by its space's key, as
// QtKeychain names its entries.
class KeychainCredentialStore final : public CredentialStore
{
public:
    // On the session bus; a test names a bus of its own.
    KeychainCredentialStore();
    explicit KeychainCredentialStore(const QDBusConnection &bus);
    ~KeychainCredentialStore() override;

    bool setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                              QString *error = nullptr) override;
    std::optional<URLCredential> defaultCredential(const ProtectionSpace &space, QString *error = nullptr) override;
    bool removeCredential(const ProtectionSpace &space, QString *error = nullptr) override;
    // An unlocked entry only: a locked one would make the service prompt.
    std::optional<std::optional<URLCredential>> defaultCredentialWithoutAsking(const ProtectionSpace &space) override;

private:
    SecretServiceClient &client();

    std::unique_ptr<SecretServiceClient> m_client;
};

// The kept credential of one space, read on a thread of its own while the
// launch does its first steps, so that the sign-in with the kept pass phrase
// does not wait for the secret store's replies. It stands in front of the
// program's store: the first ask for that space's credential takes what was
// read ahead (waiting for the read if it is still under way); every other
// ask, and that one when the store could not answer without asking the user
// (a locked keyring, whose prompt then shows as it did), goes to the store.
// Keeping or removing the space's credential first drops what was read.
class CredentialReadAhead final : public CredentialStore
{
public:
    // Starts reading `space` from the store `makeReader` makes (made and used
    // by the reading thread only, and only without asking the user); `store`
    // answers everything else.
    CredentialReadAhead(std::shared_ptr<CredentialStore> store,
                        std::function<std::unique_ptr<CredentialStore>()> makeReader, const ProtectionSpace &space);
    ~CredentialReadAhead() override;
    CredentialReadAhead(const CredentialReadAhead &) = delete;
    CredentialReadAhead &operator=(const CredentialReadAhead &) = delete;

    bool setDefaultCredential(const URLCredential &credential, const ProtectionSpace &space,
                              QString *error = nullptr) override;
    std::optional<URLCredential> defaultCredential(const ProtectionSpace &space, QString *error = nullptr) override;
    bool removeCredential(const ProtectionSpace &space, QString *error = nullptr) override;
    bool unlockStore(int *errorCode = nullptr) override;

    // Waits for the reading thread (bounded by the store's own call
    // time-outs); called before the program ends.
    void finish();

private:
    // What was read, once the thread is done; nothing when it had to give up.
    std::optional<std::optional<URLCredential>> takeReadAhead(const ProtectionSpace &space);
    void drop(const ProtectionSpace &space);

    const std::shared_ptr<CredentialStore> m_store;
    const ProtectionSpace m_space;
    std::mutex m_mutex;
    std::condition_variable m_readDone;
    bool m_done = false;
    bool m_taken = false;
    std::optional<std::optional<URLCredential>> m_read;
    std::thread m_thread;
};

// Registers the store (nullptr brings back the keychain store).
void setCredentialStore(std::shared_ptr<CredentialStore> store);
std::shared_ptr<CredentialStore> credentialStore();
