// The web view trusts the program's extra certificate authority
// (httpCAFileForHost(), the stand-ins' in a demo run) as its HTTPS clients do: a
// page of an HTTPS server whose certificate that authority signed loads, and
// without the authority it does not; a chain whose links do not sign each
// other is refused.
#include "platform/HttpClient.h"
#include "webview/LockedWebView.h"

#include "LocalHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSslSocket>
#include <QWebEnginePage>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// A policy that shows no script alert and answers every script confirm with false, so a page's
// dialogs need no one at the screen.
class QuietPolicy final : public WebViewPolicy
{
public:
    void scriptAlert(const QString &) override {}
    bool scriptConfirm(const QString &) override { return false; }
};

// The certificate chain the server presents, read by a socket that checks
// nothing.
QList<QSslCertificate> presentedChain(const LocalHttpServer &server)
{
    QSslSocket socket;
    // The server's certificate is signed by the test's own authority, so the handshake raises
    // errors; ignoring them lets the presented chain be read anyway.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket] { socket.ignoreSslErrors(); });
    const QUrl url(server.baseUrl());
    socket.connectToHostEncrypted(url.host(), quint16(url.port()));
    // After ten seconds without a handshake the empty list returned makes the caller's
    // ASSERT_FALSE(chain.isEmpty()) stop the test.
    if (!socket.waitForEncrypted(10000))
        return {};
    return socket.peerCertificateChain();
}

TEST(ExtraAuthority, AChainIsTrustedOnlyWhenTheExtraAuthoritySignedIt)
{
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening());
    const QList<QSslCertificate> chain = presentedChain(server);
    ASSERT_FALSE(chain.isEmpty());
    const QList<QSslCertificate> authority =
        QSslCertificate::fromPath(LocalHttpServer::testCertificateAuthorityFile(), QSsl::Pem);
    ASSERT_FALSE(authority.isEmpty());

    // Each case pairs an extra authority file with a chain and the answer isChainOfExtraAuthority
    // must give. QString() stands for no extra authority, and "authority + chain" puts the
    // authority first so the links do not sign each other.
    const struct {
        const char *name;
        QString caFile;
        QList<QSslCertificate> chain;
        bool trusted;
    } cases[] = {
        {"the server's chain, the authority named", LocalHttpServer::testCertificateAuthorityFile(), chain, true},
        {"the server's chain, no extra authority", QString(), chain, false},
        {"the authority above the server's certificate", LocalHttpServer::testCertificateAuthorityFile(),
         chain + authority, true},
        {"links that do not sign each other", LocalHttpServer::testCertificateAuthorityFile(), authority + chain,
         false},
        {"no chain", LocalHttpServer::testCertificateAuthorityFile(), {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The authority file is program-wide state read by the check, so it is set before every
        // case.
        setHttpCAFile(c.caFile);
        EXPECT_EQ(LockedWebPage::isChainOfExtraAuthority(c.chain, QUrl(server.baseUrl()).host()), c.trusted);
    }
    // Cleared so the tests that follow start without the extra authority.
    setHttpCAFile(QString());
}

TEST(ExtraAuthority, APageOfTheAuthoritysServerLoadsOnlyWithIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (the Xvfb fixture)";
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening());
    server.setReply("/page", ScriptedReply::text(200, "<html><head><title>Stores</title></head></html>", "text/html"));
    for (const bool withAuthority : {true, false}) {
        SCOPED_TRACE(withAuthority ? "with the authority" : "without it");
        setHttpCAFile(withAuthority ? LocalHttpServer::testCertificateAuthorityFile() : QString());
        QuietPolicy policy;
        LockedWebView view(&policy);
        // Stays empty until loadFinished fires, which lets the wait tell "no answer yet" from a
        // failed load.
        std::optional<bool> loaded;
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
        view.load(QUrl(server.url(QStringLiteral("/page"))));
        // Up to 20 seconds, with events served in 20 ms slices so the view's signal can arrive.
        QDeadlineTimer deadline(20000);
        while (!loaded && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A load that never finishes fails here rather than dereferencing an empty optional below.
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, withAuthority);
        if (withAuthority) {
            // The served title shows that the real page rendered, not an error page.
            EXPECT_EQ(view.title(), QStringLiteral("Stores"));
        }
    }
    // Cleared for later tests, since the last pass may have failed before resetting.
    setHttpCAFile(QString());
}

} // namespace
