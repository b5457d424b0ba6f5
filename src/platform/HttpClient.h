#pragma once
// The program's synchronous HTTP client, over libcurl. A request is sent on
// the calling thread, which waits for the whole reply; any thread may send
// requests at the same time.
//
// What it does and does not do:
// - No reply is cached, redirects are not followed (a 3xx reply comes back
//   as it is), only http and https URLs are accepted.
// - No cookie is sent or stored, unless the request handles cookies
//   (HttpRequest::handlesCookies, the asynchronous fetches only): it then
//   sends the cookies of the one process-wide cookie store that match its
//   URL and keeps there those its reply sets. The store is libcurl's cookie
//   engine, held in memory only (nothing of it is written to disk), which
//   refuses a cookie for a public suffix ("Domain=co.uk") by the public
//   suffix list, and keeps the rules of domain, path, Secure and expiry.
//   Cookies go by the host of the URL, as a browser scopes them (a cookie
//   without "Domain" to its host alone, one with it to the hosts of a
//   domain that the host setting it belongs to), whatever "Host" field the
//   request forces and whatever request went before it.
// - The header fields of the request are sent as given, in their order; the
//   caller sets "Host" and "Content-Length" itself where it wants them forced.
//   A header name holding a space or a tab is refused like one with a line
//   break.
//   A header name or value holding a line break is refused (the request is
//   not sent) so that no text can smuggle in fields of its own.
// - The time-out is a deadline for the whole exchange: the request fails as
//   timed out when connecting, sending and the whole reply together take
//   longer, whatever the server sends meanwhile (a server that drips a byte
//   now and then holds the caller no longer than a silent one).
// - A reply larger than the request's size cap fails; nothing of it is kept.
// - A request that another thread cancels (HttpRequest::cancelled) fails at
//   once as cancelled.
// - HTTPS peers are checked against the system's certificate authorities
//   plus the extra CA file of setHttpCAFile() (tests name their own CA
//   there). A host for which the certificate-exemption rule answers true is
//   not checked at all; no host is exempt until a rule is installed.
// - Any HTTP status is a reply; only transport failures are errors.
// - A request that can charge (any method but GET and HEAD, and a GET
//   marked HttpRequest::canCharge) opens a connection of its own and closes
//   it after the reply: it is never sent on a kept connection, which the
//   server may have closed meanwhile (libcurl would then send it again).
//   A GET or HEAD may go on a connection an earlier GET or HEAD to the same
//   server left open; when the server had closed it, libcurl sends the GET
//   again on a new one (a GET changes nothing at the server).
// - Connections stay with one thread at a time: each thread sends on a
//   handle of its own, reset between its requests, which keeps the
//   connections the thread's GETs left open (and the certificate store built
//   from the system's bundle); no other thread sends on them while the
//   thread lives, and a thread started later may take them over once it has
//   ended. (libcurl does not support connections shared by threads that
//   send at once.) Shared by every thread, under locks, are the cookie store,
//   the TLS sessions and the host names looked up.
// - A stop (HttpRequest::cancelled) or the time-out during the host-name
//   lookup ends the request at once; the lookup itself ends later, inside
//   libcurl.
//
// Errors carry the platform's URL-loading codes (negative numbers, as
// NSURLErrorDomain numbers them) and a readable description.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

class QObject;
class QWindow;

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// Transport error codes.
enum HttpErrorCode : int {
    HttpErrorUnknown = -1,
    HttpErrorCancelled = -999,
    HttpErrorBadURL = -1000,
    HttpErrorTimedOut = -1001,
    HttpErrorUnsupportedURL = -1002,
    HttpErrorCannotFindHost = -1003,
    HttpErrorCannotConnectToHost = -1004,
    HttpErrorNetworkConnectionLost = -1005,
    HttpErrorBadServerResponse = -1011,
    HttpErrorDataLengthExceedsMaximum = -1103,
    HttpErrorSecureConnectionFailed = -1200,
    // The server's certificate has expired or is not valid yet by this
    // computer's clock (often a clock set to the wrong date).
    HttpErrorServerCertificateHasBadDate = -1201,
    HttpErrorServerCertificateUntrusted = -1202,
};

struct HttpError {
    int code = 0;
    QString description;
};

// Replies larger than this fail unless the request sets its own cap.
constexpr qint64 HttpDefaultMaxReplySize = 32 * 1024 * 1024;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    // Time-out of the whole exchange in milliseconds (see above).
    int timeoutMilliseconds = 60000;
    qint64 maxReplySize = HttpDefaultMaxReplySize;
    // When given, another thread may end the exchange by setting it: the
    // request then fails with HttpErrorCancelled within about a second,
    // and nothing of the reply is kept.
    std::shared_ptr<const std::atomic<bool>> cancelled;
    // Sends and keeps cookies of the process-wide store (see above).
    bool handlesCookies = false;
    // A GET that can charge the account or that the vendor records (a
    // receipt report): it never goes on a kept connection, so that it is
    // never sent twice (every other method is treated so anyway).
    bool canCharge = false;

    // The header fields in sending order.
    const HttpHeaderList &headers() const { return m_headers; }
    // Sets a field, replacing every field of the same name (names compare
    // without regard to case); the field keeps the place of the first one
    // replaced, or goes last.
    void setHeader(const QByteArray &name, const QByteArray &value);
    // The value of the first field of that name; a null array when absent.
    QByteArray header(const QByteArray &name) const;
    void removeHeader(const QByteArray &name);

private:
    HttpHeaderList m_headers;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// Sends the request and waits for the reply. Answers the reply, or nothing
// with the reason in *error (when given).
//
// How the caller waits: on any thread but the application's main thread, and
// on the main thread while setHttpRequestsWaitInEventLoop() is off (the
// default), the calling thread sends the request itself and is held until the
// reply is in. With it on, a request made on the main thread is sent from a
// worker thread while the main thread turns the event loop until the reply
// is in: windows repaint, the progress panel's spinner turns, and the
// caller's code still reads as one synchronous call. The wait is one of the
// main thread's waits (MainThreadWaits.h): work that arrives meanwhile is
// held for its end. No user input reaches the windows that were open when
// the wait began (mouse buttons, the wheel, keys, shortcuts, context menus,
// drops and the closing of a window by the window manager are dropped, as
// behind an application-modal panel; the Quit command's shortcut is held as
// a stop, ProgramExit.h), so nothing the user does can start a
// second request inside the first; a window opened during the wait (an
// alert) takes input as usual, so it can always be answered. The transfer
// runs to its end, bounded by the request's time-out, whatever else happens
// meanwhile: a quit asked for during the wait is held until it returns
// (ProgramExit.h).
std::optional<HttpResponse> sendHttpRequest(const HttpRequest &request, HttpError *error = nullptr);

// The same wait for something that is no request (a full print queue's
// room): on the main thread, one of its waits (MainThreadWaits.h) during
// which the user's input to the windows open now is dropped and the Quit
// command's shortcut is held as a stop, until `done` answers true; `done` is
// asked again at least every `periodMs`. On another thread (or without an
// application) the caller sleeps `periodMs` between the asks.
void waitOnMainThreadWithoutInput(const std::function<bool()> &done, int periodMs);

// Loads and sets up the HTTP library (libcurl, with the TLS library and the
// others it brings) now instead of at the first request, so that a start can
// do it on a thread of its own while its window is made. Safe from any
// thread and any number of times: the library is set up once, and a request
// made meanwhile waits for it. Answers whether requests can be sent; when
// not, every request fails with the reason.
bool prepareHttpClient();

// Whether requests made on the main thread wait in a local event loop (see
// above). The program turns it on; tests and tools keep the default.
void setHttpRequestsWaitInEventLoop(bool on);
bool httpRequestsWaitInEventLoop();

// How the wait finds the window of an object that receives input (a widget:
// the widgets layer installs it); without one, input sent to an object that
// is not a window goes by the window that has the focus.
void setHttpWaitWindowOfObject(std::function<QWindow *(QObject *)> windowOf);

// While one lives (on the main thread), the requests the main thread makes
// from its own code let the user's input through while they wait: the
// program's own checks after start-up, which no one waits for, do not hold
// the window. Requests the user starts during such a wait drop input as
// usual.
class HttpBackgroundRequests
{
public:
    HttpBackgroundRequests();
    ~HttpBackgroundRequests();
    HttpBackgroundRequests(const HttpBackgroundRequests &) = delete;
    HttpBackgroundRequests &operator=(const HttpBackgroundRequests &) = delete;

private:
    bool m_before;
};

// True while the main thread waits (for a reply, or for anything else that
// MainThreadWaits.h counts). Work that arrives meanwhile is handed to
// afterCurrentWait() instead of starting inside the wait.
bool httpRequestInProgress();

// A PEM file of certificate authorities trusted in addition to the system's
// (tests name their test CA here) for every later request of the process;
// an empty path removes it. When never set, the environment variable
// TOLVANE_TEST_CA_FILE names one (the stand-ins' authority in a demo run),
// trusted only for the hosts that the test-authority rule names: the
// program's rule names the stand-ins' hosts while it runs against its test
// servers, and without a rule no host trusts it.
void setHttpCAFile(const QString &path);
// For tests: forgets the file set above, so that the environment names it
// again.
void forgetHttpCAFileForTesting();
// The extra authority file trusted for a request to the host (empty: none).
QString httpCAFileForHost(const QString &host);
using HttpTestAuthorityRule = std::function<bool(const QString &host)>;
void setHttpTestAuthorityRule(HttpTestAuthorityRule rule);
// The rule set (a plug-in with a client of its own gets the program's).
HttpTestAuthorityRule httpTestAuthorityRule();

// The rule that names hosts whose certificates are accepted unchecked (the
// service layer installs it); an empty function exempts no host.
using HttpCertificateExemptionRule = std::function<bool(const QString &host)>;
void setHttpCertificateExemptionRule(HttpCertificateExemptionRule rule);

// Empties the process-wide cookie store of the requests that handle cookies.
void clearHttpCookieStore();

// For tests: curl's "connect to" entries ("HOST:PORT:CONNECT-TO-HOST:
// CONNECT-TO-PORT"), which send the requests for a host and port to another
// address without looking the name up; applies to every later request.
void setHttpConnectToForTesting(const QStringList &entries);
QStringList httpConnectToForTesting();
