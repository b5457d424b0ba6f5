#pragma once
// The requests that other programs of the same user (the command-line tool,
// a second copy of the program started with a URL or a file) send to the
// running copy over its single-instance socket (SingleInstance.h), and the
// answers they get back.
//
// Wire format. Every frame, request or answer, is two fields, each a 32-bit
// unsigned length in network byte order followed by that many bytes:
//   request   method (printable ASCII, e.g. "processXML:"), argument (UTF-8)
//   answer    status ("OK" or "Error"), text (UTF-8: the result or why not)
// A client may send several requests on one connection; each gets one answer,
// in order. A client that shuts its sending side after its requests (that
// is all it sends) still gets their answers; the connection is then closed,
// and bytes short of a whole request get an "Error" answer. A method longer than 64 bytes or empty, a request's
// argument longer than 16 MiB, a method that is not printable ASCII or an argument that is not valid UTF-8 is refused:
// the connection gets an "Error" answer naming the fault and is closed, and nothing is carried out. An answer's text
// may be far longer than a request (a document's reply grows with its pieces): up to kRemoteAnswerLimit (1 GiB). The
// program reckons the longest reply a document can have before it runs it and refuses, with the reason, one whose reply
// could be longer (QVAutomationServices:: replyLimit()), so no reply of a document that was carried out is lost to this
// limit.
//
// The methods the program serves are its remote interface (see
// app/shell/QVURLHandler.h): "processXML:" (a Glimra document's text),
// "processXMLFileAtURL:" (a file URL; answers no text, or the reply of a
// document that stopped before its end), "openURL:" (a "tolvane:" URL),
// "openFile:" (a path), "trackConfirmInBrowser:" and
// "newShipmentWithAddress:" (a text, as the desktop's Services entries),
// "trackResponseForID:" (a tracking number; answers the USPS tracking
// response's description, the command-line tool's diagnostic).
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LocalSocketConnection;

struct RemoteFrame {
    QString method; // a request's method, or an answer's status
    QString argument;
};

inline const QString RemoteAnswerOK = QStringLiteral("OK");
inline const QString RemoteAnswerError = QStringLiteral("Error");
// The "Error" answer's text of a running copy that cannot take requests yet
// (it is still starting); a caller may ask again.
inline const QString RemoteAnswerNotReadyText = QStringLiteral("The application is not ready.");

// The limits of one frame's fields, in bytes.
constexpr quint32 kRemoteMethodLimit = 64;
constexpr quint32 kRemoteArgumentLimit = 16u * 1024u * 1024u;
constexpr quint32 kRemoteAnswerLimit = 1024u * 1024u * 1024u;

// Why a Glimra document longer than kRemoteArgumentLimit bytes is refused:
// the one reason every road gives (tolvanetool, the socket's "processXML:"
// and "processXMLFileAtURL:", the session bus, an opened file, the menu
// command), before anything of the document is read or carried out.
QString documentTooLargeReason();

enum class RemoteFrameStatus {
    Incomplete, // more bytes are needed; the buffer is left as it is
    Complete,   // one frame was taken off the front of the buffer
    Invalid     // the bytes can never make a frame (see above)
};

// The frame's bytes; an answer frame is encoded the same way.
QByteArray encodeRemoteFrame(const RemoteFrame &frame);
// Takes one frame off the front of `buffer` into *frame; on Invalid,
// *error says why and the buffer is left as it is (a "processXML:" document
// over the limit: documentTooLargeReason()). `argumentLimit` is
// kRemoteArgumentLimit for a request, kRemoteAnswerLimit for an answer.
RemoteFrameStatus takeRemoteFrame(QByteArray &buffer, RemoteFrame *frame, QString *error = nullptr,
                                  quint32 argumentLimit = kRemoteArgumentLimit);

// The serving side: give serve() every connection of the single-instance
// socket. Until a handler is set every request is answered "Error" with
// RemoteAnswerNotReadyText. A handler answers an answer frame (status and
// text) at once; a queued handler is given the request and a responder to
// call once, later (the program queues every request, see
// platform/RequestQueue.h), and a check that tells whether the caller still
// waits for it (its connection is open and the peer has not hung up: one
// that only shut its sending side still waits), so
// that a request whose caller went away is not carried out. While a request
// of a connection waits for its answer the connection's later requests wait
// behind it.
class RemoteRequestServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<RemoteFrame(const RemoteFrame &request)>;
    using Responder = std::function<void(const RemoteFrame &answer)>;
    using CallerCheck = std::function<bool()>;
    using QueuedHandler = std::function<void(const RemoteFrame &request, Responder answer, CallerCheck isPresent)>;
    explicit RemoteRequestServer(QObject *parent = nullptr) : QObject(parent) {}

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Takes the place of a handler.
    void setQueuedHandler(QueuedHandler handler) { m_queuedHandler = std::move(handler); }
    bool hasHandler() const { return bool(m_handler) || bool(m_queuedHandler); }
    // Reads requests from the connection and answers them until it closes.
    void serve(LocalSocketConnection *socket);

    // One request's answer (what serve() writes back).
    RemoteFrame answer(const RemoteFrame &request) const;

private:
    Handler m_handler;
    QueuedHandler m_queuedHandler;
};

// The client side: connects to the socket at `socketPath`, sends the request
// and waits for its answer. Nothing (with *error) when nobody listens there,
// the time runs out or the answer is not a frame; *connected tells whether
// the connection was made (a request that was never sent is carried out by
// nobody and may be sent again).
std::optional<RemoteFrame> sendRemoteRequest(const QString &socketPath, const RemoteFrame &request,
                                             int timeoutMilliseconds, QString *error = nullptr,
                                             bool *connected = nullptr);
