// The fetcher's redirect rule over any "Location" field a reply may carry:
// a redirect it follows always stays at the host of the request, over http
// or https, never moves an https request down to http, and one it refuses
// always says why.
#include "FuzzSupport.h"
#include "platform/GTMHTTPFetcher.h"

#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray location = tolvane::fuzz::bytesOf(data, size);
    const QUrl froms[] = {QUrl(QStringLiteral("https://shop.example.com/api/v1/orders?id=1")),
                          QUrl(QStringLiteral("http://127.0.0.1:8080/rest/")),
                          QUrl(QStringLiteral("http://shop.example.com/"))};
    for (const QUrl &from : froms) {
        const GTMHTTPFetcher::RedirectDecision decision = GTMHTTPFetcher::redirectTarget(from, location);
        if (!decision.target) {
            if (decision.refusal.isEmpty())
                std::abort();
            continue;
        }
        const QUrl &target = *decision.target;
        const QString scheme = target.scheme();
        if (target.host().compare(from.host(), Qt::CaseInsensitive) != 0)
            std::abort();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            std::abort();
        if (from.scheme() == QLatin1String("https") && scheme != QLatin1String("https"))
            std::abort();
    }
    return 0;
}
