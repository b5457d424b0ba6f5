#pragma once
// GTMHTTPFetcher: the program's one asynchronous HTTP client. A fetcher
// takes one prepared request and sends it through the program's HTTP client
// (sendHttpRequest(), HttpClient.h) from a thread of its own, one per
// attempt, so that the thread that started it (the main thread) never
// waits. The reply body is gathered in memory and, unless the fetch is
// stopped, the completion is called exactly once with the fetcher, the data
// and an error - always from the event loop of the thread that started the
// fetch, never from inside beginFetch(), and never inside a wait of the main
// thread (platform/MainThreadWaits.h): a reply that arrives during one is
// handed to the completion once it has returned.
//
// Lifetime: users create a fetcher per request and may drop it at once; a
// running fetch keeps itself alive (while an attempt is out, and while
// waiting to retry the retry timer, hold it) until its completion has run or
// it was stopped. The completion may let go of the fetcher. Stopping (or the
// fetcher going) cancels the attempt that is out: its thread ends within
// about a second, and nothing of its reply reaches the fetcher.
//
// Threads: the threads of the attempts are the fetcher's own; each one is
// joined when its reply has been delivered, and finishRunningFetches()
// cancels and joins those still out when the program ends (`main` calls it,
// and it runs again as the application object goes), so that no thread of a
// fetch outlives the program's loop.
//
// The time-out of the request (HttpRequest::timeoutMilliseconds) bounds each
// exchange as a whole (HttpClient.h): connecting, sending and the whole
// reply of one attempt, or of one step of a redirect.
//
// Errors (GTMFetcherError):
// - kGTMHTTPFetcherHTTPStatusDomain: a reply of status 300 or more; the code
//   is the status, user info "data" the body when there was one;
// - kGTMHTTPFetcherFailureDomain: -1 the fetch could not begin (no URL,
//   already running), -2 an authentication challenge went unanswered (a 401
//   reply that asks for credentials with "WWW-Authenticate"; user info
//   "challenge" that field);
// - NSURLErrorDomain: transport failures with the platform's codes
//   (HttpClient.h): -1001 timed out, -1003 host not found, -1004 cannot
//   connect, -1005 connection lost, -1103 reply too large, -1200/-1202 TLS.
//
// Redirects are decided here (the HTTP client follows none): the redirected
// request keeps the method, body, header fields and time-out of the current
// one. The request carries the account's password and the client secret, so
// it is followed only to the same host: at the same scheme and port (a port
// left out is the scheme's own), or from http up to https, at the same port
// number or from http's own port (80) to https's own (443). An https request
// redirected to http at its own host and port continues over https. A
// redirect to another host or port is not followed, nor one past
// GTMHTTPFetcherMaxRedirects in a chain: the fetch ends with the redirect's
// status error, whose description says why it was not followed.

// The reply body is capped (setMaximumReplySize(), 4 MiB by default; it is
// the size cap of each request sent): a larger reply ends the fetch with
// -1103 and keeps nothing of it.
//
// Retry (setRetryEnabled): replies 408, 503, 504, a time-out and a lost
// connection are retried after waits of m, 2m, 4m ... (m random between 1
// and 2 seconds) while the next wait stays below the maximum (600 s, or 60 s
// for a GET or HEAD); the completion runs once, after the last attempt. The
// waits run on an injectable timer (setRetryTimerFactoryForTesting).
//
// Notifications (NotificationCenter::defaultCenter(), object the fetcher):
// "kGTMHTTPFetcherStartedNotification" and
// "kGTMHTTPFetcherStoppedNotification" once each per attempt,
// "kGTMHTTPFetcherRetryDelayStartedNotification" and
// "kGTMHTTPFetcherRetryDelayStoppedNotification" around each wait.
//
// Cookies: by default (cookie method 2) every fetch sends the cookies of the
// one process-wide cookie store that match its URL and keeps there those of
// every reply it receives, redirects included (HttpRequest::handlesCookies,
// HttpClient.h). A fetch set to cookie method 3 sends and keeps none.
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct GTMFetchAttempt;

inline const QString kGTMHTTPFetcherFailureDomain = QStringLiteral("com.tolvane.HTTPFetcher");
inline const QString kGTMHTTPFetcherHTTPStatusDomain = QStringLiteral("com.tolvane.HTTPStatus");
inline const QString NSURLErrorDomain = QStringLiteral("NSURLErrorDomain");

inline const QString kGTMHTTPFetcherStartedNotification = QStringLiteral("kGTMHTTPFetcherStartedNotification");
inline const QString kGTMHTTPFetcherStoppedNotification = QStringLiteral("kGTMHTTPFetcherStoppedNotification");
inline const QString kGTMHTTPFetcherRetryDelayStartedNotification =
    QStringLiteral("kGTMHTTPFetcherRetryDelayStartedNotification");
inline const QString kGTMHTTPFetcherRetryDelayStoppedNotification =
    QStringLiteral("kGTMHTTPFetcherRetryDelayStoppedNotification");

inline constexpr int kGTMHTTPFetcherErrorDownloadFailed = -1;
inline constexpr int kGTMHTTPFetcherErrorAuthenticationChallengeFailed = -2;

inline constexpr qint64 GTMHTTPFetcherDefaultMaxReplySize = 4 * 1024 * 1024;
inline constexpr int GTMHTTPFetcherMaxRedirects = 20;

inline constexpr int kGTMHTTPFetcherCookieStorageMethodSystemDefault = 2;
inline constexpr int kGTMHTTPFetcherCookieStorageMethodNone = 3;

struct GTMFetcherError {
    QString domain;
    int code = 0;
    QVariantMap userInfo;
    QString description;

    // "<description> (<domain> error <code>)"
    QString localizedDescription() const;
};

// The wait before a retry. start() calls fire once after the interval
// unless cancel() came first.
class GTMRetryTimer
{
public:
    virtual ~GTMRetryTimer() = default;
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

class GTMHTTPFetcher : public QObject, public std::enable_shared_from_this<GTMHTTPFetcher>
{
    Q_OBJECT
public:
    // The completion: the fetcher, the reply data (empty on a transport
    // failure) and the error (none on success).
    using Completion = std::function<void(GTMHTTPFetcher &fetcher, const QByteArray &data,
                                          const std::optional<GTMFetcherError> &error)>;

    static std::shared_ptr<GTMHTTPFetcher> fetcherWithRequest(const HttpRequest &request);
    ~GTMHTTPFetcher() override;

    // Starts the fetch. False when it cannot begin (no URL, already
    // running): the completion then receives the -1 error on a later pass
    // of the event loop.
    bool beginFetch(Completion completion);
    // Ends a running fetch or a wait for a retry without calling the
    // completion; nothing after the completion ran.
    void stopFetching();

    bool isRetryEnabled() const { return m_retryEnabled; }
    void setRetryEnabled(bool enabled);
    double minRetryInterval() const { return m_minRetryInterval; }
    void setMinRetryInterval(double seconds);
    // -1 (the default) chooses 600 s, or 60 s for a GET or HEAD, at begin.
    double maxRetryInterval() const { return m_maxRetryInterval; }
    void setMaxRetryInterval(double seconds) { m_maxRetryInterval = seconds; }
    double retryFactor() const { return m_retryFactor; }
    void setRetryFactor(double factor) { m_retryFactor = factor; }
    int retryCount() const { return m_retryCount; }
    // The retry decision for a status (0 with a transport error) or error.
    bool shouldRetryNowForStatus(int status, const std::optional<GTMFetcherError> &error);

    // The status of the last response received (0 before any).
    int statusCode() const { return m_statusCode; }
    // The header fields of the last response received.
    const HttpHeaderList &responseHeaders() const { return m_responseHeaders; }
    const HttpRequest &request() const { return m_request; }
    // 2 (the default): the process-wide cookie store; 3: no cookies.
    int cookieStorageMethod() const { return m_cookieStorageMethod; }
    // Takes 2 or 3 (any other value is ignored); before the fetch begins.
    void setCookieStorageMethod(int method);

    qint64 maximumReplySize() const { return m_maxReplySize; }
    void setMaximumReplySize(qint64 bytes) { m_maxReplySize = bytes; }

    // Where a redirect from `from` to the "Location" field goes: the URL to
    // follow, or why it is not followed (the rule above; the count of steps
    // is the fetch's own).
    struct RedirectDecision {
        std::optional<QUrl> target;
        QString refusal;
    };
    static RedirectDecision redirectTarget(const QUrl &from, const QByteArray &location);
    // Cancels the attempts still out and waits for their threads to end
    // (each within about a second); a fetch cancelled so calls nothing. For
    // the program's end: the event loop that would deliver their replies has
    // ended.
    static void finishRunningFetches();
    // How many threads of attempts have not ended yet.
    static int runningFetchThreads();
    // For tests: the retry timers made from now on (nothing: QTimer).
    static void setRetryTimerFactoryForTesting(std::function<std::unique_ptr<GTMRetryTimer>()> factory);

private Q_SLOTS:
    // The reply (or failure) of the attempt out, on the starting thread;
    // queued by name from the attempt's thread (GTMHTTPFetcher.cpp).
    void attemptReplied();

private:
    friend struct GTMFetchAttempt;
    explicit GTMHTTPFetcher(const HttpRequest &request);

    void startConnection();
    void failToBegin(const GTMFetcherError &error);
    void connectionFinished();
    void connectionFailed(const GTMFetcherError &error);
    bool followRedirect(const HttpResponse &response);
    void dropConnection(bool cancel);
    void postStoppedIfOwed();
    void beginRetryTimer();
    void destroyRetryTimer();
    void retryTimerFired();
    void callCompletion(const QByteArray &data, const std::optional<GTMFetcherError> &error);
    // Ends the fetch after its completion was called (or held).
    void endFetch();
    void releaseCallbacks();
    GTMFetcherError statusError(int status) const;

    HttpRequest m_request;
    std::shared_ptr<GTMFetchAttempt> m_attempt; // the attempt out, or its reply
    QByteArray m_downloadedData;
    int m_statusCode = 0;
    HttpHeaderList m_responseHeaders;
    Completion m_completion;
    std::shared_ptr<GTMHTTPFetcher> m_keepAlive; // while running or waiting
    // Set while a completion is held for the end of a main-thread wait;
    // stopFetching() turns it false.
    std::shared_ptr<bool> m_heldCompletion;
    std::unique_ptr<GTMRetryTimer> m_retryTimer;
    bool m_hasConnection = false;
    bool m_hasConnectionEnded = false;
    bool m_isStopNotificationNeeded = false;
    int m_redirects = 0;
    int m_cookieStorageMethod = kGTMHTTPFetcherCookieStorageMethodSystemDefault;
    // Why the last redirect was not followed (empty when none was refused).
    QString m_redirectRefusal;
    bool m_retryEnabled = false;
    double m_minRetryInterval = 1.0;
    double m_maxRetryInterval = -1.0;
    double m_retryFactor = 2.0;
    double m_lastRetryInterval = 0.0;
    int m_retryCount = 0;
    qint64 m_maxReplySize = GTMHTTPFetcherDefaultMaxReplySize;
};
