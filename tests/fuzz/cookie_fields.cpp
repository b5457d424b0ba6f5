// The fetches' cookie store over any "Set-Cookie" fields a reply may carry
// (one field a line) and any cookie date: the "Cookie" field it sends back
// never holds a line break or another control character (the HTTP client
// would refuse the request), and the store never holds more than its bound.
#include "FuzzSupport.h"
#include "sources/HTTPCookieStorage.h"

#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = tolvane::fuzz::bytesOf(data, size);
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);
    HTTPCookieStorage store;
    const QUrl urls[] = {QUrl(QStringLiteral("https://shop.example.com/api/v1/orders")),
                         QUrl(QStringLiteral("http://127.0.0.1:8080/"))};
    for (const QByteArray &field : input.split('\n')) {
        for (const QUrl &url : urls)
            store.setCookieFromField(url, field, now);
    }
    if (store.cookies().size() > HTTPCookieStorage::MaxCookies)
        std::abort();
    for (const QUrl &url : urls) {
        for (const char c : store.cookieHeaderForURL(url, now)) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
        }
    }
    if (const auto date = HTTPCookieStorage::parseCookieDate(input); date && !date->isValid())
        std::abort();
    return 0;
}
