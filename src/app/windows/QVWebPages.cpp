/*
 * Lets the menu's web-page actions open their pages, computed at the moment each action runs. The
 * static table from pages() pairs each action name with a function that yields an optional URL.
 * webPageURLForAction() and webPageActions() read that table, and registerWebPageActions()
 * installs one handler per entry that calls the function and passes the result to launchURL().
 * Host settings are trimmed and fall back to built-in values; pageOnHost() and wholePage() turn a
 * setting that does not form a proper web address into nothing, so such a page opens nothing.
 */
#include "app/windows/QVWebPages.h"

#include "app/shell/QVMenus.h"
#include "platform/Bundle.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <functional>

namespace {

// Trimming first means a setting of only spaces counts as empty and gets the built-in value, just
// like an unset one.
QString setting(const QString &key, const QString &builtIn)
{
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key).trimmed();
    return value.isEmpty() ? builtIn : value;
}

// https://<host><path>; nothing when the host setting does not make a web
// address (a path, a scheme or spaces in it).
std::optional<QUrl> pageOnHost(const QString &hostKey, const QString &builtIn, const QString &path)
{
    const QUrl url(QStringLiteral("https://") + setting(hostKey, builtIn) + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.path() != path || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

std::optional<QUrl> wholePage(const QString &key, const QString &builtIn)
{
    // Unlike pageOnHost, the setting is the whole address, so only a valid http or https address
    // with a host gets through. A bare host such as "store.example" has no scheme and yields
    // nothing.
    const QUrl url(setting(key, builtIn), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

std::optional<QUrl> vendorPage(const QString &path)
{
    return pageOnHost(QVRHOWebSiteDefaultsKey, QVRHOWebSiteBuiltIn, path);
}

// An empty path is refused before the file system is asked. Otherwise the path must exist right
// now, which is how a missing bundled file or a folder that could not be made opens nothing.
std::optional<QUrl> fileURL(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

// In the stamps-only edition the vendor help is picked from the last valid status. With no such
// status, or one that is not a ZPM account, the KIVOStamps path is used. Otherwise the first
// resource folder, in search order, that holds the help book wins.
std::optional<QUrl> helpPage()
{
    if (UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey)) {
        const auto status = QVRHOCommandCenter::commandCenter()->lastValidStatusResponse();
        return vendorPage(status && status->isZPMAccount() ? QStringLiteral("/ZevavoredAzozuduForMacHelp/")
                                                           : QStringLiteral("/KIVOStampsForMacHelp/"));
    }
    for (const QString &folder : Bundle::resourceSearchPaths()) {
        if (const auto help = fileURL(QDir(folder).filePath(QStringLiteral("Tolvane Help/TolvaneHelp.html"))))
            return help;
    }
    return std::nullopt;
}

using Page = std::function<std::optional<QUrl>()>;
using PostageLink = std::optional<QUrl> (QVRHOCommandCenter::*)() const;

// Only the member-function pointer is stored, and the command center is asked when the page is
// wanted, not when the table is built. The link therefore follows the current status, and is
// nothing before a valid one.
Page postageLink(PostageLink link)
{
    return [link] { return (QVRHOCommandCenter::commandCenter().get()->*link)(); };
}

// Built once, on first use. The order of its entries is the order webPageActions() returns and the
// order handlers are registered in.
const QList<QPair<QString, Page>> &pages()
{
    static const QList<QPair<QString, Page>> table{
        {QStringLiteral("launchHelp:"), helpPage},
        {QStringLiteral("launchUSPSExpressMailCommitmentsSiteForDate:andOriginZIP:andDestZIP:"),
         [] {
             return pageOnHost(QVUSPSPostageCalculatorServerDefaultsKey, QVUSPSPostageCalculatorServerBuiltIn,
                               QStringLiteral("/servicecommitments.aspx"));
         }},
        {QStringLiteral("launchUSPSMailpieceSizeChart:"),
         [] {
             return pageOnHost(QVUSPSPostageCalculatorServerDefaultsKey, QVUSPSPostageCalculatorServerBuiltIn,
                               QStringLiteral("/MailpieceDimensions.asp"));
         }},
        {QStringLiteral("launchTolvaneSupplyStore:"), postageLink(&QVRHOCommandCenter::storeURL)},
        {QStringLiteral("launchTessaroSupplyStore:"), postageLink(&QVRHOCommandCenter::tessaroSuppliesURL)},
        {QStringLiteral("launchDravelSupplyStore:"),
         [] { return wholePage(QVMerchandiseStoreURLDefaultsKey, QVMerchandiseStoreURLBuiltIn); }},
        {QStringLiteral("launchUSPSGlobalSite:"),
         [] { return pageOnHost(QVUSPSWebSiteDefaultsKey, QVUSPSWebSiteBuiltIn, QStringLiteral("/international/")); }},
        {QStringLiteral("launchUSPSSuppliesSite:"), [] { return vendorPage(QStringLiteral("/ShopUSPS/")); }},
        {QStringLiteral("launchTolvaneInsuranceInformation:"),
         [] { return vendorPage(QStringLiteral("/Pricing/Insurance/")); }},
        {QStringLiteral("launchRemoteSupportConnection:"),
         [] { return wholePage(QVRemoteSupportURLDefaultsKey, QVRemoteSupportURLBuiltIn); }},
        {QStringLiteral("launchChatLink:"), chatSupportLink},
        {QStringLiteral("launchLogAtTolvaneDotCom:"), postageLink(&QVRHOCommandCenter::logURL)},
        {QStringLiteral("launchAccountOnTolvaneDotCom:"), postageLink(&QVRHOCommandCenter::postageAccountURL)},
        {QStringLiteral("launchTolvaneScanFormCreation:"), postageLink(&QVRHOCommandCenter::scanFormCreationURL)},
        {QStringLiteral("launchChangePaymentOnTolvaneDotCom:"), postageLink(&QVRHOCommandCenter::changePaymentURL)},
        {QStringLiteral("launchRefundRequest:"), postageLink(&QVRHOCommandCenter::refundRequestURL)},
        {QStringLiteral("launchAddressBook:"), [] { return fileURL(addressBookFolder()); }},
        {QStringLiteral("showAcks:"),
         [] { return fileURL(Bundle::pathForResource(QStringLiteral("Acknowledgments"), QStringLiteral("html"))); }},
    };
    return table;
}

} // namespace

std::optional<QUrl> chatSupportLink() { return vendorPage(QStringLiteral("/support/live-chat")); }

// Linear search; the first entry with that name wins. An unknown action gives nothing, and a known
// one runs its page function at this moment.
std::optional<QUrl> webPageURLForAction(const QString &action)
{
    for (const auto &[name, page] : pages()) {
        if (name == action)
            return page();
    }
    return std::nullopt;
}

QStringList webPageActions()
{
    QStringList actions;
    for (const auto &entry : pages())
        actions.append(entry.first);
    return actions;
}

// An empty answer is passed on to the caller; the warning only marks it on the console.
QString addressBookFolder()
{
    const QString folder = VCardFolder::sharedFolder().folderPath();
    if (folder.isEmpty())
        qWarning().noquote() << QStringLiteral("could not create the address book folder");
    return folder;
}

bool launchURL(const std::optional<QUrl> &url)
{
    if (!url)
        return false;
    return openUrl(*url);
}

// Each handler keeps its own copy of the name and the page function. A menu firing re-evaluates
// the page, so a setting or status change takes effect without registering again.
void registerWebPageActions(QVMenuActions &actions)
{
    for (const auto &entry : pages()) {
        const QString name = entry.first;
        const Page page = entry.second;
        actions.setHandler(name, [name, page](const QVMenuItem &) {
            if (!launchURL(page()))
                qInfo().noquote() << QStringLiteral("%1 has no page to open now.").arg(name);
        });
    }
}
