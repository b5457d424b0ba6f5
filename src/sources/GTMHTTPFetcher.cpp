/*
 * Fetches one HTTP request at a time through a process-wide QNetworkAccessManager and hands the
 * body or an error to a stored completion. beginFetch checks the request, holds the fetcher alive
 * through m_keepAlive and calls startConnection, which wires the reply's signals. The reply's
 * finished handler sorts the outcome into connectionFailed or connectionFinished, unless a 3xx
 * moves the fetch through followRedirect. Both of those either start a backed-off retry timer,
 * whose firing runs beginFetch again, or call the completion and endFetch, which releases the
 * keep-alive. Start, stop and retry-delay notifications bracket each attempt.
 */
#include "sources/GTMHTTPFetcher.h"

#include "platform/MainThreadWaits.h"
#include "platform/NotificationCenter.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>

namespace {

// When set, beginRetryTimer builds its timers from this instead of QtRetryTimer; an empty function
// selects the default.
std::function<std::unique_ptr<GTMRetryTimer>()> g_retryTimerFactory;

// Each start replaces any earlier QTimer, so only the latest fire callback can run.
class QtRetryTimer : public GTMRetryTimer
{
public:
    ~QtRetryTimer() override { cancel(); }
    void start(double seconds, std::function<void()> fire) override
    {
        cancel();
        // The timer has no parent; cancel, which the destructor also calls, is what frees it.
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        // The timer itself is the context object, so the disconnect in cancel removes fire before
        // the timer goes.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        // Seconds become whole milliseconds, truncated: 1.7 becomes 1700 ms and 0.0004 becomes 0
        // ms.
        m_timer->start(static_cast<int>(seconds * 1000.0));
    }
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->disconnect();
            // deleteLater leaves deletion to the event loop, so the QTimer is not destroyed while
            // one of its own signals may still be on the stack.
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }

private:
    QTimer *m_timer = nullptr;
};

// The one manager of the main thread, with the process-wide cookie store.
QPointer<QNetworkAccessManager> g_sharedManager;

// The manager goes while the application object is still there: its thread
// closes the connections it keeps open (an HTTPS one asks the TLS back end,
// which needs the application object) as the manager goes. Left to the
// application object's children it would go after that object had gone.
void releaseSharedManager() { delete g_sharedManager.data(); }

// The QPointer turns null once the manager is deleted, so a later call builds a fresh manager with
// a fresh, empty cookie jar.
QNetworkAccessManager *manager()
{
    if (!g_sharedManager) {
        // Without an application object the manager has no parent and no post routine.
        g_sharedManager = new QNetworkAccessManager(QCoreApplication::instance());
        g_sharedManager->setCookieJar(new QNetworkCookieJar);
        if (QCoreApplication::instance())
            qAddPostRoutine(releaseSharedManager);
    }
    return g_sharedManager;
}

GTMFetcherError urlError(int code, const QString &description)
{
    return GTMFetcherError{NSURLErrorDomain, code, {}, description};
}

// Only the codes mapped to TimedOut and NetworkConnectionLost are retried later; every unlisted Qt
// error becomes HttpErrorUnknown, which is never retried.
GTMFetcherError transportError(QNetworkReply::NetworkError error, const QString &text)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return urlError(HttpErrorCannotFindHost, text);
    case QNetworkReply::ConnectionRefusedError:
        return urlError(HttpErrorCannotConnectToHost, text);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return urlError(HttpErrorNetworkConnectionLost, text);
    case QNetworkReply::TimeoutError:
        return urlError(HttpErrorTimedOut, text);
    case QNetworkReply::SslHandshakeFailedError:
        return urlError(HttpErrorServerCertificateUntrusted, text);
    case QNetworkReply::ProtocolUnknownError:
        return urlError(HttpErrorUnsupportedURL, text);
    case QNetworkReply::ProtocolFailure:
        return urlError(HttpErrorBadServerResponse, text);
    default:
        return urlError(HttpErrorUnknown, text);
    }
}

// An empty reply body that is not null (a null one means no data at all).
QByteArray emptyData() { return QByteArray("", 0); }

} // namespace

// A description "Not found" in domain D with code 404 gives "Not found (D error 404)".
QString GTMFetcherError::localizedDescription() const
{
    return QStringLiteral("%1 (%2 error %3)").arg(description, domain).arg(code);
}

// The minimum retry interval starts random in [1, 2) seconds, which spreads apart the retries of
// separate fetchers.
GTMHTTPFetcher::GTMHTTPFetcher(const HttpRequest &request)
    : m_request(request), m_minRetryInterval(1.0 + QRandomGenerator::global()->generateDouble())
{}

// beginFetch relies on shared_from_this, so a fetcher must be owned by a shared_ptr, as made here,
// before it begins.
std::shared_ptr<GTMHTTPFetcher> GTMHTTPFetcher::fetcherWithRequest(const HttpRequest &request)
{
    return std::shared_ptr<GTMHTTPFetcher>(new GTMHTTPFetcher(request));
}

// Disconnecting before abort keeps the finished signal that abort raises from reaching this object
// while it is being destroyed.
GTMHTTPFetcher::~GTMHTTPFetcher()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QNetworkCookieJar *GTMHTTPFetcher::sharedCookieStorage() { return manager()->cookieJar(); }

void GTMHTTPFetcher::setRetryTimerFactoryForTesting(std::function<std::unique_ptr<GTMRetryTimer>()> factory)
{
    g_retryTimerFactory = std::move(factory);
}

// Only a change from disabled to enabled draws a new minimum and restarts the backoff; enabling
// again keeps both.
void GTMHTTPFetcher::setRetryEnabled(bool enabled)
{
    if (enabled && !m_retryEnabled) {
        m_minRetryInterval = 1.0 + QRandomGenerator::global()->generateDouble();
        m_lastRetryInterval = 0.0;
    }
    m_retryEnabled = enabled;
}

// Zero or a negative value falls back to a random interval in [1, 2) seconds.
void GTMHTTPFetcher::setMinRetryInterval(double seconds)
{
    m_minRetryInterval = seconds > 0 ? seconds : 1.0 + QRandomGenerator::global()->generateDouble();
}

// The completion is stored before the checks, so a refusal is reported through it as well. A fetch
// that is already connected, or a URL that is empty or invalid, returns false and reports
// asynchronously.
bool GTMHTTPFetcher::beginFetch(Completion completion)
{
    m_completion = std::move(completion);
    if (m_hasConnection) {
        failToBegin({});
        return false;
    }
    if (!m_request.url.isValid() || m_request.url.isEmpty()) {
        failToBegin({});
        return false;
    }
    m_downloadedData = QByteArray();

    // The override header only chooses the retry ceiling here; the request itself is still sent
    // with m_request.method. A POST overriding to GET therefore gets the 60 s ceiling.
    QByteArray method = m_request.header("X-HTTP-Method-Override");
    if (method.isEmpty())
        method = m_request.method;
    const bool isGet = method.isEmpty() || method == "GET";
    // A ceiling of -1 or below means unset; it is filled only while retry is enabled, and once set
    // a later begin keeps it.
    if (m_retryEnabled && m_maxRetryInterval <= -1)
        m_maxRetryInterval = (isGet || method == "HEAD") ? 60.0 : 600.0;

    m_downloadedData = emptyData();
    m_hasConnectionEnded = false;
    // The fetcher now owns itself, so it survives the caller dropping its pointer;
    // releaseCallbacks lets go of this once no connection or retry timer remains.
    m_keepAlive = shared_from_this();
    startConnection();
    m_hasConnection = true;
    // From here one stopped notification is owed, and postStoppedIfOwed pays it exactly once.
    m_isStopNotificationNeeded = true;
    NotificationCenter::defaultCenter().post(kGTMHTTPFetcherStartedNotification, NotificationObject(this));
    return true;
}

void GTMHTTPFetcher::failToBegin(const GTMFetcherError &given)
{
    GTMFetcherError error = given;
    if (error.domain.isEmpty())
        error = GTMFetcherError{kGTMHTTPFetcherFailureDomain,
                                kGTMHTTPFetcherErrorDownloadFailed,
                                {},
                                QStringLiteral("The fetch could not begin")};
    // Reported on a later pass of the event loop, never from inside begin.
    auto self = shared_from_this();
    // The captured shared pointer keeps the fetcher alive until the queued call has run.
    QMetaObject::invokeMethod(
        this,
        [self, error] {
            self->callCompletion(QByteArray(), error);
            // Clearing the completion afterwards means it runs once only.
            self->releaseCallbacks();
        },
        Qt::QueuedConnection);
}

// Runs for the first attempt and again for each redirect and retry, building a new QNetworkRequest
// from m_request every time.
void GTMHTTPFetcher::startConnection()
{
    QNetworkRequest request(m_request.url);
    for (const auto &[name, value] : m_request.headers()) {
        // Qt writes the body's length itself.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        request.setRawHeader(name, value);
    }
    // Redirects are manual so followRedirect can hold them to the same origin; caching is off, so
    // each attempt goes to the network.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (m_request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // A non-empty CA file path adds that file's certificates to the default set, for this
        // request only.
        if (const QString caFile = httpCAFile(); !caFile.isEmpty())
            ssl.addCaCertificates(caFile);
        request.setSslConfiguration(ssl);
    }

    // These flags are reset on each connection; the finished handler reads them first to name the
    // failure.
    m_timedOut = false;
    m_tooLarge = false;
    m_challenged = false;
    // An empty method is sent as GET, and the body goes unchanged.
    QNetworkReply *reply = manager()->sendCustomRequest(
        request, m_request.method.isEmpty() ? QByteArray("GET") : m_request.method, m_request.body);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // A new response: whatever an earlier one sent is discarded.
        m_downloadedData = emptyData();
        m_statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_responseHeaders = m_reply->rawHeaderPairs();
        // Headers, body data and upload progress all restart the idle timer, so the timeout
        // measures silence rather than total time.
        if (m_idleTimer)
            m_idleTimer->start();
        // A missing Content-Length reads as 0. With a limit of 1000, a declared 5000 aborts before
        // any body is read, and finished reports DataLengthExceedsMaximum.
        const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > m_maxReplySize) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &GTMHTTPFetcher::dataArrived);
    connect(reply, &QNetworkReply::uploadProgress, this, [this] {
        if (m_idleTimer)
            m_idleTimer->start();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        // connectionFinished and connectionFailed may release m_keepAlive, so this local owner
        // keeps the fetcher alive until the handler returns.
        auto self = shared_from_this();
        QNetworkReply *reply = m_reply;
        if (!reply)
            return;
        if (m_idleTimer)
            m_idleTimer->stop();
        // The fetcher's own flags are checked first, because abort leaves an OperationCanceled
        // error that would otherwise look like a transport failure. With a status, Qt errors from
        // ContentAccessDenied upwards, such as a 404's ContentNotFoundError, fall to the last
        // branch as ordinary replies. ProtocolFailure, or any error without a status, is a
        // transport failure.
        const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (m_tooLarge) {
            m_downloadedData = QByteArray();
            connectionFailed(urlError(HttpErrorDataLengthExceedsMaximum,
                                      QStringLiteral("The reply is larger than %1 bytes").arg(m_maxReplySize)));
        } else if (m_timedOut) {
            connectionFailed(urlError(HttpErrorTimedOut, QStringLiteral("The request timed out.")));
        } else if (m_challenged) {
            GTMFetcherError error{kGTMHTTPFetcherFailureDomain,
                                  kGTMHTTPFetcherErrorAuthenticationChallengeFailed,
                                  {},
                                  QStringLiteral("The server asked for credentials")};
            error.userInfo.insert(QStringLiteral("challenge"),
                                  QString::fromLatin1(reply->rawHeader("WWW-Authenticate")));
            connectionFailed(error);
        } else if (reply->error() != QNetworkReply::NoError &&
                   (!hasStatus || reply->error() < QNetworkReply::ContentAccessDenied ||
                    reply->error() == QNetworkReply::ProtocolFailure)) {
            // A transport failure (the HTTP-status errors of Qt are replies).
            connectionFailed(transportError(reply->error(), reply->errorString()));
        } else {
            // Status and headers are read again here so they describe the final response.
            m_statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_responseHeaders = reply->rawHeaderPairs();
            const QByteArray rest = reply->readAll();
            // The unread tail counts against the same limit: 900 bytes held plus 200 more, with a
            // limit of 1000, fails.
            if (m_downloadedData.size() + rest.size() > m_maxReplySize) {
                m_downloadedData = QByteArray();
                connectionFailed(urlError(HttpErrorDataLengthExceedsMaximum,
                                          QStringLiteral("The reply is larger than %1 bytes").arg(m_maxReplySize)));
                return;
            }
            m_downloadedData += rest;
            // A 3xx that followRedirect declines ends in connectionFinished as an HTTP status
            // error.
            if (m_statusCode >= 300 && m_statusCode < 400 && followRedirect())
                return;
            connectionFinished();
        }
    });
    // The shared manager raises this for every reply, so only this reply's request is marked. The
    // reply is the context, so the connection goes when the reply is deleted.
    connect(manager(), &QNetworkAccessManager::authenticationRequired, reply,
            [this, reply](QNetworkReply *asking, QAuthenticator *) {
                if (asking == reply)
                    m_challenged = true; // no credential is ever given
            });

    // Made once, owned by the fetcher, and reused across redirects and retries.
    if (!m_idleTimer) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setSingleShot(true);
        connect(m_idleTimer, &QTimer::timeout, this, &GTMHTTPFetcher::idleTimedOut);
    }
    // A timeout of zero or below becomes 1 ms.
    m_idleTimer->setInterval(std::max(1, m_request.timeoutMilliseconds));
    m_idleTimer->start();
}

// The abort makes the reply finish, and the finished handler then reports HttpErrorTimedOut, which
// may be retried.
void GTMHTTPFetcher::idleTimedOut()
{
    if (!m_reply || m_hasConnectionEnded)
        return;
    m_timedOut = true;
    m_reply->abort();
}

// The size is checked before reading, so a chunk that would pass the limit is never stored.
void GTMHTTPFetcher::dataArrived()
{
    if (!m_reply || m_hasConnectionEnded || m_tooLarge)
        return;
    if (m_idleTimer)
        m_idleTimer->start();
    if (m_downloadedData.size() + m_reply->bytesAvailable() > m_maxReplySize) {
        m_tooLarge = true;
        m_downloadedData = QByteArray();
        m_reply->abort();
        return;
    }
    m_downloadedData += m_reply->readAll();
}

bool GTMHTTPFetcher::followRedirect()
{
    const QByteArray location = m_reply->rawHeader("Location");
    if (location.isEmpty())
        return false;
    // A relative Location such as "/next" resolves against the current URL, keeping its scheme,
    // host and port.
    QUrl target = m_request.url.resolved(QUrl::fromEncoded(location));
    if (!target.isValid())
        return false;
    // Only to the same origin: the request carries the account's secrets.
    // An https request never moves down to http: it stays on https.
    const QString scheme = m_request.url.scheme().toLower();
    auto portOf = [](const QUrl &url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    if (scheme == QLatin1String("https") && target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        target.setScheme(QStringLiteral("https"));
    if (target.scheme().toLower() != scheme || target.host().compare(m_request.url.host(), Qt::CaseInsensitive) != 0 ||
        portOf(target) != portOf(m_request.url))
        return false;
    // Going past GTMHTTPFetcherMaxRedirects hops stops following, and the 3xx is then reported as
    // a status error.
    if (++m_redirects > GTMHTTPFetcherMaxRedirects)
        return false;
    m_request.url = target;

    // This runs inside the old reply's finished handler, hence disconnect and deleteLater before
    // startConnection replaces m_reply.
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply = nullptr;
    startConnection();
    return true;
}

// Status below 300 is success with the data. During a retry the stopped notification is still
// posted, but the completion waits and m_hasConnection stays set until retryTimerFired drops it.
void GTMHTTPFetcher::connectionFinished()
{
    auto self = shared_from_this();
    m_hasConnectionEnded = true;
    const int status = m_statusCode;
    std::optional<GTMFetcherError> error;
    bool retry = false;
    if (status >= 300) {
        retry = shouldRetryNowForStatus(status, std::nullopt);
        if (!retry)
            error = statusError(status);
    }
    if (retry)
        beginRetryTimer();
    postStoppedIfOwed();
    if (!retry) {
        callCompletion(m_downloadedData, error);
        endFetch();
    }
}

// A failure arriving after the fetch has ended or been stopped is ignored. The completion gets
// null data.
void GTMHTTPFetcher::connectionFailed(const GTMFetcherError &error)
{
    if (!m_hasConnection)
        return;
    auto self = shared_from_this();
    m_hasConnectionEnded = true;
    postStoppedIfOwed();
    if (shouldRetryNowForStatus(0, error)) {
        beginRetryTimer();
    } else {
        callCompletion(QByteArray(), error);
        endFetch();
    }
}

// The body goes into userInfo under "data" only when it is not empty.
GTMFetcherError GTMHTTPFetcher::statusError(int status) const
{
    GTMFetcherError error{kGTMHTTPFetcherHTTPStatusDomain, status, {}, QStringLiteral("HTTP status %1").arg(status)};
    if (!m_downloadedData.isEmpty())
        error.userInfo.insert(QStringLiteral("data"), m_downloadedData);
    return error;
}

// The next delay is max(min, min(last × factor, max)), and retrying continues only while max stays
// above it. With min 1.5, max 60 and last 0, next is 1.5, so a retry is allowed. With factor 2 and
// last 40, next is min(80, 60) = 60, and 60 > 60 fails, so retrying stops. Only 408, 503, 504,
// timeouts and lost connections qualify.
bool GTMHTTPFetcher::shouldRetryNowForStatus(int status, const std::optional<GTMFetcherError> &given)
{
    const double next = std::max(m_minRetryInterval, std::min(m_lastRetryInterval * m_retryFactor, m_maxRetryInterval));
    if (!m_retryEnabled || !(m_maxRetryInterval > next))
        return false;
    const GTMFetcherError error = given ? *given : statusError(status);
    if (error.domain == kGTMHTTPFetcherHTTPStatusDomain)
        return error.code == 408 || error.code == 503 || error.code == 504;
    if (error.domain == NSURLErrorDomain)
        return error.code == HttpErrorTimedOut || error.code == HttpErrorNetworkConnectionLost;
    return false;
}

// The chosen delay becomes the last interval, so each later retry waits longer, up to the ceiling.
void GTMHTTPFetcher::beginRetryTimer()
{
    const double next = std::max(m_minRetryInterval, std::min(m_lastRetryInterval * m_retryFactor, m_maxRetryInterval));
    const double interval = std::min(next, m_maxRetryInterval);
    destroyRetryTimer();
    m_lastRetryInterval = interval;
    m_retryTimer = g_retryTimerFactory ? g_retryTimerFactory() : std::make_unique<QtRetryTimer>();
    m_retryTimer->start(interval, [this] { retryTimerFired(); });
    NotificationCenter::defaultCenter().post(kGTMHTTPFetcherRetryDelayStartedNotification, NotificationObject(this));
}

void GTMHTTPFetcher::destroyRetryTimer()
{
    if (!m_retryTimer)
        return;
    m_retryTimer->cancel();
    m_retryTimer.reset();
    NotificationCenter::defaultCenter().post(kGTMHTTPFetcherRetryDelayStoppedNotification, NotificationObject(this));
}

// The timer callback captures a raw this; the local owner keeps the fetcher alive while beginFetch
// runs.
void GTMHTTPFetcher::retryTimerFired()
{
    auto self = shared_from_this();
    // The timer is let go after its own callback has returned.
    std::shared_ptr<GTMRetryTimer> spent(std::move(m_retryTimer));
    QMetaObject::invokeMethod(
        this, [spent] {}, Qt::QueuedConnection);
    NotificationCenter::defaultCenter().post(kGTMHTTPFetcherRetryDelayStoppedNotification, NotificationObject(this));
    ++m_retryCount;
    // Stop without releasing the callbacks, then begin again.
    dropConnection(false);
    postStoppedIfOwed();
    // dropConnection has cleared m_hasConnection, so beginFetch goes ahead, reusing the stored
    // completion and the current backoff.
    beginFetch(m_completion);
}

// With cancel false, or once the connection has ended, the reply is only disconnected and freed,
// never aborted.
void GTMHTTPFetcher::dropConnection(bool cancel)
{
    if (m_idleTimer)
        m_idleTimer->stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        if (cancel && !m_hasConnectionEnded)
            reply->abort();
        reply->deleteLater();
    }
    m_hasConnection = false;
}

void GTMHTTPFetcher::postStoppedIfOwed()
{
    if (!m_isStopNotificationNeeded)
        return;
    m_isStopNotificationNeeded = false;
    NotificationCenter::defaultCenter().post(kGTMHTTPFetcherStoppedNotification, NotificationObject(this));
}

// endFetch runs even when no fetch is active; each step in it checks for itself whether it has
// work.
void GTMHTTPFetcher::stopFetching()
{
    // A completion held for the end of a wait is not called either.
    if (m_heldCompletion)
        *m_heldCompletion = false;
    endFetch();
}

void GTMHTTPFetcher::endFetch()
{
    // releaseCallbacks may drop the last owner, so this local one keeps the fetcher alive to the
    // end.
    auto self = shared_from_this();
    // The retry timer must go first: releaseCallbacks keeps the keep-alive while a retry timer
    // exists.
    destroyRetryTimer();
    if (m_hasConnection)
        dropConnection(true);
    postStoppedIfOwed();
    releaseCallbacks();
}

void GTMHTTPFetcher::callCompletion(const QByteArray &data, const std::optional<GTMFetcherError> &error)
{
    // A copy is called, since the completion may begin another fetch or release the callbacks,
    // which would replace or clear m_completion.
    const Completion completion = m_completion;
    if (!completion)
        return;
    // A reply that comes while the main thread waits (for a server, for a
    // person's answer) is handled after that wait: what the completion does
    // (an alert, another request) never runs inside it.
    if (mainThreadIsWaiting()) {
        // Each deferral gets its own flag, and stopFetching clears only the most recent one.
        m_heldCompletion = std::make_shared<bool>(true);
        afterCurrentWait([self = shared_from_this(), completion, data, error, held = m_heldCompletion] {
            if (*held)
                completion(*self, data, error);
        });
        return;
    }
    completion(*this, data, error);
}

// After this the fetcher lives only as long as its outside owners, unless a connection or retry is
// still pending.
void GTMHTTPFetcher::releaseCallbacks()
{
    m_completion = nullptr;
    // A running connection or a pending retry still holds the fetcher.
    if (!m_hasConnection && !m_retryTimer)
        m_keepAlive.reset();
}
