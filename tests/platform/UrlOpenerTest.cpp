// openUrlText: a URL given as text reaches the registered opener exactly as
// written (a QUrl would lowercase the host, where the program's own URLs
// name their command); text that is no URL reaches no opener. An opener that
// knows no text road is given the text as a QUrl. The desktop's opener names
// a URL it could not open by its page alone.
#include "platform/UrlOpener.h"

#include "ConsoleCapture.h"
#include "RecordingUrlOpener.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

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

} // namespace
