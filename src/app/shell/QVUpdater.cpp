/*
 * Reads the update feed itself and acts on what it finds. startAutomaticChecks picks the feed URL,
 * starts the daily timer and queues one launch check; checkForUpdates and checkInBackground both
 * go through startCheck, which builds the request URL from feedParameters and the installation
 * profile and fetches it asynchronously. The fetch's completion clears m_fetcher and calls
 * finishCheck, which parses the appcast, applies its holiday list and minimum-to-print build
 * through didFinishLoadingAppcast, and then offers a newer version or reports. m_userWaiting
 * records whether the user asked for the running check, and m_minimumToPrintVersion drives the
 * printing checks.
 */
#include "app/shell/QVUpdater.h"

#include "app/shell/Appcast.h"
#include "app/shell/QVMenus.h"
#include "platform/Dialogs.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/MainThreadWaits.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QDebug>
#include <QLocale>
#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace {

// Both editionFeedURL and feedParameters test for this text with contains, so it marks the
// version-check service wherever it appears in the URL's text, path or query alike.
const QString kVersionCheckService = QStringLiteral("VcService.asmx");

// Query values escaped so that no character of theirs (an XML document's
// "+", "&", "=", "/", "?") can be read as the query's own.
QString queryText(const QList<QPair<QString, QString>> &fields)
{
    // toPercentEncoding with no exclusions leaves only letters, digits and "-._~" as they are, so
    // a value "a+b&c" becomes "a%2Bb%26c"; the pairs are then joined as "key=value&key=value".
    QStringList parts;
    for (const auto &[key, value] : fields)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
    return parts.join(QLatin1Char('&'));
}

QString hexSystemVersion(const QVUpdaterEnvironment &environment)
{
    // Without a systemVersionBCD function the version is 0 and is written "0"; otherwise the
    // number is written in hexadecimal, so a packed value 0x1015 reads "1015".
    const quint32 version = environment.systemVersionBCD ? environment.systemVersionBCD() : 0;
    return QString::number(version, 16);
}

// The newest item by build number; nothing for a feed without versions.
std::optional<AppcastItem> newestItem(const QList<AppcastItem> &items)
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem &item : items) {
        // Items without a version never compete; only a strictly greater comparison replaces the
        // current newest, so of two equal versions the earlier item is kept.
        if (item.version.isEmpty())
            continue;
        if (!newest || compareFeedVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

} // namespace

// When the build does not define TOLVANE_SU_FEED_URL the result is empty, which setUpFeedURL
// treats as no feed and leaves the current URL alone.
QString defaultUpdateFeedURL()
{
#ifdef TOLVANE_SU_FEED_URL
    return QStringLiteral(TOLVANE_SU_FEED_URL);
#else
    return QString();
#endif
}

QString updateFeedName()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The ZPM default is only consulted when the stamps-only default is set; on its own it changes
    // nothing.
    if (!defaults.boolForKey(QVKivoStampsVersionDefaultsKey))
        return QStringLiteral("TolvaneForMacSparkle");
    return defaults.boolForKey(QVZPMVersionDefaultsKey) ? QStringLiteral("ZPMMacSparkle")
                                                        : QStringLiteral("KIVOStampsMacSparkle");
}

bool isBetaVersion(const QString &shortVersionString)
{
    // Any "b" anywhere in the text counts, so "3.2b4" and "3.2B4" are both beta.
    return shortVersionString.contains(QLatin1Char('b'), Qt::CaseInsensitive);
}

QUrl editionFeedURL(const QUrl &bundleFeedURL, bool beta, const QString &feedName)
{
    // The service's URL is returned unchanged, query included.
    if (bundleFeedURL.toString().contains(kVersionCheckService))
        return bundleFeedURL;
    QUrl url;
    url.setScheme(bundleFeedURL.scheme());
    url.setHost(bundleFeedURL.host());
    url.setPort(bundleFeedURL.port());
    url.setPath(
        QStringLiteral("/%1/%2.xml").arg(beta ? QStringLiteral("tfmbeta") : QStringLiteral("tolvaneformac"), feedName));
    return url;
}

QString windowTitleWithMarks(const QString &title, bool beta, const QString &bundleVersion,
                             const QString &testServerHost)
{
    // The beta mark comes before the test-server mark: "Main", beta, build "512", host "t1" gives
    // "Main - BETA (512) - **TEST SERVER** (t1)".
    QString marked = title;
    if (beta)
        marked += QStringLiteral(" - BETA (%1)").arg(bundleVersion);
    if (!testServerHost.isEmpty())
        marked += QStringLiteral(" - **TEST SERVER** (%1)").arg(testServerHost);
    return marked;
}

QVUpdater::QVUpdater(QVUpdaterEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    // The constant is in seconds and the timer takes milliseconds: 86400 × 1000 = 86,400,000 ms,
    // which still fits an int.
    m_dailyTimer.setInterval(kQVUpdaterCheckInterval * 1000);
    connect(&m_dailyTimer, &QTimer::timeout, this, &QVUpdater::checkInBackground);
}

QVUpdater::~QVUpdater()
{
    // The fetch's completion captures this, so a running fetch is stopped before the updater goes
    // away.
    if (m_fetcher)
        m_fetcher->stopFetching();
}

void QVUpdater::setUpFeedURL()
{
    const QUrl bundleURL(m_environment.bundleFeedURL);
    // Without a feed of the build the current one stays.
    if (m_environment.bundleFeedURL.isEmpty() || !bundleURL.isValid())
        return;
    m_feedURL = editionFeedURL(bundleURL, isBeta(), updateFeedName());
}

void QVUpdater::startAutomaticChecks()
{
    setUpFeedURL();
    // The timer's first firing comes a full interval later, so the launch's check is queued
    // separately; a check started before it runs clears m_launchCheckPending, and the queued one
    // then does nothing, so the launch never fetches twice.
    m_dailyTimer.start();
    m_launchCheckPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_launchCheckPending)
            checkInBackground();
    });
}

QByteArray QVUpdater::XMLForVersionCheck() const
{
    // Fields are written in a fixed order; "Printer" is always empty, and "Misc" is the screen as
    // "s:{width, height}" with negative sides clamped to 0, e.g. a 1440×900 screen gives "s:{1440,
    // 900}" and no screen function gives "s:{0, 0}".
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("VersionControl"));
    writer.writeTextElement(QStringLiteral("AccountNumber"),
                            UserDefaults::standardUserDefaults().stringForKey(QVRHOUserDefaultsKey));
    writer.writeTextElement(QStringLiteral("AppName"), updateFeedName());
    writer.writeTextElement(QStringLiteral("AppVersion"), m_environment.bundleVersion);
    writer.writeTextElement(QStringLiteral("OS"), QStringLiteral("Mac"));
    writer.writeTextElement(QStringLiteral("OSVersion"), hexSystemVersion(m_environment));
    writer.writeTextElement(QStringLiteral("Printer"), QString());
    const QSize screen = m_environment.mainScreenSize ? m_environment.mainScreenSize() : QSize(0, 0);
    writer.writeTextElement(QStringLiteral("Misc"),
                            QStringLiteral("s:{%1, %2}").arg(qMax(0, screen.width())).arg(qMax(0, screen.height())));
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

QList<QPair<QString, QString>> QVUpdater::feedParameters() const
{
    QList<QPair<QString, QString>> parameters;
    // For the version-check service the account number therefore goes twice: inside the document
    // and, when set, as its own field after it.
    if (m_feedURL.toString().contains(kVersionCheckService))
        parameters.append({QStringLiteral("inputString"), QString::fromUtf8(XMLForVersionCheck())});
    const QString account = UserDefaults::standardUserDefaults().stringForKey(QVRHOUserDefaultsKey);
    if (!account.isEmpty())
        parameters.append({QStringLiteral("AccountNumber"), account});
    return parameters;
}

QUrl QVUpdater::feedRequestURL() const
{
    QList<QPair<QString, QString>> fields = feedParameters();
    fields.append({QStringLiteral("appName"), m_environment.bundleName});
    fields.append({QStringLiteral("appVersion"), m_environment.bundleVersion});
    fields.append({QStringLiteral("osVersion"), hexSystemVersion(m_environment)});
    // Only the language part of the locale name is sent, e.g. "de_CH" gives "de".
    fields.append({QStringLiteral("lang"), QLocale().name().section(QLatin1Char('_'), 0, 0)});
    QUrl url = m_feedURL;
    // The feed URL's own query stays first, taken fully encoded so it can be joined with the
    // already escaped fields after an "&".
    const QString existing = url.query(QUrl::FullyEncoded);
    const QString added = queryText(fields);
    url.setQuery(existing.isEmpty() ? added : existing + QLatin1Char('&') + added, QUrl::StrictMode);
    return url;
}

void QVUpdater::checkForUpdates() { startCheck(true); }

void QVUpdater::checkInBackground() { startCheck(false); }

void QVUpdater::startCheck(bool userInitiated)
{
    // A check asked for before the launch's one went out takes its place.
    m_launchCheckPending = false;
    // While a fetch runs, a new request only adds whether the user is waiting; no second fetch
    // starts, and the running check's result is then shown to that user.
    if (m_fetcher) {
        m_userWaiting = m_userWaiting || userInitiated;
        return;
    }
    m_userWaiting = userInitiated;
    // Without a usable feed URL the check ends at once with a failure text, which only a user's
    // check turns into an alert.
    if (!m_feedURL.isValid() || m_feedURL.isEmpty()) {
        finishCheck(m_userWaiting, QByteArray(), QStringLiteral("The program has no update feed."));
        return;
    }
    HttpRequest request;
    request.url = feedRequestURL();
    request.maxReplySize = kAppcastMaximumSize;
    m_fetcher = GTMHTTPFetcher::fetcherWithRequest(request);
    m_fetcher->setMaximumReplySize(kAppcastMaximumSize);
    m_fetcher->beginFetch(
        [this](GTMHTTPFetcher &, const QByteArray &data, const std::optional<GTMFetcherError> &error) {
            // The fetcher is cleared before finishCheck, so a check started from one of its alerts
            // can fetch again; m_userWaiting is read now, not at the start, so it includes user
            // requests made while the fetch ran.
            m_fetcher.reset();
            finishCheck(m_userWaiting, data, error ? error->localizedDescription() : QString());
        });
}

void QVUpdater::finishCheck(bool userInitiated, const QByteArray &data, const QString &failure)
{
    // Cleared first: the value that matters has already been passed in as userInitiated.
    m_userWaiting = false;
    QString problem = failure;
    std::optional<QList<AppcastItem>> items;
    // A transport failure skips parsing; otherwise readAppcast fills problem when it cannot read
    // the data, and a readable feed applies its holidays and minimum even when no newer version
    // follows.
    if (problem.isEmpty()) {
        items = readAppcast(data, &problem);
        if (items)
            didFinishLoadingAppcast(*items);
    }
    if (!items) {
        qWarning().noquote() << QStringLiteral("The update feed could not be read: %1").arg(problem);
        if (userInitiated) {
            Alert alert;
            alert.messageText = QStringLiteral("Update Error!");
            alert.informativeText =
                QStringLiteral("The update information could not be read. Please try again later.\n\n%1").arg(problem);
            alert.buttons = {{QStringLiteral("OK"), 1}};
            alert.cancelAnswer = 1;
            runAlert(alert);
        }
    } else if (const std::optional<AppcastItem> newest = newestItem(*items);
               newest && compareFeedVersions(newest->version, m_environment.bundleVersion) > 0) {
        offerNewerVersion(*newest);
    } else if (userInitiated) {
        Alert alert;
        alert.messageText = QStringLiteral("You’re up to date!");
        alert.informativeText = QStringLiteral("%1 %2 is the newest version available.")
                                    .arg(m_environment.bundleName, m_environment.shortVersionString);
        alert.buttons = {{QStringLiteral("OK"), 1}};
        alert.cancelAnswer = 1;
        runAlert(alert);
    }
    // The handler runs at the end of every check, whether it failed, offered a version or said
    // nothing.
    if (m_checkFinished)
        m_checkFinished();
}

void QVUpdater::offerNewerVersion(const AppcastItem &item)
{
    // The shown version falls back to the build number when the item has no short version, and the
    // page to the enclosure's address when it has no link.
    const QString shown = item.shortVersionString.isEmpty() ? item.version : item.shortVersionString;
    QUrl page(item.link.isEmpty() ? item.enclosureURL : item.link);
    // A page that is not http or https gets a single OK answering 0, so it is never opened.
    const bool web =
        page.isValid() && (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http"));
    Alert alert;
    alert.messageText = QStringLiteral("A new version of %1 is available.").arg(m_environment.bundleName);
    alert.informativeText = QStringLiteral("%1 %2 is available; you have %3.")
                                .arg(m_environment.bundleName, shown, m_environment.shortVersionString);
    if (web) {
        alert.informativeText += QStringLiteral(" Its download page opens in your browser; install it from there.");
        alert.buttons = {{QStringLiteral("Open Download Page"), 1}, {QStringLiteral("Later"), 0}};
    } else {
        alert.buttons = {{QStringLiteral("OK"), 0}};
    }
    // Closing or cancelling the alert counts as "Later".
    alert.cancelAnswer = 0;
    if (runAlert(alert) == 1 && web)
        openUrl(page);
}

void QVUpdater::didFinishLoadingAppcast(const QList<AppcastItem> &items)
{
    // The skipped-version default is removed on every load, before any item is read.
    UserDefaults::standardUserDefaults().removeObjectForKey(QVUpdaterSkippedVersionDefaultsKey);
    for (const AppcastItem &item : items) {
        // Each item with a holiday list sets it in turn, so a later item's list is set after an
        // earlier one's; an unreadable list is only logged and never reaches setAllHolidays.
        if (const auto holidays = item.properties.constFind(QVAppcastHolidaysKey);
            holidays != item.properties.cend() && !holidays->isEmpty()) {
            QString reason;
            if (const std::optional<QVariantMap> list = readHolidayList(*holidays, &reason)) {
                if (m_environment.setAllHolidays)
                    m_environment.setAllHolidays(*list);
            } else {
                qWarning().noquote() << QStringLiteral("error loading holidays: %1").arg(reason);
            }
        }
        if (const auto minimum = item.properties.constFind(QVAppcastMinimumToPrintKey);
            minimum != item.properties.cend()) {
            QString reason;
            // A later readable value overwrites an earlier one; an unreadable value leaves the
            // previous minimum in place.
            if (const std::optional<quint32> version = readMinimumToPrint(*minimum, &reason))
                m_minimumToPrintVersion = *version;
            else
                qWarning().noquote() << reason;
        }
    }
    // The first load of the process skips this; the lambda captures copies of the two functions
    // rather than this, so the deferred call does not reach the updater.
    if (m_loadedOnce) {
        // Requests of their own: never inside a wait of the main thread
        // (the feed's reply may be handled at the end of one).
        afterCurrentWait([refresh = m_environment.refreshAccountInformation, zones = m_environment.checkForZoneUpdate] {
            if (refresh)
                refresh();
            if (zones)
                zones();
        });
    }
    m_loadedOnce = true;
}

bool QVUpdater::isBeta() const { return isBetaVersion(m_environment.shortVersionString); }

bool QVUpdater::isAllowedToPrintBasedOnCurrentVersion() const
{
    // A build number that is not a plain number counts as 0.
    const std::optional<quint32> build = readMinimumToPrint(m_environment.bundleVersion);
    // Example: build "512" with a minimum of 600 is refused; build "1.2" counts as 0 and is
    // allowed only while the minimum is still 0.
    return build.value_or(0) >= m_minimumToPrintVersion;
}

bool QVUpdater::validateVersionForPrinting()
{
    if (isAllowedToPrintBasedOnCurrentVersion())
        return true;
    // The stamps-only edition names itself by the bundle name; the others use the product name.
    const QString name = UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey)
        ? m_environment.bundleName
        : QVProductName;
    Alert alert;
    alert.messageText = QStringLiteral("Update required.");
    alert.informativeText =
        QStringLiteral(
            "This version of %1 is no longer valid. You must update to the latest version in order to print.")
            .arg(name);
    alert.buttons = {{QStringLiteral("Check for Updates"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    // This starts a user's check, which reports what it finds, but the answer stays false: the
    // print that asked is not resumed.
    if (runAlert(alert) == 1)
        checkForUpdates();
    return false;
}

QString QVUpdater::addJunkToWindowTitle(const QString &title) const
{
    // Without a testServerHost function the test-server mark is never added.
    return windowTitleWithMarks(title, isBeta(), m_environment.bundleVersion,
                                m_environment.testServerHost ? m_environment.testServerHost() : QString());
}
