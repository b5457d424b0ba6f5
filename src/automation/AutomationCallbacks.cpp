/*
 * Sends automation callbacks: key-value pairs appended to the query of a base URL. A method other
 * than GET opens the URL through openUrl. A GET is queued on a thread pool as an HTTP request
 * whose reply is ignored, unless a GET sender has been injected, which takes the URL instead.
 * Queued tasks and this object share three pieces of state through shared pointers: the names of
 * not-yet-started callbacks under a mutex, a count of waiting callbacks, and a cancel flag.
 * finish() sets the flag, drops what has not started, and waits for the rest.
 */
#include "automation/AutomationCallbacks.h"

#include "platform/HttpClient.h"
#include "platform/UrlOpener.h"

#include <QStringList>
#include <QUrl>
#include <QtDebug>

QString callbackURLString(const QVariantMap &pairs, const QString &base)
{
    QStringList parts;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        if (it->typeId() != QMetaType::QString)
            continue;
        const QString value = it->toString();
        if (value.isEmpty())
            continue;
        // Everything but the unreserved characters and the marks that the
        // platform's escaping leaves alone is escaped: ";/?:@&=+,$" too.
        parts << QStringLiteral("%1=%2").arg(it.key(), QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()")));
    }
    // The pairs belong to the query, which ends where a fragment begins.
    const qsizetype hash = base.indexOf(QLatin1Char('#'));
    // The fragment is cut off and put back last, so the pairs land in the query rather than after
    // the "#".
    QString text = hash < 0 ? base : base.left(hash);
    const QString fragment = hash < 0 ? QString() : base.mid(hash);
    if (!text.contains(QLatin1Char('?')))
        text += QLatin1Char('?');
    text += QLatin1Char('&');
    text += parts.join(QLatin1Char('&'));
    return text + fragment;
}

namespace {

// How the console names a callback: its URL without the pairs (they may hold
// the addressee and the postage), and the package's ID when it has one.
QString callbackName(const QUrl &url, const QVariantMap &pairs)
{
    // User info is stripped along with the query and fragment, and an ID longer than 40 characters
    // is cut to 40.
    const QString to = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const QString id = pairs.value(QStringLiteral("ID")).toString();
    if (id.isEmpty())
        return QStringLiteral("to %1").arg(to);
    return QStringLiteral("of package \"%1\" to %2").arg(id.left(40), to);
}

} // namespace

// The state is shared-owned so that queued tasks can still reach it without holding this object.
QVAutomationCallbacks::QVAutomationCallbacks()
    : m_notStarted(std::make_shared<Waiting>()), m_waiting(std::make_shared<std::atomic<int>>(0)),
      m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
    m_pool.setMaxThreadCount(kThreads);
}

QVAutomationCallbacks::~QVAutomationCallbacks() { finish(); }

// The cancel flag is set first, so callbackPairs refuses new GETs from here on. The names are
// swapped out under the lock, so a task that starts afterwards finds its number gone and returns
// without sending. Each dropped callback is subtracted from the waiting count here, because its
// task never will. Returns whether every running callback ended within the time given.
bool QVAutomationCallbacks::finish(int milliseconds)
{
    *m_cancelled = true;
    // Those not started are not sent at all, and the console names each.
    std::map<quint64, QString> dropped;
    {
        const std::lock_guard<std::mutex> hold(m_notStarted->lock);
        dropped.swap(m_notStarted->names);
    }
    m_pool.clear();
    for (const auto &[number, name] : dropped) {
        --*m_waiting;
        qWarning().noquote() << QStringLiteral("The callback %1 was not sent: the program ended before its turn "
                                               "came.")
                                    .arg(name);
    }
    const bool done = m_pool.waitForDone(milliseconds);
    if (!done)
        qWarning().noquote() << QStringLiteral("%1 callback(s) had not ended %2 ms after they were cancelled.")
                                    .arg(m_pool.activeThreadCount())
                                    .arg(milliseconds);
    return done;
}

// The checks run in order: parse, scheme, host, then method. A true answer means the callback was
// handed on, not that it arrived. An injected GET sender bypasses the cancel check, the waiting
// limit and the count.
bool QVAutomationCallbacks::callbackPairs(const QVariantMap &pairs, const QString &base, const QString &method)
{
    const QString text = callbackURLString(pairs, base);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        qWarning().noquote() << QStringLiteral("couldn't create a URL out of %1").arg(text);
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qWarning().noquote() << QStringLiteral("The callback to a \"%1:\" URL is not sent: only http and https "
                                               "callbacks are.")
                                    .arg(url.scheme());
        return false;
    }
    if (url.host().isEmpty()) {
        qWarning().noquote() << QStringLiteral("couldn't create a URL out of %1").arg(text);
        return false;
    }
    if (method != QLatin1String("GET"))
        return openUrl(url);
    if (m_getSender) {
        m_getSender(url);
        return true;
    }
    if (*m_cancelled) {
        qWarning().noquote()
            << QStringLiteral("The callback to %1 is not sent: the program is ending.").arg(url.host());
        return false;
    }
    // The count covers queued and running GET callbacks alike, so a stalled host limits how many
    // more can pile up.
    if (m_waiting->load() >= kMaximumWaiting) {
        qWarning().noquote()
            << QStringLiteral("The callback to %1 is dropped: too many callbacks are waiting.").arg(url.host());
        return false;
    }
    ++*m_waiting;
    HttpRequest request;
    request.url = url;
    request.timeoutMilliseconds = kTimeoutMilliseconds;
    request.maxReplySize = 1024 * 1024;
    request.cancelled = m_cancelled;
    // Numbers come from a per-instance counter starting at 1, so each queued callback has its own
    // entry in the not-started map.
    quint64 number = 0;
    {
        const std::lock_guard<std::mutex> hold(m_notStarted->lock);
        number = ++m_notStarted->last;
        m_notStarted->names.emplace(number, callbackName(url, pairs));
    }
    // Copies of the shared pointers, not this, keep the map and the counter alive for the task.
    m_pool.start([request, number, notStarted = m_notStarted, waiting = m_waiting] {
        {
            // Dropped by finish() before its turn came (and counted there).
            const std::lock_guard<std::mutex> hold(notStarted->lock);
            if (notStarted->names.erase(number) == 0)
                return;
        }
        // The answer, its data and any error are of no interest.
        (void)sendHttpRequest(request);
        // Decremented whether or not the request succeeded.
        --*waiting;
    });
    return true;
}

// Unlike finish(), this neither cancels nor drops anything; it only waits.
bool QVAutomationCallbacks::waitForCallbacks(int milliseconds) { return m_pool.waitForDone(milliseconds); }
