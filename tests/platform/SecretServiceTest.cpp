// The credential store over the Secret Service, against a real
// gnome-keyring-daemon on a private session bus: credentials are kept,
// replaced and removed; entries are shared both ways with QtKeychain, which
// earlier versions of the program kept them through; a locked keyring whose
// prompt cannot be shown is an error, not a hang; an entry that is not a
// credential is refused with the reason; a read that may not ask the user
// answers from another thread, and leaves a locked entry to the ask that may.
#include "platform/Credentials.h"
#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"
#include "platform/SecretService.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// A session bus of the test's own whose Secret Service is an unlocked
// gnome-keyring-daemon keeping its keyring in a temporary home folder (or,
// without the keyring, a bus on which a test offers a service of its own).
class PrivateSecretService
{
public:
    enum class Keyring { Started, None };

    explicit PrivateSecretService(Keyring keyring = Keyring::Started)
    {
        for (const char *tool : {"dbus-daemon", "gnome-keyring-daemon"}) {
            if (keyring == Keyring::None && QLatin1String(tool) != QLatin1String("dbus-daemon"))
                continue;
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
        if (keyring == Keyring::None)
            return;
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
            if (process->state() == QProcess::NotRunning)
                continue;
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

// A Secret Service of the test's own: its one item is locked, and the prompt
// that unlocks it never completes, whatever is done at it; it records whether
// the prompt was shown and dismissed. It answers on the bus's own thread, so
// that the client's blocking calls on the main thread are answered.
class NeverEndingPrompt : public QDBusVirtualObject
{
public:
    static constexpr const char *Root = "/org/freedesktop/secrets";
    static constexpr const char *Item = "/org/freedesktop/secrets/collection/login/1";
    static constexpr const char *Prompt = "/org/freedesktop/secrets/prompt/u1";

    std::atomic<bool> shown{false};
    std::atomic<bool> dismissed{false};
    // Called on the service's thread when the prompt shows.
    std::function<void()> onShown;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        QList<QVariant> answer;
        if (member == QLatin1String("SearchItems")) {
            answer = {QVariant::fromValue(QList<QDBusObjectPath>{}),
                      QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QLatin1String(Item))})};
        } else if (member == QLatin1String("Unlock")) {
            answer = {QVariant::fromValue(QList<QDBusObjectPath>{}),
                      QVariant::fromValue(QDBusObjectPath(QLatin1String(Prompt)))};
        } else if (member == QLatin1String("Prompt")) {
            shown = true;
            if (onShown)
                onShown();
        } else if (member == QLatin1String("Dismiss")) {
            dismissed = true;
        } else {
            return false;
        }
        connection.send(message.createReply(answer));
        return true;
    }
};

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

// A stop of the program (a signal, Quit) while the main thread waits for the
// secret store's own prompt: the prompt is dismissed on the service, the wait
// ends although the prompt never completes, and the read fails with the
// reason.
TEST(SecretServiceTest, AStopDismissesThePromptThatNeverCompletesAndEndsTheWait)
{
    PrivateSecretService bus(PrivateSecretService::Keyring::None);
    if (!bus.missing().isEmpty())
        GTEST_SKIP() << bus.missing().toStdString();
    NeverEndingPrompt service;
    // The stop comes as a signal's does: on the main thread's event loop,
    // once the prompt shows.
    service.onShown = [] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { requestProgramExit(0); }, Qt::QueuedConnection);
    };
    const QString serviceConnection = QStringLiteral("never-ending-prompt");
    QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address(), serviceConnection);
    // Registered before it moves to its thread: the registration gives the
    // object a child of the bus's own, which can only be made in the
    // object's thread (else it is made without its parent, and leaks).
    ASSERT_TRUE(
        serviceBus.registerVirtualObject(QLatin1String(NeverEndingPrompt::Root), &service, QDBusConnection::SubPath));
    QThread serviceThread;
    service.moveToThread(&serviceThread);
    serviceThread.start();
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.secrets")));
    // Only should the stop not end the wait: the service goes away, which
    // ends it too, so that the test fails instead of hanging.
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout,
                     [&serviceBus] { serviceBus.unregisterService(QStringLiteral("org.freedesktop.secrets")); });
    failSafe.start(20000);

    SecretServiceClient client(bus.connection());
    QString error;
    const auto found = client.find({{QStringLiteral("server"), QStringLiteral("Tolvane")}}, &error,
                                   SecretServiceClient::Asking::MayAskUser);
    const bool stopAsked = programExitRequested();
    resetProgramExitForTesting();
    failSafe.stop();

    EXPECT_FALSE(found.has_value());
    EXPECT_TRUE(service.shown);
    EXPECT_TRUE(stopAsked);
    EXPECT_TRUE(service.dismissed);
    EXPECT_TRUE(error.contains(QStringLiteral("dismissed"))) << error.toStdString();
    EXPECT_EQ(mainThreadWaitCount(), 0);

    serviceBus.unregisterObject(QLatin1String(NeverEndingPrompt::Root), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(serviceConnection);
    serviceThread.quit();
    serviceThread.wait();
    QCoreApplication::processEvents();
}
