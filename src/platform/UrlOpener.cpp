#include "platform/UrlOpener.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The page of a URL for the console: its scheme, host, port and path. The
// user name and password, the query and the fragment are left out, as they
// may hold a password ("Your Account Online" carries the web password in
// its query).
QString pageOf(const QUrl &url)
{
    const QString page = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return page.isEmpty() ? QStringLiteral("a URL that is not valid") : page;
}

// Hands the URL to the desktop's opener, "xdg-open", itself, as Qt's own
// desktop services would on this platform. Qt is not asked: where it finds
// no opener, or its opener fails to start, it writes the whole URL, query
// and password included, to the console. What the opener writes is
// discarded for the same reason ("xdg-open: no method available for
// opening 'URL'"). The desktop has no portable way to open a URL without
// raising its program, so a background request is opened normally.
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url, bool) override { return open(url.toString(QUrl::FullyEncoded), url); }

    // The text is handed over as written.
    bool openUrlText(const QString &text, bool) override { return open(text, QUrl(text, QUrl::StrictMode)); }

private:
    static bool open(const QString &text, const QUrl &url)
    {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        bool opened = false;
        if (!opener.isEmpty()) {
            QProcess process;
            process.setProgram(opener);
            process.setArguments({text});
            process.setStandardInputFile(QProcess::nullDevice());
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            opened = process.startDetached();
        }
        if (!opened)
            qWarning().noquote() << QStringLiteral("could not open %1").arg(pageOf(url));
        return opened;
    }
};

std::shared_ptr<UrlOpener> &registeredOpener()
{
    static std::shared_ptr<UrlOpener> opener;
    return opener;
}

} // namespace

void setUrlOpener(std::shared_ptr<UrlOpener> opener) { registeredOpener() = std::move(opener); }

std::shared_ptr<UrlOpener> urlOpener()
{
    if (const std::shared_ptr<UrlOpener> &opener = registeredOpener())
        return opener;
    static const std::shared_ptr<UrlOpener> desktop = std::make_shared<DesktopUrlOpener>();
    return desktop;
}

bool openUrl(const QUrl &url, bool inBackground)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    return urlOpener()->openUrl(url, inBackground);
}

bool openUrlText(const QString &text, bool inBackground)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return false;
    return urlOpener()->openUrlText(text, inBackground);
}
