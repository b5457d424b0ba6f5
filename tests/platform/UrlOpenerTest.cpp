// openUrlText: a URL given as text reaches the registered opener exactly as
// written (a QUrl would lowercase the host, where the program's own URLs
// name their command); text that is no URL reaches no opener. An opener that
// knows no text road is given the text as a QUrl. The desktop's opener names
// a URL it could not open by its page alone, and on a desktop platform no
// one else writes the URL out either: neither Qt's own desktop services nor
// the opener it starts.
#include "platform/UrlOpener.h"

#include "ConsoleCapture.h"
#include "EventLoopWait.h"
#include "RecordingUrlOpener.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace tolvane::test;

namespace {

TEST(UrlOpenerText, TheTextReachesTheOpenerAsWrittenOrNotAtAll)
{
    UrlOpenerScope scope;
    const QString url = QStringLiteral("tolvane://newShipment2?ToAddress=Ann%0A1%20Main%20St;ToEMail=;ToPhone=");
    EXPECT_TRUE(openUrlText(url));
    for (const QString &text : {QString(), QStringLiteral("tolvane://new Shipment2?a=1"), QStringLiteral("%zz")})
        EXPECT_FALSE(openUrlText(text)) << text.toStdString();
    EXPECT_EQ(scope->openedTexts, QStringList{url});
    EXPECT_TRUE(scope->opened.isEmpty());
}

TEST(UrlOpenerText, AnOpenerWithoutATextRoadGetsAQUrl)
{
    class UrlOnlyOpener final : public UrlOpener
    {
    public:
        QList<QUrl> opened;
        bool openUrl(const QUrl &url, bool) override
        {
            opened << url;
            return true;
        }
    };
    auto opener = std::make_shared<UrlOnlyOpener>();
    setUrlOpener(opener);
    EXPECT_TRUE(openUrlText(QStringLiteral("https://example.com/a?b=c")));
    setUrlOpener(nullptr);
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a?b=c"))});
}

TEST(DesktopUrlOpener, AURLItCouldNotOpenIsNamedByItsPageWithoutItsSecrets)
{
    // No program on the path: the desktop can open nothing, and nothing is
    // started.
    QTemporaryDir emptyFolder;
    ASSERT_TRUE(emptyFolder.isValid());
    struct PathScope {
        const QByteArray saved = qgetenv("PATH");
        ~PathScope() { qputenv("PATH", saved); }
    } path;
    qputenv("PATH", emptyFolder.path().toLocal8Bit());
    setUrlOpener(nullptr);

    const QString url = QStringLiteral("https://webuser:userinfo-secret@account.example.com:8443/account/online.asp"
                                       "?AccountID=0401234567&AccountPW=query-secret#fragment-secret");
    const QString page = QStringLiteral("https://account.example.com:8443/account/online.asp");
    const struct {
        const char *road;
        std::function<bool()> open;
        QString named;
    } cases[] = {
        {"a URL", [&] { return openUrl(QUrl(url, QUrl::StrictMode)); }, page},
        {"a URL as text", [&] { return openUrlText(url); }, page},
        // Text that is no URL is never written out.
        {"text that is no URL",
         [&] {
             return urlOpener()->openUrlText(QString(url).replace(QStringLiteral("online"), QStringLiteral("on line")),
                                             false);
         },
         QStringLiteral("a URL that is not valid")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.road);
        ConsoleCapture console;
        EXPECT_FALSE(c.open());
        const QStringList lines = console.lines();
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("could not open ") + c.named);
    }
}

// An environment variable set (or unset) while it lives.
class EnvironmentScope
{
public:
    EnvironmentScope(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvironmentScope() { set(m_saved); }
    EnvironmentScope(const EnvironmentScope &) = delete;
    EnvironmentScope &operator=(const EnvironmentScope &) = delete;

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

// Everything written to the standard error stream while it lives, by
// whoever writes it: Qt's own warnings, a program started from here.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) {
            ::dup2(file, STDERR_FILENO);
            ::close(file);
        }
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    QString text() const
    {
        std::fflush(stderr);
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_path;
    int m_saved = -1;
};

// On the desktop's own platform (xcb, under Xvfb: see CMakeLists.txt), where
// Qt would hand a URL to the desktop itself: a URL whose query holds the web
// password reaches the standard error stream neither when no opener exists
// nor when the opener fails and says so with the URL; the program's own line
// names the page alone.
TEST(DesktopUrlOpenerOnXvfb, NoSecretOfTheURLReachesTheStandardErrorStream)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs on the xcb platform only";
    setUrlOpener(nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString url = QStringLiteral("https://webuser:userinfo-secret@account.example.com:8443/account/online.asp"
                                       "?AccountID=0401234567&AccountPW=query-secret#fragment-secret");
    const QString page = QStringLiteral("https://account.example.com:8443/account/online.asp");
    const QStringList secrets{QStringLiteral("userinfo-secret"), QStringLiteral("query-secret"),
                              QStringLiteral("fragment-secret"), QStringLiteral("AccountPW")};

    // An opener as the desktop's says it cannot open the URL, naming it;
    // it leaves a file once it has said so.
    const QString failing = dir.filePath(QStringLiteral("failing"));
    ASSERT_TRUE(QDir().mkpath(failing));
    const QString said = dir.filePath(QStringLiteral("said"));
    {
        QFile script(QDir(failing).filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf \"xdg-open: no method available for opening '%s'\\n\" \"$1\" "
                                    ">&2\n: > '%1'\nexit 3\n")
                         .arg(said)
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));

    const struct {
        const char *name;
        QString path;
        bool opened;
    } openers[] = {{"no opener", empty, false}, {"an opener that fails", failing, true}};
    const struct {
        const char *name;
        std::function<bool()> open;
    } roads[] = {{"a URL", [&] { return openUrl(QUrl(url, QUrl::StrictMode)); }},
                 {"a URL as text", [&] { return openUrlText(url); }}};
    // Qt's desktop services also look for a browser of the environment's.
    const EnvironmentScope browser("BROWSER", std::nullopt);
    const EnvironmentScope defaultBrowser("DEFAULT_BROWSER", std::nullopt);
    int run = 0;
    for (const auto &opener : openers) {
        for (const auto &road : roads) {
            SCOPED_TRACE(std::string(opener.name) + ", " + road.name);
            const EnvironmentScope path("PATH", opener.path.toLocal8Bit());
            QFile::remove(said);
            QString written;
            {
                StderrCapture capture(dir.filePath(QStringLiteral("stderr-%1").arg(++run)));
                EXPECT_EQ(road.open(), opener.opened);
                if (opener.opened) {
                    EXPECT_TRUE(tolvane::test::waitUntil([&] { return QFile::exists(said); }, 30000))
                        << "the opener did not run";
                }
                written = capture.text();
            }
            for (const QString &secret : secrets)
                EXPECT_FALSE(written.contains(secret)) << written.toStdString();
            if (!opener.opened) {
                EXPECT_TRUE(written.contains(QStringLiteral("could not open ") + page)) << written.toStdString();
            }
        }
    }
}

} // namespace
