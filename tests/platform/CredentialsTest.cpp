// Credential stores: the in-memory store keeps one credential per protection
// space; the secret-store implementation, with no secret store to reach,
// fails with a clear error and leaves no password in any file; a credential
// read ahead on a thread of its own answers the first ask for its space.
#include "platform/Credentials.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

ProtectionSpace space(const QString &host, int port)
{
    return {host, port, QStringLiteral("https"), QString(), ProtectionSpaceAuthenticationMethodHTMLForm};
}

// What a store read ahead answers without asking the user, and on which
// thread it was asked; it answers once `release` is set.
struct AheadRead {
    std::optional<std::optional<URLCredential>> answer;
    std::shared_future<void> release;
    std::thread::id askedOn;
    std::atomic<int> asks{0};
};

class AheadReader final : public CredentialStore
{
public:
    explicit AheadReader(AheadRead &read) : m_read(read) {}
    bool setDefaultCredential(const URLCredential &, const ProtectionSpace &, QString *) override { return false; }
    std::optional<URLCredential> defaultCredential(const ProtectionSpace &, QString *) override
    {
        ADD_FAILURE() << "the read ahead asked in a way that may ask the user";
        return std::nullopt;
    }
    bool removeCredential(const ProtectionSpace &, QString *) override { return false; }
    std::optional<std::optional<URLCredential>> defaultCredentialWithoutAsking(const ProtectionSpace &) override
    {
        m_read.askedOn = std::this_thread::get_id();
        ++m_read.asks;
        if (m_read.release.valid())
            m_read.release.wait();
        return m_read.answer;
    }

private:
    AheadRead &m_read;
};

} // namespace

TEST(CredentialsTest, InMemoryStoreKeepsOneCredentialPerSpace)
{
    InMemoryCredentialStore store;
    const ProtectionSpace a = space(QStringLiteral("postage.test"), 443);
    const ProtectionSpace b = space(QStringLiteral("postage.test"), 8443);
    EXPECT_FALSE(store.defaultCredential(a));
    ASSERT_TRUE(store.setDefaultCredential({QStringLiteral("1234567"), QStringLiteral("one")}, a));
    ASSERT_TRUE(store.setDefaultCredential({QStringLiteral("1234567"), QStringLiteral("two")}, a));
    ASSERT_TRUE(store.setDefaultCredential({QStringLiteral("7654321"), QStringLiteral("other")}, b));
    EXPECT_EQ(store.credentials().size(), 2);
    EXPECT_EQ(store.defaultCredential(a), (URLCredential{QStringLiteral("1234567"), QStringLiteral("two")}));
    EXPECT_NE(a.key(), b.key());
    EXPECT_TRUE(store.removeCredential(a));
    EXPECT_FALSE(store.defaultCredential(a));
    EXPECT_TRUE(store.defaultCredential(b));
}

TEST(CredentialsTest, RegisteredStoreIsAnsweredUntilRemoved)
{
    auto memory = std::make_shared<InMemoryCredentialStore>();
    setCredentialStore(memory);
    EXPECT_EQ(credentialStore(), memory);
    setCredentialStore(nullptr);
    EXPECT_NE(credentialStore(), memory);
    EXPECT_TRUE(credentialStore());
    setCredentialStore(nullptr);
}

TEST(CredentialsTest, WithoutASecretStoreNothingIsStoredAndTheErrorSaysSo)
{
    // No session bus to reach: the secret store is not running.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-test-bus");
    auto store = std::make_shared<KeychainCredentialStore>();
    const ProtectionSpace where = space(QStringLiteral("postage.test"), 443);
    QString error;
    const bool stored =
        store->setDefaultCredential({QStringLiteral("1234567"), QStringLiteral("plain secret 9431")}, where, &error);
    if (saved.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    if (stored) {
        store->removeCredential(where);
        GTEST_SKIP() << "a secret store answered on this machine";
    }
    EXPECT_TRUE(error.contains(QStringLiteral("Nothing was stored"))) << error.toStdString();

    // No file under the test's home, configuration or support folders
    // holds the password.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        EXPECT_FALSE(file.readAll().contains("plain secret 9431")) << file.fileName().toStdString();
    }
}

TEST(CredentialsTest, ACredentialReadAheadAnswersTheFirstAskForItsSpaceOnly)
{
    const ProtectionSpace server = space(QStringLiteral("postage.test"), 443);
    const URLCredential read{QStringLiteral("1234567"), QStringLiteral("read ahead")};
    const URLCredential kept{QStringLiteral("1234567"), QStringLiteral("in the store")};
    struct Case {
        const char *name;
        std::optional<std::optional<URLCredential>> readAhead;
        std::optional<URLCredential> firstAnswer;
    };
    const Case cases[] = {
        {"found without asking", std::optional<URLCredential>(read), read},
        {"none kept", std::optional<URLCredential>(), std::nullopt},
        // Locked, unreadable, or not a credential: the store is asked as
        // ever (and may ask the user, or say why).
        {"the store would have to ask", std::nullopt, kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<InMemoryCredentialStore>();
        ASSERT_TRUE(store->setDefaultCredential(kept, server));
        AheadRead ahead;
        ahead.answer = c.readAhead;
        CredentialReadAhead readAhead(
            store, [&ahead] { return std::make_unique<AheadReader>(ahead); }, server);
        QString error = QStringLiteral("not cleared");
        EXPECT_EQ(readAhead.defaultCredential(server, &error), c.firstAnswer);
        EXPECT_TRUE(error.isEmpty());
        // Every later ask is the store's.
        EXPECT_EQ(readAhead.defaultCredential(server), kept);
        readAhead.finish();
        EXPECT_EQ(ahead.asks, 1);
        EXPECT_NE(ahead.askedOn, std::this_thread::get_id());
    }
}

TEST(CredentialsTest, ACredentialReadAheadIsWaitedForAndDroppedWhenItsSpaceChanges)
{
    const ProtectionSpace server = space(QStringLiteral("postage.test"), 443);
    const ProtectionSpace other = space(QStringLiteral("postage.test"), 8443);
    const URLCredential read{QStringLiteral("1234567"), QStringLiteral("read ahead")};
    const URLCredential kept{QStringLiteral("1234567"), QStringLiteral("in the store")};

    // The first ask comes while the read is still under way: it waits for
    // it rather than asking the store a second time.
    {
        auto store = std::make_shared<InMemoryCredentialStore>();
        std::promise<void> release;
        AheadRead ahead;
        ahead.answer = std::optional<URLCredential>(read);
        ahead.release = release.get_future().share();
        CredentialReadAhead readAhead(
            store, [&ahead] { return std::make_unique<AheadReader>(ahead); }, server);
        std::thread releaser([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.set_value();
        });
        EXPECT_EQ(readAhead.defaultCredential(server), read);
        releaser.join();
    }
    // Another space's ask goes to the store and leaves the read for its own.
    {
        auto store = std::make_shared<InMemoryCredentialStore>();
        ASSERT_TRUE(store->setDefaultCredential(kept, other));
        AheadRead ahead;
        ahead.answer = std::optional<URLCredential>(read);
        CredentialReadAhead readAhead(
            store, [&ahead] { return std::make_unique<AheadReader>(ahead); }, server);
        EXPECT_EQ(readAhead.defaultCredential(other), kept);
        EXPECT_EQ(readAhead.defaultCredential(server), read);
    }
    // A credential kept or removed for the space before the first ask makes
    // what was read out of date: the store answers.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "kept anew");
        auto store = std::make_shared<InMemoryCredentialStore>();
        AheadRead ahead;
        ahead.answer = std::optional<URLCredential>(read);
        CredentialReadAhead readAhead(
            store, [&ahead] { return std::make_unique<AheadReader>(ahead); }, server);
        readAhead.finish();
        if (removed) {
            EXPECT_TRUE(readAhead.removeCredential(server));
            EXPECT_EQ(readAhead.defaultCredential(server), std::nullopt);
        } else {
            EXPECT_TRUE(readAhead.setDefaultCredential(kept, server));
            EXPECT_EQ(readAhead.defaultCredential(server), kept);
        }
        EXPECT_EQ(store->writes(), removed ? 0 : 1);
    }
}
