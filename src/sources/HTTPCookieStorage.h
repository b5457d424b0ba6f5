#pragma once
// HTTPCookieStorage: the cookies of the asynchronous fetches (GTMHTTPFetcher),
// kept for the life of the process as a browser keeps them, and nowhere on
// disk. One process-wide store serves every fetch
// (GTMHTTPFetcher::sharedCookieStorage()); the synchronous client
// (HttpClient.h) neither sends nor keeps cookies.
//
// What it keeps, from each "Set-Cookie" field of a reply (RFC 6265, the parts
// a server of ours can use):
// - name=value: the text up to the first ";", split at the first "="; a
//   field without "=", with an empty name, or with control characters is
//   ignored. The value is kept as sent (quotes included).
// - Domain: the cookie is sent to that domain and its sub-domains. It must
//   be the host of the reply or a domain above it of at least two labels
//   (an address in numbers only matches itself); otherwise the cookie is
//   ignored. Without it the cookie goes back to the reply's host only.
// - Path: the cookie goes to that path and the paths below it; without it
//   (or not starting with "/") the folder of the request's path.
// - Expires (an HTTP date) and Max-Age (seconds, the one that counts when
//   both are given): a cookie whose time has passed is removed, and a reply
//   removes one by sending it with a past date or Max-Age=0. Without either
//   the cookie lasts as long as the process.
// - Secure: sent only over https, and taken only from an https reply.
// - HttpOnly and every other attribute are ignored.
// A cookie replaces the one of the same name, domain and path.
//
// Bounds: a "Set-Cookie" field longer than MaxFieldSize is ignored, and
// past MaxCookies cookies the oldest go first, so a server cannot grow the
// store without end.
//
// Sending: cookieHeaderForURL() gives the "Cookie" field for a request:
// every cookie that matches the URL's host, path and scheme, those of longer
// paths first, then oldest first, as "name=value; name2=value2".
//
// Safe to use from any thread.
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

class HTTPCookieStorage
{
public:
    static constexpr int MaxCookies = 300;
    static constexpr qsizetype MaxFieldSize = 4096;

    struct Cookie {
        QByteArray name;
        QByteArray value;
        QString domain; // lower case, no leading dot
        QString path;
        bool hostOnly = true;
        bool secure = false;
        std::optional<QDateTime> expires; // none: lasts as long as the process
    };

    // Takes the cookies of every "Set-Cookie" field of a reply to `url`.
    void setCookiesFromResponse(const QUrl &url, const HttpHeaderList &headers,
                                const QDateTime &now = QDateTime::currentDateTimeUtc());
    // Takes the cookie of one "Set-Cookie" value; false when it is ignored
    // (a cookie that only removes another counts as taken).
    bool setCookieFromField(const QUrl &url, const QByteArray &field,
                            const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The "Cookie" field for a request to `url`; empty when no cookie goes.
    QByteArray cookieHeaderForURL(const QUrl &url, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // The cookies kept, oldest first (expired ones included until the next
    // use removes them).
    QList<Cookie> cookies() const;
    void deleteAllCookies();

    // An HTTP cookie date ("Wed, 21 Oct 2015 07:28:00 GMT" and the older
    // forms), read as RFC 6265 reads it; nothing when it is not a date.
    static std::optional<QDateTime> parseCookieDate(const QByteArray &text);

private:
    struct Entry {
        Cookie cookie;
        quint64 created = 0;
    };
    void removeExpired(const QDateTime &now);

    mutable std::mutex m_mutex;
    QList<Entry> m_entries; // in order of creation
    quint64 m_nextCreated = 0;
};
