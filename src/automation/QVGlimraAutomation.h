#pragma once
// The Glimra XML automation: request documents (text, files, the "print"
// URL's dictionary), package by package applied to the main window
// (QVPackageProcessor), printed through the window's print flow and
// answered in a reply document, optionally at a callback URL
// (QVAutomationCallbacks); a document may instead buy postage.
//
// Reply: root "Glimra" with one "Package" element per package handled, in
// request order ("ID" attribute when the request gave one). Success
// describes the piece this package printed: live, the mailing-log entry the
// print wrote (a print that wrote none is described from the window's
// shipment); in test mode (and when nothing was printed) the window's
// shipment. Failure carries "Status" "Failure", the failure reason, the
// package's own "ReferenceID" and "Description" and its weight. A failed
// print ends the document: later packages get no element. A package or a
// purchase whose paid piece could not be written to the mailing log, its
// entry kept in the file beside the log or lost, carries a "LogError" that
// says so. A purchase
// document answers one "Purchase" element: Status, Balance on success,
// Amount as given, and FailureReason whenever it did not succeed. Status is
// "Success", "Failure" (nothing was bought: refused before the server was
// asked, never sent, or refused by the server) or "unknown" (the request
// reached the server but no valid reply came back: it may have been
// charged). A purchase is refused before the server is asked when the
// mailing log cannot take its record, and for an amount that is not whole
// cents (the log keeps cents).
//
// Safety: automation mode (the delegate's flag) is on for the length of a
// document whose "Prompt" is "NO" and ends on every path; a document whose
// "Test" is set buys nothing. A document is decoded once from its bytes,
// as UTF-8 or UTF-16 only (qv_decodedXMLDocument); one that cannot be read
// (another encoding, not well-formed, a DTD, too deep) changes nothing and is
// answered with a reply holding the reason, which quotes at most the first
// 200 characters of a document the caller sent as text, and nothing of a
// file's content. One larger than kMaximumDocumentBytes (16 MiB) is refused
// with a reason of its own (documentTooLargeReason()), before it is read: no
// parse failed, so the person at the screen is told only where a person
// chose the file (an opened file, asked no question; the menu command), in
// an alert of its own, "The document is too large". The person at the screen
// is told of every other refusal in the one alert "Error parsing XML"; a refusal on a
// road of another program shows it without waiting, and while it is open the
// next refusal brings it forward rather than opening another (Dialogs.h). An opened file
// asks the user first, showing the document's texts on one line each.
// "OutputFile" is written only when it names an absolute path whose folder
// exists and that lies outside the program's own folders (the support
// folder, the settings folder): a document naming such a path is refused
// whole, with the reason, and does nothing else. The file is made at the
// first package with an atomic replace of a regular file (a symlink, folder
// or FIFO is refused) and grown by each later package (QVGlimraReplyFile).
//
// Reply size: what a reply may take is reckoned by its budget
// (GlimraReplyBudget.h): every text cut to what a label holds, each element
// bounded by what its package holds. The reply to a document is reckoned
// before anything of it is carried out (replyBound()); one that could pass
// the reply limit of the road it came by (QVAutomationServices::
// replyLimit()) is refused whole, with the reason in its reply and in
// replyLimitRefusal(): nothing is printed or bought. The reply is counted
// again as it grows: before a package is printed, the bound of its element
// as the window now holds it (the address as standardised) must fit beside
// the reply so far and the closing notice; else the document stops there
// (the reply ends with "Status" "Stopped" and a "FailureReason" naming the
// packages carried out and those that were not, of which nothing was
// printed or bought; replyLimitRefusal() stays empty, since the reply holds
// pieces that were bought). The texts a success repeats are cut to what
// that bound counted, so no piece is bought whose reply cannot be carried
// back. A document whose first package does not fit is refused whole, as
// above.
//
// A stop of the program asked for while a document runs (a signal, a quit:
// ProgramExit.h) ends it before its next package: the packages done are
// answered and the reply ends with "Status" "Stopped" and a "FailureReason"
// naming the packages that were not carried out (nothing of them was printed
// or bought), by their places and IDs.
//
// Main thread only, but for the "GET" callbacks.
#include "automation/AutomationCallbacks.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "automation/QVPackageProcessor.h"
#include "platform/AutomationServices.h"
#include "platform/RequestQueue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QVShipment;

// What a postage purchase answers.
struct QVAutomationPurchase {
    enum class Outcome {
        Answered,  // the server's reply: returnCode and the fields below
        NotSent,   // nothing reached the server: nothing was bought
        ReplyLost, // sent, but no valid reply came back: it may be charged
    };
    Outcome outcome = Outcome::Answered;
    quint32 returnCode = 0;
    qint64 serialNumber = 0;
    QString meterID;
    QString balanceText;
    // Why it did not succeed: the server's text for its return code, or
    // what kept the request or its reply.
    QString reason;
    // The account recorded the purchase before sending it and logged it
    // when charged (the automation logs nothing itself); logged says
    // whether the entry is in the log (or kept beside it), reason says why
    // not.
    bool recorded = false;
    bool logged = false;
    // Logged only in the file beside the mailing log: the reply's LogError
    // says so.
    bool keptBesideLog = false;
    // The settlements of earlier purchases and pieces told meanwhile.
    QStringList notes = {};
};

// The postage server as the automation uses it.
struct QVAutomationAccount {
    // Buys the mils.
    std::function<QVAutomationPurchase(qint64 mils)> postageBuy;
    // The balance text of the last valid status reply (empty: none).
    std::function<QString()> lastValidBalanceText;

    // The program's postage-server client.
    static QVAutomationAccount program();
};

class QVGlimraAutomation final : public QVAutomationServices
{
public:
    // What the single-instance socket takes in one request (the tool's road);
    // files and the other roads take as much.
    static constexpr qsizetype kMaximumDocumentBytes = kRemoteArgumentLimit;
    static constexpr int kQuotedCharacters = 200;

    // The most bytes of UTF-8 that the reply of the document `root` (the
    // "Glimra" dictionary) can take, `held` the texts the window holds
    // (QVGlimraReplyBudget::replyBound()).
    static qint64 replyBound(const QVariantMap &root, const QVariantMap &held = {});

    // The environment's failure-reason setter is this object's own.
    QVGlimraAutomation(QVPackageEnvironment environment, QVAutomationAccount account);
    ~QVGlimraAutomation() override;

    bool callbackPairs(const QVariantMap &pairs, const QString &url, const QString &method) override;
    std::optional<QString> processXMLCommandDictionary(const QVariantMap &command) override;
    std::optional<QString> processXML(const QString &document) override;
    QVAutomationReply processXMLFileAtURL(const QUrl &file) override;
    QVAutomationReply processXMLFileData(const QUrl &file, const QByteArray &bytes) override;
    QVAutomationReply
    processOpenedXMLFileAtURL(const QUrl &file,
                              const std::optional<QByteArray> &readWhenOpened = std::nullopt) override;
    bool processPackage(const QVariantMap &package) override;
    void setFailureReason(const QString &reason) override { m_failureReason = reason; }
    QString failureReason() override { return m_failureReason; }
    void setLogError(const QString &text) override { m_logError = text; }
    QString logError() override { return m_logError; }
    // Whether a charge passed the charge gate (services/ChargeGate.h) and
    // ended charged or unknown since the last document began.
    bool documentMayHaveCharged() const override;

    // The document's raw bytes (the remote interface's data form).
    std::optional<QString> processXMLData(const QByteArray &document);
    // The path an "OutputFile" text names: tilde expanded, "." and ".."
    // resolved; empty unless absolute.
    static QString standardizedOutputPath(const QString &text);
    // Replaces the file's contents at once; false when the path is no
    // regular file (or absent), its folder is missing, or writing failed.
    // Nothing is left behind on failure.
    static bool writeFileAtomically(const QString &path, const QByteArray &bytes);
    // Why a reply may not be written at the standardized path: it is (or
    // lies in) the application-support folder or the settings folder, also
    // when reached through a symlinked folder. Nothing when it may.
    static std::optional<QString> outputPathRefusal(const QString &path);

    QVAutomationCallbacks &callbacks() { return *m_callbacks; }
    // Replaces the "OutputFile" writing: the writer gets the whole reply so
    // far after every package (the fuzz target writes nothing). Without one
    // the file grows package by package (QVGlimraReplyFile).
    using OutputWriter = std::function<bool(const QString &path, const QByteArray &bytes)>;
    void setOutputWriter(OutputWriter writer) { m_outputWriter = std::move(writer); }

private:
    struct Document;
    // A document begins: what the last one left to be asked is cleared.
    void beginDocument();
    // The command's document; the packages are let go one by one as they
    // are done, where nothing else holds them (a document read here).
    std::optional<QString> processCommand(QVariantMap command);
    std::optional<QString> processRoot(QVariantMap root);
    QString purchase(Document &document, const QVariantMap &purchase);
    // Carries out one package; `last` when no package follows it.
    void processOnePackage(Document &document, const QVariant &entry, bool doNotPrint, bool last);
    // Ends the reply with "Status" "Stopped" and the reason.
    static void addStopNotice(Document &document, const QString &reason);
    // Whether an element of `bytes` fits beside the reply so far (and the
    // closing notice of a document stopped for its size, unless `last`).
    bool replyHasRoom(const Document &document, qint64 bytes, bool last) const;
    // The document's property list, or the reason it cannot be read. The
    // reason quotes the start of the document unless it came from a file
    // (m_quoteDocument off).
    std::optional<QString> readDocument(const QByteArray &bytes, QVariantMap *plist);

    QVPackageProcessor m_processor;
    QVPackageEnvironment m_env;
    QVAutomationAccount m_account;
    std::unique_ptr<QVAutomationCallbacks> m_callbacks;
    QString m_failureReason;
    QString m_logError;
    OutputWriter m_outputWriter;
    bool m_quoteDocument = true;
    quint64 m_chargesBeforeDocument = 0;
};

// The menu command that processes an XML file: the open panel for one file
// (".xml", or plain text), whose file is read when it is chosen (its size
// asked first: one over kMaximumDocumentBytes is not read, and the alert
// "The document is too large" gives the limit's reason in its turn) and
// whose bytes go to processXMLFileData(); when no reply comes back, the
// alert "Error processing XML." with "There were no valid commands in the
// XML file specified.", and for a file that cannot be read (a folder, a
// FIFO) the alert "The file cannot be read." with the reason. Cancel:
// nothing happens. The panel shows at once; the file's processing (and its
// alert) waits its turn in the request queue like the requests of every
// other road, whatever is written to the file meanwhile, and `services` is
// asked for when the turn comes (none then: nothing happens).
using QVAutomationServicesSource = std::function<std::shared_ptr<QVAutomationServices>()>;
void openFileForXMLProcessing(QVAutomationServicesSource services, RequestQueue &queue = RequestQueue::shared());
