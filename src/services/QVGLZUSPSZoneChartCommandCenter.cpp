/*
 * Keeps origin zone charts in memory and in a cache file, fetches missing ones from the zone-chart
 * server, and answers the zone between two ZIP codes. A look-up goes through chartForOrigin(),
 * which answers from m_cache or downloads through buildZoneChartForZIP(). Every download is
 * preceded by a date check that may empty the cache and that records the service's date. Each
 * addition is written to the file at once, and a clear deletes the file. The launch hold lets
 * buildZoneChartIfNotExistsForZIP() only note origins until releaseDownloads(), and
 * m_dateCheckTimedOut stops further requests after a time-out.
 */
#include "services/QVGLZUSPSZoneChartCommandCenter.h"

#include "model/QVAddress.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOLabelServerCommandCenter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <utility>

namespace {

// Strips non-digits from both ends only and keeps inner ones: "  03152024\r\n" gives "03152024",
// and a text without digits gives an empty string.
QString trimmedOfNonDigits(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !text[begin].isDigit())
        ++begin;
    while (end > begin && !text[end - 1].isDigit())
        --end;
    return text.mid(begin, end - begin);
}

// Month, day and year of an MMDDYYYY text, compared as a date.
bool isLaterChartDate(const QString &candidate, const QString &cached)
{
    // The text is reordered to (year, month, day) so that tuple comparison orders dates. Candidate
    // "01022025" gives (2025, 1, 2), which is later than cached "12312024" at (2024, 12, 31),
    // although its text sorts lower.
    const auto ymd = [](const QString &date) {
        return std::tuple(date.mid(4, 4).toInt(), date.mid(0, 2).toInt(), date.mid(2, 2).toInt());
    };
    return ymd(candidate) > ymd(cached);
}

} // namespace

QVGLZUSPSZoneChartCommandCenter::QVGLZUSPSZoneChartCommandCenter()
{
    setPath(QVZoneChartPath);
    const QString path = pathToZoneCache();
    QFile file(path);
    // An empty path is never opened, and an oversized file is never read. In both cases, and when
    // readZoneChartCacheText() rejects the text, the client starts with an empty cache.
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() <= kMaxZoneCacheFileSize) {
        if (auto cache = readZoneChartCacheText(file.readAll()))
            m_cache = std::move(*cache);
    }
}

QString QVGLZUSPSZoneChartCommandCenter::server() const
{
    const QString configured = UserDefaults::standardUserDefaults().stringForKey(QVZoneChartServerDefaultsKey);
    // The default is read on every call, so it takes precedence over setServer() from the moment
    // it is set.
    return configured.isEmpty() ? QVCommandCenter::server() : configured;
}

QString QVGLZUSPSZoneChartCommandCenter::pathToZoneCache()
{
    // Kept once found; while there is no support folder the folder is asked for again on each call
    // and the answer stays empty.
    if (m_cachePath.isEmpty()) {
        const QString folder = applicationSupportDirectory();
        if (!folder.isEmpty())
            m_cachePath = QDir(folder).filePath(QVZoneChartCacheFileName);
    }
    return m_cachePath;
}

void QVGLZUSPSZoneChartCommandCenter::writeCache()
{
    // The file is a cache: a failed write is ignored.
    const QString path = pathToZoneCache();
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the old one only on commit(), so a failed
    // write leaves the previous cache whole.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(zoneChartCacheText(m_cache));
        file.commit();
    }
}

void QVGLZUSPSZoneChartCommandCenter::addDateStringToChart(const QString &date)
{
    m_cache.chartDate = date;
    writeCache();
}

void QVGLZUSPSZoneChartCommandCenter::addChartToZoneCache(const QVZoneChart &chart, const QString &zip5)
{
    m_cache.charts.insert(zip5, chart);
    writeCache();
}

void QVGLZUSPSZoneChartCommandCenter::clearZoneCache()
{
    // Only the file is removed here; nothing is written until the next addition rewrites it.
    m_cache = {};
    const QString path = pathToZoneCache();
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

std::optional<QByteArray> QVGLZUSPSZoneChartCommandCenter::get(const QString &query)
{
    const QString host = server();
    if (host.isEmpty()) {
        // Code "-1" marks the missing setting, and no request is attempted.
        setLastError(
            QStringLiteral("-1"),
            QStringLiteral("No zone-chart server is set (user default \"%1\").").arg(QVZoneChartServerDefaultsKey));
        return std::nullopt;
    }
    const QUrl url(QStringLiteral("http://%1%2?%3").arg(host, path(), query));
    debugLog(url.toString());
    return getURL(url, QVRHOLabelServerCommandCenter::commandCenter()->additionalHeaderDictionaryForShipment(nullptr));
}

void QVGLZUSPSZoneChartCommandCenter::checkForZoneUpdate()
{
    if (UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey))
        return;
    checkForZoneUpdateSetDate(false);
}

void QVGLZUSPSZoneChartCommandCenter::checkForZoneUpdateSetDate(bool setDate)
{
    // Charts without a date cannot be compared with the service's date, so they are dropped. A
    // check that does not record the date then stops here, without asking the server.
    if (m_cache.chartDate.isEmpty() && !m_cache.charts.isEmpty()) {
        clearZoneCache();
        if (!setDate)
            return;
    }
    const auto reply = get(QString());
    // Recomputed on every check that reaches the server: it is true only for a failed request with
    // the time-out's code, and a reply or any other failure clears it.
    m_dateCheckTimedOut = !reply && lastErrorCode() == QString::number(HttpErrorTimedOut);
    if (!reply)
        return;
    const QString serviceDate = trimmedOfNonDigits(QString::fromLatin1(*reply));
    // A reply that is not eight digits after trimming is ignored and leaves the cache as it is.
    if (serviceDate.size() != 8)
        return;
    const QString cachedDate = trimmedOfNonDigits(m_cache.chartDate);
    // A cached date that is not eight digits clears nothing; with setDate it is then replaced.
    // Example: service "03012025" against cache "02012025" empties the cache, and with setDate
    // then records "03012025".
    if (cachedDate.size() == 8 && isLaterChartDate(serviceDate, cachedDate))
        clearZoneCache();
    if (setDate)
        addDateStringToChart(serviceDate);
}

bool QVGLZUSPSZoneChartCommandCenter::buildZoneChartIfNotExistsForZIP(const QString &zip)
{
    // Only an uncached origin is held, and each origin is noted once. A cached origin answers true
    // even while held, and a text shorter than five characters falls through to chartForOrigin(),
    // which answers false.
    if (m_downloadsHeld && zip.size() >= 5 && !m_cache.charts.contains(zip.left(5))) {
        if (!m_heldDownloads.contains(zip.left(5)))
            m_heldDownloads.append(zip.left(5));
        return false;
    }
    return chartForOrigin(zip);
}

bool QVGLZUSPSZoneChartCommandCenter::chartForOrigin(const QString &zip)
{
    if (zip.size() < 5)
        return false;
    // Keyed by the first five characters, so "02134-5678" finds the chart stored as "02134".
    if (m_cache.charts.contains(zip.left(5)))
        return true;
    return buildZoneChartForZIP(zip);
}

void QVGLZUSPSZoneChartCommandCenter::releaseDownloads()
{
    m_downloadsHeld = false;
    // The list is taken and emptied first, so each noted origin is tried at most once. The flag is
    // checked before every download, the first one included, so a time-out from an earlier check
    // drops every remaining origin.
    const QStringList held = std::exchange(m_heldDownloads, {});
    for (const QString &origin : held) {
        if (m_dateCheckTimedOut)
            return;
        chartForOrigin(origin);
    }
}

bool QVGLZUSPSZoneChartCommandCenter::buildZoneChartForZIP(const QString &zip)
{
    const QString origin = zip.left(5);
    // Only a ZIP5 of digits goes to the service and into the cache.
    if (!isZIP5Text(origin))
        return false;
    // The date check runs before each download, so a newer service date empties the cache before
    // the new chart is added.
    checkForZoneUpdateSetDate(true);
    // A server that let the date check time out is not asked again at once:
    // the look-up waits one time-out, not two.
    if (m_dateCheckTimedOut)
        return false;
    // Percent-encoding leaves the five digits unchanged.
    const auto reply = get(QString::fromLatin1(QUrl::toPercentEncoding(origin)));
    if (!reply || reply->isEmpty())
        return false;
    const QVZoneChart chart = readZoneChartReply(*reply);
    // A non-empty reply that yields no chart still answers true but caches nothing.
    // zoneFromOriginZIP() then answers "-1", and the next look-up downloads again.
    if (!chart.isEmpty())
        addChartToZoneCache(chart, origin);
    return true;
}

QString QVGLZUSPSZoneChartCommandCenter::zoneFromOriginZIP(const QString &originZIP, const QString &destinationZIP)
{
    const QString unknown = QStringLiteral("-1");
    if (originZIP.size() < 5 || destinationZIP.size() < 5)
        return unknown;
    const QString origin = originZIP.left(5);
    // Only the first five characters count: "10001-1234" is looked up as 10001.
    const QString destination = destinationZIP.left(5);
    if (!isZIP5Text(origin) || !isZIP5Text(destination))
        return unknown;
    if (!chartForOrigin(origin))
        return unknown;
    // Checked again because chartForOrigin() can answer true without having cached a chart.
    const auto chart = m_cache.charts.constFind(origin);
    if (chart == m_cache.charts.cend())
        return unknown;
    // A destination beyond every range of the chart lies in its highest
    // zone (the chart names the nearer ones).
    auto zone = chart->zoneForDestination(destination.toInt());
    if (!zone)
        zone = chart->highestZone();
    return zone ? QString::number(*zone) : unknown;
}

QVZoneChartAddressServices::QVZoneChartAddressServices(std::shared_ptr<QVUSPSAddressServices> standardizer)
    : m_standardizer(std::move(standardizer))
{}

QString QVZoneChartAddressServices::zoneFromOriginZIP(const QString &originZIP, const QString &destinationZIP)
{
    // Always answers from the shared zone-chart client; the standardizer is not consulted for
    // zones.
    return QVGLZUSPSZoneChartCommandCenter::commandCenter()->zoneFromOriginZIP(originZIP, destinationZIP);
}

std::optional<QVAddress> QVZoneChartAddressServices::addressByStandardizingAddress(const QVAddress &address)
{
    if (!m_standardizer)
        return std::nullopt;
    return m_standardizer->addressByStandardizingAddress(address);
}

void registerZoneChartZoneService()
{
    auto previous = uspsAddressServices();
    // A second call finds the wrapper already registered and keeps it, rather than wrapping one
    // wrapper inside another.
    if (std::dynamic_pointer_cast<QVZoneChartAddressServices>(previous))
        return;
    setUSPSAddressServices(std::make_shared<QVZoneChartAddressServices>(std::move(previous)));
}
