#include "platform/GTMHTTPFetcher.h"

#include "platform/MainThreadWaits.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::function<std::unique_ptr<GTMRetryTimer>()> g_retryTimerFactory;

class QtRetryTimer : public GTMRetryTimer
{
public:
    ~QtRetryTimer() override { cancel(); }
    void start(double seconds, std::function<void()> fire) override
    {
        cancel();
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start(static_cast<int>(seconds * 1000.0));
    }
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->disconnect();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }

private:
    QTimer *m_timer = nullptr;
};

std::once_flag g_exitRoutineOnce;

void finishFetchesAtExit() { GTMHTTPFetcher::finishRunningFetches(); }

GTMFetcherError urlError(int code, const QString &description)
{
    return GTMFetcherError{NSURLErrorDomain, code, {}, description};
}

// An empty reply body that is not null (a null one means no data at all).
QByteArray emptyData() { return QByteArray("", 0); }

} // namespace

// One attempt's exchange, sent by a thread of its own. The fetcher that
// started it is its receiver until it lets go (a stop, a redirect's next
// step, its end): the thread hands the reply over only while it is there,
// under the lock, so it never reaches a fetcher that has gone.
//
// The reply goes over through this lock alone: the thread keeps it here and
// queues a call of the receiver's slot attemptReplied() by name, with no
// arguments, and the slot takes the reply under the same lock. The queued
// event carries nothing of ours, so no data of the attempt is ordered only
// by the event queue's lock inside Qt.
struct GTMFetchAttempt {
    std::mutex mutex;
    GTMHTTPFetcher *receiver = nullptr; // guarded by mutex
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Guarded by mutex: the reply (or failure) once the exchange has ended,
    // and whether the receiver has taken it.
    bool replied = false;
    bool taken = false;
    std::optional<HttpResponse> response;
    HttpError error;
    // Guarded by the lock of the threads' list.
    std::thread thread;
    bool ended = false;

    // On the attempt's thread: keeps the reply and wakes the receiver on its
    // event loop.
    void handOver(std::optional<HttpResponse> reply, const HttpError &failure)
    {
        std::lock_guard lock(mutex);
        response = std::move(reply);
        error = failure;
        replied = true;
        if (receiver)
            QMetaObject::invokeMethod(receiver, "attemptReplied", Qt::QueuedConnection);
    }

    // On the receiver's thread: the reply, once, while `fetcher` is still
    // the receiver and the exchange has ended.
    bool take(const GTMHTTPFetcher *fetcher, std::optional<HttpResponse> &reply, HttpError &failure)
    {
        std::lock_guard lock(mutex);
        if (receiver != fetcher || !replied || taken)
            return false;
        taken = true;
        reply = std::move(response);
        failure = error;
        return true;
    }

    // The fetcher lets go; an exchange still out is cancelled.
    void release()
    {
        std::lock_guard lock(mutex);
        receiver = nullptr;
        cancelled->store(true);
    }
};

namespace {

// The threads of the attempts, joined when their reply has been delivered
// or, for attempts let go of, when the next one starts and at the end.
class FetchThreads
{
public:
    static FetchThreads &instance()
    {
        static FetchThreads threads;
        return threads;
    }
    ~FetchThreads() { finishAll(); }

    void start(const std::shared_ptr<GTMFetchAttempt> &attempt, HttpRequest request)
    {
        joinAll(takeEnded());
        std::lock_guard lock(m_mutex);
        m_attempts.push_back(attempt);
        attempt->thread = std::thread([this, attempt, request = std::move(request)] {
            HttpError error;
            std::optional<HttpResponse> response = sendHttpRequest(request, &error);
            attempt->handOver(std::move(response), error);
            std::lock_guard listLock(m_mutex);
            attempt->ended = true;
        });
    }

    // Joins the thread of an attempt whose reply has come (it has ended or
    // is about to).
    void join(const std::shared_ptr<GTMFetchAttempt> &attempt)
    {
        std::list<std::shared_ptr<GTMFetchAttempt>> taken;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_attempts.begin(); it != m_attempts.end(); ++it) {
                if (*it == attempt) {
                    taken.splice(taken.end(), m_attempts, it);
                    break;
                }
            }
        }
        joinAll(taken);
    }

    // Cancels and joins every attempt still out; answers the fetchers that
    // were waiting for them.
    std::vector<QPointer<GTMHTTPFetcher>> finishAll()
    {
        std::list<std::shared_ptr<GTMFetchAttempt>> taken;
        {
            std::lock_guard lock(m_mutex);
            taken.swap(m_attempts);
        }
        std::vector<QPointer<GTMHTTPFetcher>> receivers;
        for (const auto &attempt : taken) {
            {
                std::lock_guard lock(attempt->mutex);
                if (attempt->receiver)
                    receivers.emplace_back(attempt->receiver);
            }
            attempt->release();
        }
        joinAll(taken);
        return receivers;
    }

    int running() const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_attempts.begin(), m_attempts.end(), [](const auto &a) { return !a->ended; }));
    }

private:
    FetchThreads() = default;

    std::list<std::shared_ptr<GTMFetchAttempt>> takeEnded()
    {
        std::list<std::shared_ptr<GTMFetchAttempt>> taken;
        std::lock_guard lock(m_mutex);
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            const auto next = std::next(it);
            if ((*it)->ended)
                taken.splice(taken.end(), m_attempts, it);
            it = next;
        }
        return taken;
    }

    // Outside the lock: an ending thread takes it last.
    static void joinAll(const std::list<std::shared_ptr<GTMFetchAttempt>> &taken)
    {
        for (const auto &attempt : taken) {
            if (attempt->thread.joinable())
                attempt->thread.join();
        }
    }

    mutable std::mutex m_mutex;
    std::list<std::shared_ptr<GTMFetchAttempt>> m_attempts;
};

} // namespace

QString GTMFetcherError::localizedDescription() const
{
    return QStringLiteral("%1 (%2 error %3)").arg(description, domain).arg(code);
}

GTMHTTPFetcher::GTMHTTPFetcher(const HttpRequest &request)
    : m_request(request), m_minRetryInterval(1.0 + QRandomGenerator::global()->generateDouble())
{}

std::shared_ptr<GTMHTTPFetcher> GTMHTTPFetcher::fetcherWithRequest(const HttpRequest &request)
{
    return std::shared_ptr<GTMHTTPFetcher>(new GTMHTTPFetcher(request));
}

GTMHTTPFetcher::~GTMHTTPFetcher()
{
    if (m_attempt)
        m_attempt->release();
}

void GTMHTTPFetcher::setCookieStorageMethod(int method)
{
    if (method == kGTMHTTPFetcherCookieStorageMethodSystemDefault || method == kGTMHTTPFetcherCookieStorageMethodNone)
        m_cookieStorageMethod = method;
}

void GTMHTTPFetcher::finishRunningFetches()
{
    // A fetcher whose attempt was still out is stopped as well (its
    // completion never runs), so that one its user had let go of is freed
    // rather than kept alive by its own running fetch.
    for (const QPointer<GTMHTTPFetcher> &fetcher : FetchThreads::instance().finishAll()) {
        if (fetcher && fetcher->thread() == QThread::currentThread())
            fetcher->stopFetching();
    }
}

int GTMHTTPFetcher::runningFetchThreads() { return FetchThreads::instance().running(); }

void GTMHTTPFetcher::setRetryTimerFactoryForTesting(std::function<std::unique_ptr<GTMRetryTimer>()> factory)
{
    g_retryTimerFactory = std::move(factory);
}

void GTMHTTPFetcher::setRetryEnabled(bool enabled)
{
    if (enabled && !m_retryEnabled) {
        m_minRetryInterval = 1.0 + QRandomGenerator::global()->generateDouble();
        m_lastRetryInterval = 0.0;
    }
    m_retryEnabled = enabled;
}

void GTMHTTPFetcher::setMinRetryInterval(double seconds)
{
    m_minRetryInterval = seconds > 0 ? seconds : 1.0 + QRandomGenerator::global()->generateDouble();
}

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

    QByteArray method = m_request.header("X-HTTP-Method-Override");
    if (method.isEmpty())
        method = m_request.method;
    const bool isGet = method.isEmpty() || method == "GET";
    if (m_retryEnabled && m_maxRetryInterval <= -1)
        m_maxRetryInterval = (isGet || method == "HEAD") ? 60.0 : 600.0;

    m_downloadedData = emptyData();
    m_redirectRefusal.clear();
    m_hasConnectionEnded = false;
    m_keepAlive = shared_from_this();
    startConnection();
    m_hasConnection = true;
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
    QMetaObject::invokeMethod(
        this,
        [self, error] {
            self->callCompletion(QByteArray(), error);
            self->releaseCallbacks();
        },
        Qt::QueuedConnection);
}

void GTMHTTPFetcher::startConnection()
{
    HttpRequest sent = m_request;
    if (sent.method.isEmpty())
        sent.method = "GET";
    // The client writes the body's length itself.
    sent.removeHeader("Content-Length");
    sent.maxReplySize = m_maxReplySize;
    sent.handlesCookies = m_cookieStorageMethod == kGTMHTTPFetcherCookieStorageMethodSystemDefault;

    if (m_attempt)
        m_attempt->release();
    auto attempt = std::make_shared<GTMFetchAttempt>();
    attempt->receiver = this;
    sent.cancelled = attempt->cancelled;
    m_attempt = attempt;
    // The application object's end cancels and joins what is still out, if
    // `main` has not done so before.
    if (QCoreApplication::instance())
        std::call_once(g_exitRoutineOnce, [] { qAddPostRoutine(finishFetchesAtExit); });
    FetchThreads::instance().start(attempt, std::move(sent));
}

void GTMHTTPFetcher::attemptReplied()
{
    // A wake-up from an attempt let go of (a redirect's earlier step), or a
    // second one for a reply already taken, finds nothing to take.
    const std::shared_ptr<GTMFetchAttempt> attempt = m_attempt;
    if (!attempt || m_hasConnectionEnded)
        return;
    std::optional<HttpResponse> reply;
    HttpError failure;
    if (!attempt->take(this, reply, failure))
        return;
    auto self = shared_from_this();
    FetchThreads::instance().join(attempt);
    if (!reply) {
        if (failure.code == HttpErrorDataLengthExceedsMaximum)
            m_downloadedData = QByteArray();
        connectionFailed(urlError(failure.code, failure.description));
        return;
    }
    const HttpResponse &response = *reply;
    m_statusCode = response.statusCode;
    m_responseHeaders = response.headers;
    m_downloadedData = response.body.isNull() ? emptyData() : response.body;
    if (m_statusCode == 401) {
        // No credential is ever given: a server that asks for one ends the fetch.
        if (const QByteArray challenge = response.header("WWW-Authenticate"); !challenge.isEmpty()) {
            GTMFetcherError error{kGTMHTTPFetcherFailureDomain,
                                  kGTMHTTPFetcherErrorAuthenticationChallengeFailed,
                                  {},
                                  QStringLiteral("The server asked for credentials")};
            error.userInfo.insert(QStringLiteral("challenge"), QString::fromLatin1(challenge));
            connectionFailed(error);
            return;
        }
    }
    if (m_statusCode >= 300 && m_statusCode < 400 && followRedirect(response))
        return;
    connectionFinished();
}

GTMHTTPFetcher::RedirectDecision GTMHTTPFetcher::redirectTarget(const QUrl &from, const QByteArray &location)
{
    if (location.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("The server redirected the request without saying where to.")};
    QUrl target = from.resolved(QUrl::fromEncoded(location.trimmed()));
    const QString fromScheme = from.scheme().toLower();
    QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {std::nullopt, QStringLiteral("The server redirected the request to an address that is not valid.")};
    // An https request never moves down to http: it stays on https.
    if (fromScheme == QLatin1String("https") && scheme == QLatin1String("http")) {
        target.setScheme(QStringLiteral("https"));
        scheme = QStringLiteral("https");
    }
    auto portOf = [](const QUrl &url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    const int fromPort = portOf(from);
    const int toPort = portOf(target);
    // Only to the same host: the request carries the account's secrets. From
    // http up to https at the same port number, or from http's own port to
    // https's own.
    const bool sameHost = target.host().compare(from.host(), Qt::CaseInsensitive) == 0;
    const bool samePort =
        scheme == fromScheme ? toPort == fromPort : toPort == fromPort || (fromPort == 80 && toPort == 443);
    if (!sameHost || !samePort)
        return {
            std::nullopt,
            QStringLiteral("The server redirected the request to another server (%1), where it "
                           "was not sent.")
                .arg(target.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                         .toString())};
    target.setScheme(scheme);
    return {target, QString()};
}

bool GTMHTTPFetcher::followRedirect(const HttpResponse &response)
{
    const RedirectDecision decision = redirectTarget(m_request.url, response.header("Location"));
    if (!decision.target) {
        m_redirectRefusal = decision.refusal;
        return false;
    }
    if (++m_redirects > GTMHTTPFetcherMaxRedirects) {
        m_redirectRefusal = QStringLiteral("The server redirected the request more than %1 times; it was not "
                                           "followed further.")
                                .arg(GTMHTTPFetcherMaxRedirects);
        return false;
    }
    m_request.url = *decision.target;
    startConnection();
    return true;
}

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

GTMFetcherError GTMHTTPFetcher::statusError(int status) const
{
    GTMFetcherError error{kGTMHTTPFetcherHTTPStatusDomain,
                          status,
                          {},
                          m_redirectRefusal.isEmpty() || status < 300 || status >= 400
                              ? QStringLiteral("HTTP status %1").arg(status)
                              : QStringLiteral("HTTP status %1: %2").arg(status).arg(m_redirectRefusal)};
    if (!m_downloadedData.isEmpty())
        error.userInfo.insert(QStringLiteral("data"), m_downloadedData);
    return error;
}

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
    beginFetch(m_completion);
}

void GTMHTTPFetcher::dropConnection(bool cancel)
{
    if (m_attempt) {
        // An attempt that has ended needs nothing more; one still out is
        // cancelled and its reply never comes here.
        if (cancel || !m_hasConnectionEnded)
            m_attempt->release();
        m_attempt.reset();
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

void GTMHTTPFetcher::stopFetching()
{
    // A completion held for the end of a wait is not called either.
    if (m_heldCompletion)
        *m_heldCompletion = false;
    endFetch();
}

void GTMHTTPFetcher::endFetch()
{
    auto self = shared_from_this();
    destroyRetryTimer();
    if (m_hasConnection)
        dropConnection(true);
    postStoppedIfOwed();
    releaseCallbacks();
}

void GTMHTTPFetcher::callCompletion(const QByteArray &data, const std::optional<GTMFetcherError> &error)
{
    const Completion completion = m_completion;
    if (!completion)
        return;
    // A reply that comes while the main thread waits (for a server, for a
    // person's answer) is handled after that wait: what the completion does
    // (an alert, another request) never runs inside it.
    if (mainThreadIsWaiting()) {
        m_heldCompletion = std::make_shared<bool>(true);
        afterCurrentWait([self = shared_from_this(), completion, data, error, held = m_heldCompletion] {
            if (*held)
                completion(*self, data, error);
        });
        return;
    }
    completion(*this, data, error);
}

void GTMHTTPFetcher::releaseCallbacks()
{
    m_completion = nullptr;
    // A running connection or a pending retry still holds the fetcher.
    if (!m_hasConnection && !m_retryTimer)
        m_keepAlive.reset();
}
