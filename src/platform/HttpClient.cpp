#include "platform/HttpClient.h"

#include "platform/LateLibrary.h"
#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::mutex g_settingsMutex;
std::optional<QString> g_caFile;
HttpCertificateExemptionRule g_exemptionRule;
HttpTestAuthorityRule g_testAuthorityRule;
QStringList g_connectTo; // guarded by g_settingsMutex
std::atomic<bool> g_waitInEventLoop{false};
// Requests of the main thread made now let input through (main thread only).
bool g_backgroundRequests = false;
// The window an object (a widget) belongs to; main thread only.
std::function<QWindow *(QObject *)> g_windowOfObject;

// libcurl, with the many libraries it brings (Kerberos, LDAP, SSH, RTMP,
// HTTP/2), is loaded and set up when the first request is made, not at
// start-up: the program does not link it.
struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_share_init) share_init = nullptr;
    decltype(&::curl_share_setopt) share_setopt = nullptr;
    QString failure;
};

const Curl &loadCurl()
{
    static const Curl loaded = [] {
        Curl api;
        LateLibrary library(QStringLiteral("curl"), QStringLiteral("4"));
        library.resolve(api.global_init, "curl_global_init");
        library.resolve(api.easy_init, "curl_easy_init");
        library.resolve(api.easy_setopt, "curl_easy_setopt");
        library.resolve(api.easy_perform, "curl_easy_perform");
        library.resolve(api.easy_getinfo, "curl_easy_getinfo");
        library.resolve(api.easy_cleanup, "curl_easy_cleanup");
        library.resolve(api.easy_reset, "curl_easy_reset");
        library.resolve(api.easy_strerror, "curl_easy_strerror");
        library.resolve(api.slist_append, "curl_slist_append");
        library.resolve(api.slist_free_all, "curl_slist_free_all");
        library.resolve(api.share_init, "curl_share_init");
        library.resolve(api.share_setopt, "curl_share_setopt");
        api.failure = library.failure();
        if (api.failure.isEmpty() && api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            api.failure = QStringLiteral("libcurl could not be set up");
        return api;
    }();
    return loaded;
}

// Only once loadCurl() has answered a library without a failure.
const Curl &curlApi() { return loadCurl(); }

bool holdsLineBreak(const QByteArray &text) { return text.contains('\r') || text.contains('\n'); }

int indexOfHeader(const HttpHeaderList &headers, const QByteArray &name)
{
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (headers[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QByteArray headerValue(const HttpHeaderList &headers, const QByteArray &name)
{
    const int i = indexOfHeader(headers, name);
    return i < 0 ? QByteArray() : headers[i].second;
}

// What one transfer collects; the callbacks below fill it.
struct Transfer {
    qint64 maxReplySize = 0;
    bool tooLarge = false;
    HttpResponse response;
};

size_t writeBody(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const size_t length = size * count;
    if (qint64(transfer->response.body.size()) + qint64(length) > transfer->maxReplySize) {
        transfer->tooLarge = true;
        return 0; // makes curl fail the transfer
    }
    transfer->response.body.append(data, qsizetype(length));
    return length;
}

size_t writeHeader(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after "100 Continue" or the like) starts the
        // header list afresh.
        transfer->response.headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        transfer->response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

// The error of a failed transfer; verifyResult is the TLS library's reason
// when the server's certificate was refused.
HttpError errorForCode(CURLcode code, const Transfer &transfer, const QString &host, const char *detail,
                       long verifyResult)
{
    const QString more = detail && *detail ? QStringLiteral(" (%1)").arg(QString::fromUtf8(detail)) : QString();
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return {HttpErrorCancelled, QStringLiteral("cancelled")};
    case CURLE_OPERATION_TIMEDOUT:
        return {HttpErrorTimedOut, QStringLiteral("The request timed out.")};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {HttpErrorCannotFindHost, QStringLiteral("A server with the specified hostname could not be found.")};
    case CURLE_COULDNT_CONNECT:
        return {HttpErrorCannotConnectToHost, QStringLiteral("Could not connect to the server.")};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return {HttpErrorNetworkConnectionLost, QStringLiteral("The network connection was lost.")};
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            return {HttpErrorDataLengthExceedsMaximum,
                    QStringLiteral("The reply is larger than the allowed %1 bytes.").arg(transfer.maxReplySize)};
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        if (verifyResult == X509_V_ERR_CERT_HAS_EXPIRED || verifyResult == X509_V_ERR_CERT_NOT_YET_VALID)
            return {HttpErrorServerCertificateHasBadDate,
                    QStringLiteral("The certificate of the server \"%1\" is not valid for the current date.%2")
                        .arg(host, more)};
        return {HttpErrorServerCertificateUntrusted,
                QStringLiteral("The certificate of the server \"%1\" could not be verified.%2").arg(host, more)};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return {HttpErrorSecureConnectionFailed,
                QStringLiteral("A secure connection to the server \"%1\" could not be made.%2").arg(host, more)};
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {HttpErrorUnsupportedURL, QStringLiteral("unsupported URL")};
    case CURLE_URL_MALFORMAT:
        return {HttpErrorBadURL, QStringLiteral("bad URL")};
    case CURLE_WEIRD_SERVER_REPLY:
        return {HttpErrorBadServerResponse, QStringLiteral("The server's reply could not be read.")};
    default:
        break;
    }
    return {HttpErrorUnknown, QString::fromUtf8(curlApi().easy_strerror(code)) + more};
}

// What the requests share, each kind of request its own (a curl share
// handle, locked for the threads that send at once): the host names looked
// up and the TLS sessions; and, for the requests that handle cookies
// (HttpRequest::handlesCookies), the cookie store. A handle attached to a
// share with cookies sends and keeps them, so the requests that must carry
// none have a share without them. Connections are not shared: libcurl does
// not support a connection cache shared by threads that send at once, so
// each handle keeps its own (see ThreadHandles).
class RequestShare
{
public:
    explicit RequestShare(bool withCookies)
    {
        m_share = curlApi().share_init();
        if (!m_share)
            return;
        curlApi().share_setopt(m_share, CURLSHOPT_LOCKFUNC, &RequestShare::lock);
        curlApi().share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &RequestShare::unlock);
        curlApi().share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curlApi().share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curlApi().share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        if (withCookies)
            curlApi().share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }

    // Nothing when curl could not make one: each handle then keeps its own.
    CURLSH *handle() const { return m_share; }

private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        static_cast<RequestShare *>(self)->mutexOf(data).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<RequestShare *>(self)->mutexOf(data).unlock();
    }
    std::mutex &mutexOf(curl_lock_data data)
    {
        const int index = int(data);
        return m_mutexes[index >= 0 && index < int(CURL_LOCK_DATA_LAST) ? index : 0];
    }

    CURLSH *m_share = nullptr;
    std::mutex m_mutexes[CURL_LOCK_DATA_LAST];
};

// Puts a handle back as new (curl_easy_reset: no option, callback, header
// list or body of its last request stays). What a reset keeps are the
// handle's caches: its connections left open, and the certificate store
// curl built from the CA bundle (parsing the system's bundle of some 140
// certificates took 15-45 ms at every HTTPS connection).
void resetHandle(CURL *handle)
{
    // A reset forgets the list of cookie files without freeing it: no file
    // name is left to forget. The shared store keeps its cookies.
    curlApi().easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<const char *>(nullptr));
    curlApi().easy_reset(handle);
}

// The handles no thread holds, kept for the next requests, one pool for
// each share: those of threads that ended, and those a thread had no room
// for (a second request of the main thread made during the wait for its
// first). A handle comes here reset, with the connections it kept. The
// pools and shares live as long as the process: a thread that ends as the
// program ends gives its handles back.
class EasyHandlePool
{
public:
    static EasyHandlePool &shared(bool withCookies)
    {
        static auto *plain = new EasyHandlePool(false);
        static auto *cookies = new EasyHandlePool(true);
        return withCookies ? *cookies : *plain;
    }

    CURLSH *share() const { return m_share.handle(); }

    CURL *take()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                CURL *handle = m_idle.back();
                m_idle.pop_back();
                return handle;
            }
        }
        return curlApi().easy_init();
    }

    // Takes a handle that was reset.
    void giveBack(CURL *handle)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_idle.size() < kMaxIdle) {
                m_idle.push_back(handle);
                return;
            }
        }
        curlApi().easy_cleanup(handle);
    }

private:
    explicit EasyHandlePool(bool withCookies) : m_share(withCookies) {}

    // More than the requests that run at once in practice (a print's label
    // request beside a receipt and a zone-chart fetch).
    static constexpr size_t kMaxIdle = 4;
    RequestShare m_share;
    std::mutex m_mutex;
    std::vector<CURL *> m_idle;
};

// The handles a thread holds between its requests, one of each kind, each
// with the connections it keeps open: a thread's GETs to one server go on
// one connection, and no other thread sends on it while this one lives.
// When the thread ends its handles go to the pools, and a thread started
// later may take them with their connections. The main thread's requests
// are sent from a worker while it waits (sendHttpRequest), on the main
// thread's handle: one thread at a time still. A request made while the
// thread's handle is out (during that wait) takes one of the pool.
class ThreadHandles
{
public:
    static ThreadHandles &ofThisThread()
    {
        thread_local ThreadHandles handles;
        return handles;
    }

    ThreadHandles() = default;
    ThreadHandles(const ThreadHandles &) = delete;
    ThreadHandles &operator=(const ThreadHandles &) = delete;
    ~ThreadHandles()
    {
        for (const bool withCookies : {false, true}) {
            if (CURL *handle = m_kept[withCookies ? 1 : 0])
                EasyHandlePool::shared(withCookies).giveBack(handle);
        }
    }

    // The thread's handle of that kind, or one of the pool when it is out.
    CURL *take(bool withCookies)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (CURL *handle = std::exchange(m_kept[withCookies ? 1 : 0], nullptr))
                return handle;
        }
        return EasyHandlePool::shared(withCookies).take();
    }

    // Keeps the handle (reset) for the thread's next request, or gives it
    // to the pool when the thread holds one of that kind already.
    void giveBack(bool withCookies, CURL *handle)
    {
        resetHandle(handle);
        {
            const std::lock_guard lock(m_mutex);
            CURL *&kept = m_kept[withCookies ? 1 : 0];
            if (!kept) {
                kept = handle;
                return;
            }
        }
        EasyHandlePool::shared(withCookies).giveBack(handle);
    }

private:
    // Workers sending for the main thread take and give back from their
    // own threads.
    std::mutex m_mutex;
    CURL *m_kept[2] = {nullptr, nullptr};
};

// A handle for one request, given back to the thread it was taken for.
class LeasedHandle
{
public:
    LeasedHandle(ThreadHandles &owner, bool withCookies)
        : m_owner(owner), m_withCookies(withCookies), m_handle(owner.take(withCookies))
    {}
    ~LeasedHandle()
    {
        if (m_handle)
            m_owner.giveBack(m_withCookies, m_handle);
    }
    LeasedHandle(const LeasedHandle &) = delete;
    LeasedHandle &operator=(const LeasedHandle &) = delete;

    CURL *get() const { return m_handle; }
    CURLSH *share() const { return EasyHandlePool::shared(m_withCookies).share(); }

private:
    ThreadHandles &m_owner;
    const bool m_withCookies;
    CURL *m_handle;
};

struct SlistDeleter {
    void operator()(curl_slist *list) const { curlApi().slist_free_all(list); }
};

// Asked by curl now and then during a transfer (at least once a second);
// a non-zero answer ends it as aborted.
int transferProgress(void *context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *cancelled = static_cast<const std::atomic<bool> *>(context);
    return cancelled->load() ? 1 : 0;
}

// A GET or HEAD that no one marked as charging may go on a kept connection.
bool mayReuseConnection(const HttpRequest &request)
{
    return !request.canCharge && (request.method == "GET" || request.method == "HEAD");
}

std::optional<HttpResponse> fail(HttpError *error, int code, const QString &description)
{
    if (error)
        *error = {code, description};
    return std::nullopt;
}

} // namespace

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    const int first = indexOfHeader(m_headers, name);
    if (first < 0) {
        m_headers.append({name, value});
        return;
    }
    m_headers[first] = {name, value};
    for (qsizetype i = m_headers.size() - 1; i > first; --i) {
        if (m_headers[i].first.compare(name, Qt::CaseInsensitive) == 0)
            m_headers.removeAt(i);
    }
}

QByteArray HttpRequest::header(const QByteArray &name) const { return headerValue(m_headers, name); }

void HttpRequest::removeHeader(const QByteArray &name)
{
    m_headers.removeIf([&](const auto &field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray HttpResponse::header(const QByteArray &name) const { return headerValue(headers, name); }

void setHttpCAFile(const QString &path)
{
    std::lock_guard lock(g_settingsMutex);
    g_caFile = path;
}

void forgetHttpCAFileForTesting()
{
    std::lock_guard lock(g_settingsMutex);
    g_caFile.reset();
}

QString httpCAFileForHost(const QString &host)
{
    HttpTestAuthorityRule rule;
    {
        std::lock_guard lock(g_settingsMutex);
        if (g_caFile)
            return *g_caFile;
        rule = g_testAuthorityRule;
    }
    // The environment's authority is a test server's: a host outside the
    // rule (every host of a program that does not run against its test
    // servers) is checked against the system's authorities alone.
    if (!rule || !rule(host))
        return QString();
    return qEnvironmentVariable("TOLVANE_TEST_CA_FILE");
}

void setHttpTestAuthorityRule(HttpTestAuthorityRule rule)
{
    std::lock_guard lock(g_settingsMutex);
    g_testAuthorityRule = std::move(rule);
}

HttpTestAuthorityRule httpTestAuthorityRule()
{
    std::lock_guard lock(g_settingsMutex);
    return g_testAuthorityRule;
}

void setHttpCertificateExemptionRule(HttpCertificateExemptionRule rule)
{
    std::lock_guard lock(g_settingsMutex);
    g_exemptionRule = std::move(rule);
}

void setHttpConnectToForTesting(const QStringList &entries)
{
    std::lock_guard lock(g_settingsMutex);
    g_connectTo = entries;
}

QStringList httpConnectToForTesting()
{
    std::lock_guard lock(g_settingsMutex);
    return g_connectTo;
}

void clearHttpCookieStore()
{
    if (!prepareHttpClient())
        return;
    EasyHandlePool &pool = EasyHandlePool::shared(true);
    CURL *handle = pool.take();
    if (!handle)
        return;
    if (pool.share()) {
        curlApi().easy_setopt(handle, CURLOPT_SHARE, pool.share());
        curlApi().easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    }
    resetHandle(handle);
    pool.giveBack(handle);
}

static bool hostIsExempt(const QString &host)
{
    HttpCertificateExemptionRule rule;
    {
        std::lock_guard lock(g_settingsMutex);
        rule = g_exemptionRule;
    }
    return rule && rule(host);
}

namespace {

// Drops the user's input to the windows that were open when the main thread
// began to wait for a reply. A window opened during the wait (an alert) takes
// input as usual, so it can always be answered.
class InputBlocker final : public QObject
{
public:
    InputBlocker()
    {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            m_windows.append(window);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isInput(event))
            return QObject::eventFilter(watched, event);
        // Quit is held for the wait's end, as a signal's stop is.
        if (takeStopFromInput(watched, event))
            return true;
        // Input reaches a window first; what Qt sends to widgets directly
        // (shortcuts, input methods) goes to the window that has the focus.
        QWindow *window = qobject_cast<QWindow *>(watched);
        if (!window && g_windowOfObject)
            window = g_windowOfObject(watched);
        if (!window)
            window = QGuiApplication::focusWindow();
        if (window && !existedBefore(window))
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Close && !event->spontaneous())
            return QObject::eventFilter(watched, event); // the program's own closing goes on
        event->ignore();
        return true;
    }

private:
    static bool isInput(const QEvent *event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }

    bool existedBefore(const QWindow *window) const
    {
        for (const QPointer<QWindow> &known : m_windows) {
            if (known && known == window)
                return true;
        }
        return false;
    }

    QList<QPointer<QWindow>> m_windows;
};

std::optional<HttpResponse> performHttpRequest(const HttpRequest &request, HttpError *error, ThreadHandles &owner);

// The input blocker of the waits under way; main thread only.
InputBlocker *g_inputBlocker = nullptr;

// The request sent from a worker thread while this (the main) thread turns
// the event loop (without input to the windows open now unless the request is
// a background one). The transfer always runs to its end, bounded by the
// request's own time-out: the server may already have acted on it.
std::optional<HttpResponse> performWhileTurningEventLoop(const HttpRequest &request, HttpError *error)
{
    std::optional<HttpResponse> response;
    HttpError failure;
    std::atomic<bool> finished{false};
    const MainThreadWait wait;
    // The worker sends on the main thread's handle (and its connections).
    ThreadHandles &owner = ThreadHandles::ofThisThread();
    std::thread worker([&] {
        response = performHttpRequest(request, &failure, owner);
        finished = true;
        wakeEventLoop();
    });
    // Requests the user starts from inside a background wait drop input.
    const bool background = std::exchange(g_backgroundRequests, false);
    std::unique_ptr<InputBlocker> blocker;
    if (!background && !g_inputBlocker) {
        blocker = std::make_unique<InputBlocker>();
        g_inputBlocker = blocker.get();
        QCoreApplication::instance()->installEventFilter(blocker.get());
    }
    turnEventLoopUntil([&] { return finished.load(); });
    worker.join();
    if (blocker)
        g_inputBlocker = nullptr;
    blocker.reset();
    g_backgroundRequests = background;
    if (!response && error)
        *error = failure;
    return response;
}

} // namespace

void waitOnMainThreadWithoutInput(const std::function<bool()> &done, int periodMs)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        while (!done())
            QThread::msleep(static_cast<unsigned long>(periodMs));
        return;
    }
    const MainThreadWait wait;
    std::unique_ptr<InputBlocker> blocker;
    if (!g_inputBlocker) {
        blocker = std::make_unique<InputBlocker>();
        g_inputBlocker = blocker.get();
        QCoreApplication::instance()->installEventFilter(blocker.get());
    }
    // The timer wakes the loop, so that `done` is asked again.
    QTimer period;
    period.start(periodMs);
    turnEventLoopUntil(done);
    if (blocker)
        g_inputBlocker = nullptr;
}

void setHttpRequestsWaitInEventLoop(bool on) { g_waitInEventLoop = on; }

void setHttpWaitWindowOfObject(std::function<QWindow *(QObject *)> windowOf) { g_windowOfObject = std::move(windowOf); }

bool httpRequestsWaitInEventLoop() { return g_waitInEventLoop; }

bool httpRequestInProgress() { return mainThreadIsWaiting(); }

HttpBackgroundRequests::HttpBackgroundRequests() : m_before(std::exchange(g_backgroundRequests, true)) {}

HttpBackgroundRequests::~HttpBackgroundRequests() { g_backgroundRequests = m_before; }

bool prepareHttpClient() { return loadCurl().failure.isEmpty(); }

std::optional<HttpResponse> sendHttpRequest(const HttpRequest &request, HttpError *error)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (g_waitInEventLoop && application && QThread::currentThread() == application->thread())
        return performWhileTurningEventLoop(request, error);
    return performHttpRequest(request, error, ThreadHandles::ofThisThread());
}

namespace {

std::optional<HttpResponse> performHttpRequest(const HttpRequest &request, HttpError *error, ThreadHandles &owner)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty())
        return fail(error, HttpErrorBadURL, QStringLiteral("bad URL"));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return fail(error, HttpErrorUnsupportedURL, QStringLiteral("unsupported URL"));
    if (request.method.isEmpty() || holdsLineBreak(request.method) || request.method.contains(' '))
        return fail(error, HttpErrorBadURL, QStringLiteral("The request method is not valid."));
    if (const QString &failure = loadCurl().failure; !failure.isEmpty())
        return fail(error, HttpErrorUnknown, QStringLiteral("The HTTP client could not be started: %1").arg(failure));

    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    const auto appendLine = [&headerList](const QByteArray &line) {
        curl_slist *grown = curlApi().slist_append(headerList.get(), line.constData());
        if (!grown)
            return false;
        headerList.release();
        headerList.reset(grown);
        return true;
    };
    // curl takes a "Host" field it is given for the host its cookies belong
    // to, and keeps that host in the handle for later requests that give
    // none. Cookies go by the URL's host, as a browser scopes them, whatever
    // field a request forces: an empty "Host:" first turns curl's own field
    // off without naming a host (cookies then go by the URL), and the
    // request's field goes out in its place among the others.
    if (indexOfHeader(request.headers(), "Host") >= 0 && !appendLine("Host:"))
        return fail(error, HttpErrorUnknown, QStringLiteral("Out of memory."));
    for (const auto &[name, value] : request.headers()) {
        if (name.isEmpty() || holdsLineBreak(name) || name.contains(':') || name.contains(' ') || name.contains('\t') ||
            holdsLineBreak(value))
            return fail(error, HttpErrorBadURL,
                        QStringLiteral("The header field \"%1\" holds a line break or is not a valid name.")
                            .arg(QString::fromLatin1(name.left(64))));
        // curl drops a field given as "Name:" and sends an empty one for "Name;".
        if (!appendLine(value.isEmpty() ? name + ';' : name + ": " + value))
            return fail(error, HttpErrorUnknown, QStringLiteral("Out of memory."));
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    if (indexOfHeader(request.headers(), "Expect") < 0)
        appendLine("Expect:");

    const LeasedHandle curl(owner, request.handlesCookies);
    if (!curl.get())
        return fail(error, HttpErrorUnknown, QStringLiteral("The HTTP client could not be started."));
    CURL *c = curl.get();
    std::unique_ptr<curl_slist, SlistDeleter> connectTo;
    for (const QString &entry : httpConnectToForTesting()) {
        curl_slist *grown = curlApi().slist_append(connectTo.get(), entry.toUtf8().constData());
        if (!grown)
            return fail(error, HttpErrorUnknown, QStringLiteral("Out of memory."));
        connectTo.release();
        connectTo.reset(grown);
    }

    Transfer transfer;
    transfer.maxReplySize = request.maxReplySize;
    char detail[CURL_ERROR_SIZE] = {0};
    const QByteArray url = request.url.toEncoded();
    const QString host = request.url.host();
    const long timeoutMs = qMax(1, request.timeoutMilliseconds);

    curlApi().easy_setopt(c, CURLOPT_URL, url.constData());
    curlApi().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curlApi().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curlApi().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A stop or the time-out during a host-name lookup ends the request at
    // once: the lookup's thread is left to end by itself inside curl instead
    // of being waited for (it can take as long as the system's resolver
    // retries, many seconds).
    curlApi().easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    if (CURLSH *share = curl.share())
        curlApi().easy_setopt(c, CURLOPT_SHARE, share);
    if (request.handlesCookies) {
        // An empty file name turns curl's cookie engine on over the shared
        // store without reading any file (the handle's list of files to
        // read is emptied when it goes back: giveBack()).
        curlApi().easy_setopt(c, CURLOPT_COOKIEFILE, "");
    }
    if (!mayReuseConnection(request)) {
        // A request that can charge goes on a connection of its own, closed
        // after the reply: had the server closed a kept one meanwhile, curl
        // would send the request again on a new one.
        curlApi().easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curlApi().easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    }
    if (connectTo)
        curlApi().easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
    curlApi().easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    // The time-out bounds the whole exchange: a server that keeps the
    // connection alive with a byte now and then cannot hold the caller past
    // it. The low-speed limit ends a silent connection at the same time.
    curlApi().easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curlApi().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curlApi().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curlApi().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long((timeoutMs + 999) / 1000));
    curlApi().easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxReplySize));
    curlApi().easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curlApi().easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curlApi().easy_setopt(c, CURLOPT_HEADERFUNCTION, &writeHeader);
    curlApi().easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curlApi().easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    if (request.cancelled) {
        if (request.cancelled->load())
            return fail(error, HttpErrorCancelled, QStringLiteral("cancelled"));
        curlApi().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &transferProgress);
        curlApi().easy_setopt(c, CURLOPT_XFERINFODATA, static_cast<const void *>(request.cancelled.get()));
        curlApi().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    if (request.method == "GET") {
        curlApi().easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curlApi().easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method == "POST" || !request.body.isEmpty()) {
            curlApi().easy_setopt(c, CURLOPT_POST, 1L);
            curlApi().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curlApi().easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        }
        if (request.method != "POST")
            curlApi().easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    const QString caFile = httpCAFileForHost(host);
    const QByteArray caPath = caFile.toLocal8Bit();
    if (!caFile.isEmpty()) {
        // The CA file replaces curl's default bundle; the system's
        // authorities stay trusted through the hashed certificate folder.
        curlApi().easy_setopt(c, CURLOPT_CAINFO, caPath.constData());
        curlApi().easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    } else {
        // The system's bundle alone (it holds the certificates of the hashed
        // folder as well; both are written by update-ca-certificates): curl
        // keeps the store it builds from a bundle in the handle for the next
        // connections, but builds it anew at each one when a folder is set.
        curlApi().easy_setopt(c, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }
    if (scheme == QLatin1String("https") && hostIsExempt(host)) {
        curlApi().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curlApi().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    const CURLcode code = curlApi().easy_perform(c);
    if (code != CURLE_OK) {
        long verifyResult = 0;
        if (code == CURLE_PEER_FAILED_VERIFICATION)
            curlApi().easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        const HttpError failure = errorForCode(code, transfer, host, detail, verifyResult);
        return fail(error, failure.code, failure.description);
    }
    long status = 0;
    curlApi().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.statusCode = int(status);
    return std::move(transfer.response);
}

} // namespace
