#pragma once
// What the server clients and the application shell ask of the XML
// automation (Glimra commands and documents, and the answers sent back to a
// caller's URL). The automation registers itself at start-up; tests register
// a fake. Until then the stand-in carries out nothing: every request is
// written to the console and answers false.
#include "platform/RemoteRequests.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

// The reply text of a Glimra document, or nothing when the document was not
// carried out. It converts to true exactly when there is a reply, so that a
// caller that only asks whether the document ran may treat it as a flag.
class QVAutomationReply : public std::optional<QString>
{
public:
    using std::optional<QString>::optional;
    QVAutomationReply(const std::optional<QString> &reply) : std::optional<QString>(reply) {} // NOLINT
    operator bool() const { return has_value(); }                                             // NOLINT
};

class QVAutomationServices
{
public:
    virtual ~QVAutomationServices() = default;

    // Sends the non-empty text values as "key=value" pairs (values
    // percent-escaped, ";/?:@&=+,$" too), joined with "&", to the http or
    // https URL: "GET" requests it in the background, any other method opens
    // it in the browser. False when nothing could be sent (another scheme, a
    // URL that cannot be made).
    virtual bool callbackPairs(const QVariantMap &pairs, const QString &url, const QString &method) = 0;
    // One Glimra command: { "Glimra": root dictionary with its root keys and
    // "Package" }, carried out as if read from a document; its reply text,
    // or nothing when there is no "Glimra" entry.
    virtual std::optional<QString> processXMLCommandDictionary(const QVariantMap &command) = 0;
    // Carries out a Glimra XML document given as text (the remote
    // interface's "processXML:"); its status document, or nothing when it
    // was not carried out. The stand-in writes it to the console.
    virtual std::optional<QString> processXML(const QString &document);
    // Reads and carries out a Glimra XML file (the user's own programs: the
    // socket's "processXMLFileAtURL:", the menu command); its reply.
    virtual QVAutomationReply processXMLFileAtURL(const QUrl &file) = 0;
    // Carries out the bytes read from a Glimra XML file when its request
    // came (the scripting command reads the document at the call, so that
    // a document written to the same path afterwards is a request of its
    // own), as processXMLFileAtURL() carries out what it reads.
    virtual QVAutomationReply processXMLFileData(const QUrl &file, const QByteArray &bytes) = 0;
    // A Glimra XML file opened with the program (the desktop, a second copy,
    // the socket's "openFile:"): it may come from anywhere, so the user is
    // asked first whatever the document says; declined, nothing is carried
    // out and nothing is answered. `readWhenOpened` is what the file held
    // when it was opened (its first bytes, one more than a document may
    // hold): that is what the question shows and what is carried out, even
    // when the file was written over before its turn came; without, the file
    // is read now. A file that cannot be read (a folder, a FIFO: not a
    // regular file) asks nothing: an alert says why. The stand-in carries
    // out nothing.
    virtual QVAutomationReply processOpenedXMLFileAtURL(const QUrl &file,
                                                        const std::optional<QByteArray> &readWhenOpened = std::nullopt);
    // Carries out one package of package keys (the URL command
    // "newShipment2").
    virtual bool processPackage(const QVariantMap &package) = 0;

    // The failure text of the package being carried out (failureReason):
    // the print flow sets it when a piece fails in automation mode; the
    // automation reads it into its answer and clears it. An implementation
    // that carries no package keeps nothing: it writes the text to the
    // console and answers an empty text.
    virtual void setFailureReason(const QString &reason);
    virtual QString failureReason() { return QString(); }
    // What could not be logged of the piece being carried out (logError):
    // the print flow sets it when a paid piece's entry went only to the file
    // beside the mailing log; the automation answers it as the package's
    // "LogError" and clears it at the next package. An implementation that
    // carries no package writes it to the console.
    virtual void setLogError(const QString &text);
    virtual QString logError() { return QString(); }

    // The longest reply, in bytes of UTF-8, that the road of the request
    // being served carries back to its caller: the single-instance socket's
    // answer limit, unless a road that carries less (the session bus) sets
    // its own for the length of its request (ReplyLimitScope). A document
    // whose reply could be longer is refused before anything of it is
    // carried out; replyLimitRefusal() then says why (empty otherwise; set
    // anew by every document). One whose reply outgrows that reckoning as
    // it is carried out stops before the first piece whose reply would not
    // fit: its reply holds the pieces done and ends with the reason, and
    // replyLimitRefusal() stays empty.
    qint64 replyLimit() const { return m_replyLimit; }
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    QString replyLimitRefusal() const { return m_replyLimitRefusal; }
    // Whether the last document stopped before its end (a stop of the
    // program, or a reply that outgrew its road): its reply answers the
    // packages carried out and ends with Status "Stopped" and the reason. A
    // road that carries no reply otherwise (the socket's file road) answers
    // such a reply. Set anew by every document.
    bool documentStopped() const { return m_documentStopped; }
    // Whether the last document sent a charge that ended charged, or that
    // may have charged (no reply came): a road that answers the same
    // request asked again with its first answer keeps only such an answer
    // (one that bought nothing is carried out when asked again). The
    // stand-in charges nothing.
    virtual bool documentMayHaveCharged() const { return false; }

protected:
    void setReplyLimitRefusal(const QString &reason) { m_replyLimitRefusal = reason; }
    void setDocumentStopped(bool stopped) { m_documentStopped = stopped; }

private:
    qint64 m_replyLimit = kRemoteAnswerLimit;
    QString m_replyLimitRefusal;
    bool m_documentStopped = false;
};

// Sets the automation's reply limit for its lifetime and puts the earlier
// one back after; a limit larger than the one set keeps that one.
class ReplyLimitScope
{
public:
    ReplyLimitScope(QVAutomationServices &automation, qint64 bytes)
        : m_automation(automation), m_before(automation.replyLimit())
    {
        m_automation.setReplyLimit(qMin(bytes, m_before));
    }
    ~ReplyLimitScope() { m_automation.setReplyLimit(m_before); }
    ReplyLimitScope(const ReplyLimitScope &) = delete;
    ReplyLimitScope &operator=(const ReplyLimitScope &) = delete;

private:
    QVAutomationServices &m_automation;
    const qint64 m_before;
};

void setAutomationServices(std::shared_ptr<QVAutomationServices> automation);
std::shared_ptr<QVAutomationServices> automationServices();
