// The credential store over the Secret Service, against a real
// gnome-keyring-daemon on a private session bus: credentials are kept,
// replaced and removed; entries are shared both ways with QtKeychain, which
// earlier versions of the program kept them through; a locked keyring whose
// prompt cannot be shown is an error, not a hang; an entry that is not a
// credential is refused with the reason; a read that may not ask the user
// answers from another thread, and leaves a locked entry to the ask that may.
#include "platform/Credentials.h"
#include "platform/SecretService.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A session bus of the test's own whose Secret Service is an unlocked
// gnome-keyring-daemon keeping its keyring in a temporary home folder.
class PrivateSecretService
{
public:
    PrivateSecretService()
    {
        for (const char *tool : {"dbus-daemon", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                m_missing = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return;
            }
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        // Services the bus starts (a keyring's prompter) find no display.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_bus.setProcessEnvironment(environment);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QDeadlineTimer deadline(10000);
        while (!m_bus.canReadLine() && !deadline.hasExpired() && m_bus.state() != QProcess::NotRunning)
            m_bus.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        if (m_address.isEmpty()) {
            m_missing = QStringLiteral("the private session bus did not start");
            return;
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        environment.insert(QStringLiteral("KEYRING_PASSWORD"), QStringLiteral("test keyring"));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("printf %s \"$KEYRING_PASSWORD\" | exec "
                                        "gnome-keyring-daemon --foreground --unlock "
                                        "--components=secrets")});
        QDBusConnection bus = connection();
        while (!deadline.hasExpired() && bus.isConnected() &&
               !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            QThread::msleep(50);
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            m_missing = QStringLiteral("gnome-keyring-daemon did not offer the Secret Service");
    }
    ~PrivateSecretService()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("secret-service-test"));
        for (QProcess *process : {&m_keyring, &m_bus}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
        }
    }

    QString missing() const { return m_missing; }
    QString address() const { return m_address; }
    QDBusConnection connection() const
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("secret-service-test"));
    }

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    QString m_missing;
};

ProtectionSpace space(int port)
{
    return {QStringLiteral("127.0.0.1"), port, QStringLiteral("http"), QString(),
            ProtectionSpaceAuthenticationMethodHTMLForm};
}

QKeychain::Error runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error();
}

QByteArray credentialJson(const QString &user, const QString &password)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}})
        .toJson(QJsonDocument::Compact);
}

// Locks the keyring (its login collection); the service's answer.
QDBusMessage lockKeyring(const PrivateSecretService &service)
{
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    return service.connection().call(lock);
}

#define START_SECRET_SERVICE(name)                                                                                     \
    PrivateSecretService name;                                                                                         \
    if (!name.missing().isEmpty())                                                                                     \
    GTEST_SKIP() << name.missing().toStdString()

} // namespace

TEST(SecretServiceTest, CredentialsAreKeptReplacedAndRemovedPerSpace)
{
    START_SECRET_SERVICE(service);
    KeychainCredentialStore store(service.connection());
    QString error = QStringLiteral("not cleared");
    EXPECT_FALSE(store.defaultCredential(space(1), &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    const URLCredential first{QStringLiteral("7000001"), QStringLiteral("first pass phrase")};
    const URLCredential second{QStringLiteral("7000001"), QStringLiteral("second \"pass\" phrase \u00e9")};
    const URLCredential other{QStringLiteral("7000002"), QStringLiteral("other")};
    ASSERT_TRUE(store.setDefaultCredential(first, space(1), &error)) << error.toStdString();
    EXPECT_EQ(store.defaultCredential(space(1), &error), first);
    ASSERT_TRUE(store.setDefaultCredential(second, space(1), &error)) << error.toStdString();
    ASSERT_TRUE(store.setDefaultCredential(other, space(2), &error)) << error.toStdString();
    EXPECT_EQ(store.defaultCredential(space(1), &error), second);
    EXPECT_EQ(store.defaultCredential(space(2), &error), other);

    // The replaced entry is gone, not kept beside the new one.
    SecretServiceClient client(service.connection());
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), QStringLiteral("Tolvane")}});
    const QDBusMessage found = service.connection().call(search);
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    EXPECT_EQ(qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0)).size(), 2);

    EXPECT_TRUE(store.removeCredential(space(1), &error)) << error.toStdString();
    EXPECT_FALSE(store.defaultCredential(space(1), &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(store.defaultCredential(space(2), &error), other);
    EXPECT_TRUE(store.removeCredential(space(1), &error)) << "removing what is not kept: " << error.toStdString();
}

TEST(SecretServiceTest, EntriesAreSharedBothWaysWithQtKeychain)
{
    START_SECRET_SERVICE(service);
    // QtKeychain reaches the Secret Service through the session bus of the
    // environment.
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.address().toUtf8());
    KeychainCredentialStore store(service.connection());

    // Written by QtKeychain, as earlier versions of the program kept it.
    {
        QKeychain::WritePasswordJob job(QStringLiteral("Tolvane"));
        job.setKey(space(1).key());
        job.setBinaryData(credentialJson(QStringLiteral("7000001"), QStringLiteral("kept earlier")));
        ASSERT_EQ(runJob(job), QKeychain::NoError) << job.errorString().toStdString();
    }
    QString error;
    EXPECT_EQ(store.defaultCredential(space(1), &error),
              (URLCredential{QStringLiteral("7000001"), QStringLiteral("kept earlier")}))
        << error.toStdString();

    // Written by the store, read by QtKeychain.
    ASSERT_TRUE(store.setDefaultCredential({QStringLiteral("7000002"), QStringLiteral("kept now")}, space(2), &error))
        << error.toStdString();
    QKeychain::ReadPasswordJob read(QStringLiteral("Tolvane"));
    read.setKey(space(2).key());
    ASSERT_EQ(runJob(read), QKeychain::NoError) << read.errorString().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(read.binaryData()).object(),
              QJsonDocument::fromJson(credentialJson(QStringLiteral("7000002"), QStringLiteral("kept now"))).object());

    // Removed by the store: QtKeychain finds nothing either.
    ASSERT_TRUE(store.removeCredential(space(2), &error)) << error.toStdString();
    QKeychain::ReadPasswordJob gone(QStringLiteral("Tolvane"));
    gone.setKey(space(2).key());
    EXPECT_EQ(runJob(gone), QKeychain::EntryNotFound);
}

TEST(SecretServiceTest, AnEntryThatIsNotACredentialIsRefusedWithTheReason)
{
    START_SECRET_SERVICE(service);
    SecretServiceClient client(service.connection());
    QString error;
    const SecretServiceClient::Attributes attributes{{QStringLiteral("user"), space(1).key()},
                                                     {QStringLiteral("server"), QStringLiteral("Tolvane")},
                                                     {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                                     {QStringLiteral("type"), QStringLiteral("plaintext")}};
    ASSERT_TRUE(
        client.store(QStringLiteral("Tolvane"), attributes, "not a credential", QStringLiteral("text/plain"), &error))
        << error.toStdString();
    KeychainCredentialStore store(service.connection());
    EXPECT_FALSE(store.defaultCredential(space(1), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is not a credential"))) << error.toStdString();
}

TEST(SecretServiceTest, ALockedKeyringWhosePromptCannotShowIsAnErrorAndKeepsItsEntries)
{
    START_SECRET_SERVICE(service);
    KeychainCredentialStore store(service.connection());
    QString error;
    const URLCredential kept{QStringLiteral("7000001"), QStringLiteral("locked away")};
    ASSERT_TRUE(store.setDefaultCredential(kept, space(1), &error)) << error.toStdString();

    // Locked: the service would ask for the keyring's password in a prompt
    // of its own, which nothing can show on this private bus.
    const QDBusMessage locked = lockKeyring(service);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    EXPECT_FALSE(store.defaultCredential(space(1), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Nothing was stored"))) << error.toStdString();
    EXPECT_FALSE(store.setDefaultCredential({QStringLiteral("7000001"), QStringLiteral("new")}, space(1), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SecretServiceTest, AReadWithoutAskingTheUserAnswersOnlyWhatIsUnlocked)
{
    START_SECRET_SERVICE(service);
    KeychainCredentialStore store(service.connection());
    const URLCredential kept{QStringLiteral("7000001"), QStringLiteral("read ahead")};
    QString error;
    ASSERT_TRUE(store.setDefaultCredential(kept, space(1), &error)) << error.toStdString();

    // From a thread of its own, as the launch reads it ahead.
    std::optional<std::optional<URLCredential>> found;
    std::optional<std::optional<URLCredential>> none;
    std::thread reader([&] {
        found = store.defaultCredentialWithoutAsking(space(1));
        none = store.defaultCredentialWithoutAsking(space(2));
    });
    reader.join();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, kept);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    // Locked, the entry would take the service's prompt: nothing is read.
    const QDBusMessage locked = lockKeyring(service);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    EXPECT_FALSE(store.defaultCredentialWithoutAsking(space(1)).has_value());
}
