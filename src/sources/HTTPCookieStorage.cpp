/*
 * Turns the "Set-Cookie" fields of replies into cookies held in one list ordered by creation
 * number, and builds the "Cookie" field of a request from the cookies that match its host, path
 * and scheme. setCookieFromField() reads the name and value first, then the attributes, checks
 * Secure and Domain against the reply's URL, and only then takes m_mutex to replace, drop or
 * insert the entry. parseCookieDate() reads the Expires text token by token. Expired cookies leave
 * the list lazily: when a header is built and when the store passes MaxCookies. Every public
 * member that touches m_entries takes m_mutex, and removeExpired() expects it held.
 */
#include "sources/HTTPCookieStorage.h"

#include <algorithm>
#include <array>

namespace {

// False when the text holds a control character (DEL included) or a semicolon.
bool cookieTextIsClean(const QByteArray &text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == ';';
    });
}

// A numeric address (IPv4 in dots, or IPv6, which URLs give with colons).
bool hostIsAddress(const QString &host)
{
    if (host.contains(QLatin1Char(':')))
        return true;
    return !host.isEmpty() &&
        std::all_of(host.begin(), host.end(), [](QChar c) { return c == QLatin1Char('.') || c.isDigit(); });
}

// The host matches the cookie's domain: the same name, or a name below it
// (never for a numeric address).
bool cookieDomainMatches(const QString &host, const QString &domain)
{
    // "a.example.com" matches "example.com", but "badexample.com" does not, because the character
    // just before the matched end must be a dot.
    if (host == domain)
        return true;
    return !hostIsAddress(host) && host.endsWith(domain) && host.size() > domain.size() &&
        host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
}

// The folder of a request path: up to its last "/", or "/".
QString cookieDefaultPath(const QString &requestPath)
{
    // "/a/b/c" gives "/a/b"; "/a" has its last slash at index 0 and gives "/"; a path without a
    // leading "/" also gives "/".
    if (!requestPath.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype last = requestPath.lastIndexOf(QLatin1Char('/'));
    return last <= 0 ? QStringLiteral("/") : requestPath.left(last);
}

bool cookiePathMatches(const QString &requestPath, const QString &cookiePath)
{
    // Cookie path "/docs" matches "/docs" and "/docs/x" but not "/docsx"; "/docs/" matches
    // everything starting with it. Reading index cookiePath.size() is in range because the paths
    // differ and requestPath starts with cookiePath, so it is longer.
    if (requestPath == cookiePath)
        return true;
    return requestPath.startsWith(cookiePath) &&
        (cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/'));
}

QString requestPathOf(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool isHttps(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

bool isCookieDateDelimiter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Digits, letters and ':' are not delimiters, so a time such as "07:28:00" stays one token.
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
        (u >= 0x7B && u <= 0x7E);
}

bool isCookieDigit(char c) { return c >= '0' && c <= '9'; }

// Reads minDigits to maxDigits digits at `at`; the token may go on with
// anything but a digit.
std::optional<int> cookieDateNumber(const QByteArray &token, qsizetype &at, int minDigits, int maxDigits)
{
    // `at` is left after the digits read even when nothing is returned, so callers pass an index
    // of their own; more than maxDigits digits fails, which keeps "2015" from being read as a day.
    int value = 0;
    int digits = 0;
    while (at < token.size() && isCookieDigit(token.at(at))) {
        if (++digits > maxDigits)
            return std::nullopt;
        value = value * 10 + (token.at(at) - '0');
        ++at;
    }
    if (digits < minDigits)
        return std::nullopt;
    return value;
}

} // namespace

// Each token is classified by shape, not position. "Wed, 21 Oct 2015 07:28:00 GMT": "Wed" fits
// nothing and is skipped, "21" becomes the day, "Oct" the month 10, "2015" the year, "07:28:00"
// the time, and "GMT" is skipped.
std::optional<QDateTime> HTTPCookieStorage::parseCookieDate(const QByteArray &text)
{
    static constexpr std::array<const char *, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    std::optional<int> hour, minute, second, day, month, year;
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && isCookieDateDelimiter(text.at(at)))
            ++at;
        const qsizetype start = at;
        while (at < text.size() && !isCookieDateDelimiter(text.at(at)))
            ++at;
        const QByteArray token = text.mid(start, at - start);
        if (token.isEmpty())
            continue;
        // A token is tried as a time, then a day, then a month, then a year, each kind only until
        // it has been found; a token that fits none is ignored.
        if (!hour) {
            qsizetype i = 0;
            const auto h = cookieDateNumber(token, i, 1, 2);
            if (h && i < token.size() && token.at(i) == ':') {
                ++i;
                const auto m = cookieDateNumber(token, i, 1, 2);
                if (m && i < token.size() && token.at(i) == ':') {
                    ++i;
                    const auto s = cookieDateNumber(token, i, 1, 2);
                    if (s && (i == token.size() || !isCookieDigit(token.at(i)))) {
                        hour = h;
                        minute = m;
                        second = s;
                        continue;
                    }
                }
            }
        }
        if (!day) {
            qsizetype i = 0;
            const auto d = cookieDateNumber(token, i, 1, 2);
            // A day is one or two digits not followed by ':', so a token like "7:30" that failed
            // as a time is not taken as day 7.
            if (d && (i == token.size() || !isCookieDigit(token.at(i))) && (i == token.size() || token.at(i) != ':')) {
                day = d;
                continue;
            }
        }
        if (!month && token.size() >= 3) {
            // Only the first three letters count, so "October" and "OCT" both give 10.
            const QByteArray prefix = token.left(3).toLower();
            const auto found = std::find_if(months.begin(), months.end(), [&](const char *m) { return prefix == m; });
            if (found != months.end()) {
                month = int(found - months.begin()) + 1;
                continue;
            }
        }
        if (!year) {
            qsizetype i = 0;
            // Two to four digits, anything after them allowed; a one-digit token is never a year.
            if (const auto y = cookieDateNumber(token, i, 2, 4)) {
                year = y;
                continue;
            }
        }
    }
    if (!hour || !day || !month || !year)
        return std::nullopt;
    // Two-digit years: 70 to 99 become 19xx and 0 to 69 become 20xx, so "98" gives 1998 and "15"
    // gives 2015.
    int fullYear = *year;
    if (fullYear >= 70 && fullYear <= 99)
        fullYear += 1900;
    else if (fullYear <= 69)
        fullYear += 2000;
    // Years before 1601 and out-of-range day or time parts give nothing.
    if (*day < 1 || *day > 31 || fullYear < 1601 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const QDate date(fullYear, *month, *day);
    // QDate rejects a day past the month's end, such as 30 Feb.
    if (!date.isValid())
        return std::nullopt;
    // The time is taken as UTC whatever zone name the text carried.
    return QDateTime(date, QTime(*hour, *minute, *second), Qt::UTC);
}

bool HTTPCookieStorage::setCookieFromField(const QUrl &url, const QByteArray &field, const QDateTime &now)
{
    // The host is lower-cased so that domain comparisons ignore case.
    const QString host = url.host().toLower();
    if (host.isEmpty() || field.size() > MaxFieldSize)
        return false;
    // Splitting at every ';' means a value can never contain one; the first part is name=value,
    // the rest are attributes.
    const QList<QByteArray> parts = field.split(';');
    const QByteArray pair = parts.first();
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0)
        return false;
    Cookie cookie;
    // Surrounding whitespace is trimmed from name and value; quotes in the value stay.
    cookie.name = pair.left(equals).trimmed();
    cookie.value = pair.mid(equals + 1).trimmed();
    if (cookie.name.isEmpty() || !cookieTextIsClean(cookie.name) || !cookieTextIsClean(cookie.value))
        return false;

    std::optional<QDateTime> maxAgeExpiry;
    std::optional<QDateTime> expiresDate;
    QString domain;
    QString path;
    // Attribute names are compared in lower case; a later Path, Expires or Max-Age replaces an
    // earlier one, while an empty Domain value leaves an earlier Domain in place.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray attribute = parts[i].trimmed();
        const qsizetype eq = attribute.indexOf('=');
        const QByteArray key = (eq < 0 ? attribute : attribute.left(eq)).trimmed().toLower();
        const QByteArray value = eq < 0 ? QByteArray() : attribute.mid(eq + 1).trimmed();
        if (key == "domain") {
            QByteArray d = value;
            if (d.startsWith('.'))
                d = d.mid(1);
            if (!d.isEmpty())
                domain = QString::fromLatin1(d).toLower();
        } else if (key == "path") {
            // A Path not starting with "/" clears any earlier Path, so the request's folder is
            // used.
            path = value.startsWith('/') ? QString::fromLatin1(value) : QString();
        } else if (key == "expires") {
            // An Expires that is not a date is ignored, leaving the cookie for the life of the
            // process unless Max-Age is given.
            if (const auto date = parseCookieDate(value))
                expiresDate = date;
        } else if (key == "max-age") {
            // The value must start with a digit or "-", so "+60" is ignored, as is anything
            // toLongLong() cannot read.
            bool ok = !value.isEmpty() && (isCookieDigit(value.at(0)) || value.at(0) == '-');
            const qint64 seconds = ok ? value.toLongLong(&ok) : 0;
            // Zero or a negative count gives the start of the epoch, which is already past and so
            // removes the cookie; a positive count is capped at 400 days, so Max-Age=86400 gives
            // now plus one day.
            if (ok)
                maxAgeExpiry = seconds <= 0 ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)
                                            : now.addSecs(std::min<qint64>(seconds, qint64(400) * 24 * 3600));
        } else if (key == "secure") {
            cookie.secure = true;
        }
    }
    // A Secure cookie from a plain http reply is rejected outright.
    if (cookie.secure && !isHttps(url))
        return false;
    // A Domain equal to the host still makes hostOnly false, so unlike a cookie with no Domain it
    // is also sent to the host's sub-domains.
    if (domain.isEmpty() || domain == host) {
        cookie.domain = host;
        cookie.hostOnly = domain.isEmpty();
    } else {
        // A domain above the host of at least two labels ("example.com", not "com").
        if (!cookieDomainMatches(host, domain) || !domain.contains(QLatin1Char('.')) ||
            domain.endsWith(QLatin1Char('.')))
            return false;
        cookie.domain = domain;
        cookie.hostOnly = false;
    }
    // The path defaults to the folder of the request path.
    cookie.path = path.isEmpty() ? cookieDefaultPath(requestPathOf(url)) : path;
    // Max-Age wins over Expires whatever their order in the field.
    cookie.expires = maxAgeExpiry ? maxAgeExpiry : expiresDate;

    std::lock_guard lock(m_mutex);
    quint64 created = m_nextCreated++;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Cookie &old = m_entries[i].cookie;
        // Name, domain and path together identify a cookie; at most one entry matches because
        // every insert first removes the one before it.
        if (old.name == cookie.name && old.domain == cookie.domain && old.path == cookie.path) {
            created = m_entries[i].created; // a replaced cookie keeps its age
            m_entries.removeAt(i);
            break;
        }
    }
    // An already expired cookie removes the old one and is not stored, which still counts as
    // taken.
    if (cookie.expires && *cookie.expires <= now)
        return true; // only removes
    // Inserting before the first newer entry keeps the list ordered by creation: a replacement
    // returns to its old place, a new cookie goes to the end.
    const auto place = std::find_if(m_entries.begin(), m_entries.end(),
                                    [created](const Entry &entry) { return entry.created > created; });
    m_entries.insert(place, Entry{cookie, created});
    // Past the bound, expired cookies go first, then the oldest from the front; with 301 live
    // cookies the oldest one is dropped.
    if (m_entries.size() > MaxCookies) {
        removeExpired(now);
        while (m_entries.size() > MaxCookies)
            m_entries.removeFirst();
    }
    return true;
}

void HTTPCookieStorage::setCookiesFromResponse(const QUrl &url, const HttpHeaderList &headers, const QDateTime &now)
{
    // Field names are matched without regard to case; a rejected field does not stop the ones
    // after it.
    for (const auto &[name, value] : headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            setCookieFromField(url, value, now);
    }
}

QByteArray HTTPCookieStorage::cookieHeaderForURL(const QUrl &url, const QDateTime &now)
{
    // A URL without a host gets no cookies.
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return QByteArray();
    const QString path = requestPathOf(url);
    const bool secure = isHttps(url);
    QList<Entry> matching;
    {
        std::lock_guard lock(m_mutex);
        // Expired cookies are purged under the lock before matching, so none is ever sent.
        removeExpired(now);
        for (const Entry &entry : m_entries) {
            const Cookie &c = entry.cookie;
            // A host-only cookie needs the exact host, a domain cookie also takes its sub-domains,
            // and a Secure cookie goes only over https.
            const bool hostMatches = c.hostOnly ? host == c.domain : cookieDomainMatches(host, c.domain);
            if (hostMatches && cookiePathMatches(path, c.path) && (!c.secure || secure))
                matching.append(entry);
        }
    }
    // Longer paths first; of the same length, oldest first (the list is in
    // order of creation and the sort keeps it).
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Entry &a, const Entry &b) { return a.cookie.path.size() > b.cookie.path.size(); });
    QByteArray header;
    for (const Entry &entry : matching) {
        if (!header.isEmpty())
            header += "; ";
        // Pairs are joined with "; ", the value exactly as stored.
        header += entry.cookie.name + '=' + entry.cookie.value;
    }
    return header;
}

QList<HTTPCookieStorage::Cookie> HTTPCookieStorage::cookies() const
{
    // The copies are taken while the mutex is held, so the list reflects one moment.
    std::lock_guard lock(m_mutex);
    QList<Cookie> all;
    for (const Entry &entry : m_entries)
        all.append(entry.cookie);
    return all;
}

void HTTPCookieStorage::deleteAllCookies()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

void HTTPCookieStorage::removeExpired(const QDateTime &now)
{
    // The caller must hold m_mutex; every caller in this file does.
    m_entries.removeIf([&](const Entry &entry) { return entry.cookie.expires && *entry.cookie.expires <= now; });
}
