#include "automation/QVGlimraAutomation.h"

#include "automation/GlimraFieldNames.h"
#include "automation/GlimraReplyBudget.h"
#include "automation/GlimraReplyFile.h"
#include "automation/GlimraText.h"
#include "model/MailingLogServices.h"
#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "model/StringAdditions.h"
#include "model/XMLConversion.h"
#include "model/XMLDocument.h"
#include "platform/DataFolder.h"
#include "platform/BoundedFileRead.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "platform/RequestQueue.h"
#include "platform/UserDefaults.h"
#include "rates/QVShipmentUSPS.h"
#include "services/ChargeGate.h"
#include "services/PurchaseSettlement.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"
#include "services/QVShipmentRHOExtras.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

using F = GlimraField;
using Budget = QVGlimraReplyBudget;

// Ends automation mode when the document's processing ends, on every path.
class AutomationScope
{
public:
    explicit AutomationScope(std::shared_ptr<QVPrintFlowHost> delegate) : m_delegate(std::move(delegate)) {}
    ~AutomationScope()
    {
        if (m_delegate)
            m_delegate->setAutomation(false);
    }
    AutomationScope(const AutomationScope &) = delete;
    AutomationScope &operator=(const AutomationScope &) = delete;

private:
    std::shared_ptr<QVPrintFlowHost> m_delegate;
};

// The characters of one piece of a reply being built (see Document).
constexpr qsizetype kReplyPieceCharacters = 32 * 1024;

// The alert for a document file that cannot be read (a folder, a FIFO, a
// device: anything but a regular file), with the reason the read gave.
Alert unreadableFileAlert(const QString &path, QString error)
{
    if (error.isEmpty())
        error = QStringLiteral("It could not be opened.");
    else if (!error.endsWith(QLatin1Char('.')))
        error += QLatin1Char('.');
    return alertWithText(QStringLiteral("The file cannot be read."),
                         QStringLiteral("\"%1\" cannot be read. %2 Nothing was printed or bought.")
                             .arg(oneLineForQuestion(QFileInfo(path).fileName()), error));
}

// A reply of one failure reason (a document that could not be read).
QString failureReply(const QString &reason)
{
    QVXMLDocument document = qv_documentWithRootName(glimraName(F::Glimra));
    QVXMLNode root = document.rootElement();
    root.addChildElement(glimraName(F::Status), QStringLiteral("Failure"));
    root.addChildElement(glimraName(F::FailureReason), reason);
    return QString::fromUtf8(document.xmlData());
}

QString moneyText(const QVariant &value, const QString &fallback)
{
    if (value.canConvert<Decimal>() && value.typeId() == qMetaTypeId<Decimal>())
        return twoDigitDollarFormatter().stringFromNumber(value.value<Decimal>());
    const QString text = value.toString();
    return text.isEmpty() ? fallback : text;
}

QString recipientsOf(const QVariantMap &root)
{
    QStringList names;
    for (const QVariant &package : glimraPackages(root)) {
        const QVariantMap map = package.toMap();
        QStringList parts;
        for (const QString &key : {glimraName(F::ToName), glimraName(F::ToCompany), glimraName(F::ToAddress),
                                   glimraName(F::ToAddressLine, 1), glimraName(F::ToCity), glimraName(F::ToState),
                                   glimraName(F::ToPostalCode), glimraName(F::ToCountry)}) {
            const QString value = glimraText(map, key).value_or(QString()).simplified();
            // Each shortened too: a longer word would widen the question
            // past the screen.
            if (!value.isEmpty())
                parts << oneLineForQuestion(value, 48);
        }
        if (!parts.isEmpty())
            names << parts.join(QStringLiteral(", "));
    }
    return names.isEmpty() ? QStringLiteral("none given") : oneLineForQuestion(names.join(QStringLiteral("; ")), 160);
}

} // namespace

QVAutomationAccount QVAutomationAccount::program()
{
    QVAutomationAccount account;
    account.postageBuy = [](qint64 mils) {
        using Outcome = QVAutomationPurchase::Outcome;
        QVAutomationPurchase purchase;
        const std::shared_ptr<QVRHOCommandCenter> center = QVRHOCommandCenter::commandCenter();
        if (center->serverModulus().trimmed().isEmpty()) {
            purchase.outcome = Outcome::NotSent;
            purchase.reason = QStringLiteral("the postage server's public key is not configured");
            return purchase;
        }
        // Recorded before it is sent and logged when charged; a reply lost
        // after the charge is settled from the account's status. Notes of
        // settlements told before this purchase are not its own.
        takePurchaseSettlementNotes();
        const RecordedPurchase recorded = buyPostageRecorded(*center, mils);
        purchase.notes = takePurchaseSettlementNotes();
        purchase.recorded = true;
        purchase.reason = recorded.message;
        if (recorded.reply) {
            purchase.returnCode = recorded.reply->returnCode();
            purchase.serialNumber = qint64(recorded.reply->serialNumber());
            purchase.meterID = recorded.reply->meterID();
            purchase.balanceText = recorded.reply->balanceString();
        }
        switch (recorded.outcome) {
        case ChargeOutcome::Charged:
            purchase.outcome = Outcome::Answered;
            purchase.logged = recorded.logged;
            purchase.keptBesideLog = recorded.keptBesideLog;
            break;
        case ChargeOutcome::Refused:
            purchase.outcome = Outcome::Answered;
            // A code without the server's text is told by its code alone.
            if (recorded.reply && recorded.reply->returnCode() != 0 && recorded.reply->errorDescription().isEmpty())
                purchase.reason.clear();
            break;
        case ChargeOutcome::Unknown:
            purchase.outcome = Outcome::ReplyLost;
            break;
        case ChargeOutcome::NotSent:
            purchase.outcome = Outcome::NotSent;
            break;
        }
        return purchase;
    };
    account.lastValidBalanceText = [] {
        const std::shared_ptr<QVRHOResponse> status = QVRHOCommandCenter::commandCenter()->lastValidStatusResponse();
        return status ? status->balanceString() : QString();
    };
    return account;
}

// One document being processed.
struct QVGlimraAutomation::Document {
    std::shared_ptr<QVPrintFlowHost> delegate;
    bool automation = false;
    bool test = false;
    bool testPrint = true;
    QString outputPath;
    QString callbackURL;
    QString callbackMethod;
    QVariantMap root;
    // The elements so far, in order, kept in pieces of a fixed capacity
    // (kReplyPieceCharacters, or one element longer than that): an element
    // is copied into the last piece, or a new one, and a piece is never
    // grown or copied again until the reply is taken. So a package costs the
    // length of its own element, never the reply's, in time and in the
    // memory it touches.
    QList<QString> pieces;
    qsizetype elementCount = 0;
    qsizetype replyCharacters = 0;
    // The UTF-8 bytes of the elements.
    qint64 replyBytes = 0;
    bool stopped = false;
    // A package of this document was applied: the next one keeps the
    // document's cost centre and rubber stamps (QVPieceFields.h).
    bool pieceStarted = false;
    // The reply had no room for this package (its index, its ID and the
    // bound of its element): it and the ones after it were not carried out.
    struct NoRoom {
        qsizetype index = 0;
        QString id;
        qint64 bytes = 0;
    };
    std::optional<NoRoom> noRoom;
    OutputWriter writer;
    std::unique_ptr<QVGlimraReplyFile> replyFile;

    // Adds an element (its text and its UTF-8 bytes) to the reply, and to
    // the output file when there is one.
    void addElement(const QString &element, const QByteArray &bytes)
    {
        if (pieces.isEmpty() || pieces.constLast().capacity() - pieces.constLast().size() < element.size()) {
            pieces.append(QString());
            pieces.last().reserve(qMax(kReplyPieceCharacters, element.size()));
        }
        pieces.last().append(element);
        ++elementCount;
        replyCharacters += element.size();
        replyBytes += bytes.size();
        if (outputPath.isEmpty())
            return;
        bool written = false;
        if (writer) {
            written = writer(outputPath, wholeReply().toUtf8());
        } else {
            if (!replyFile)
                replyFile = std::make_unique<QVGlimraReplyFile>(outputPath, Budget::replyOpen(), Budget::replyClose());
            written = replyFile->append(bytes);
        }
        if (!written)
            qWarning().noquote() << QStringLiteral("The reply could not be written to %1.").arg(outputPath);
    }
    void addElement(const QString &element) { addElement(element, element.toUtf8()); }
    // The whole reply so far.
    QString wholeReply() const
    {
        if (elementCount == 0)
            return QString::fromLatin1(Budget::emptyReply());
        QString reply;
        reply.reserve(Budget::replyOpen().size() + replyCharacters + Budget::replyClose().size());
        reply += QLatin1String(Budget::replyOpen());
        for (const QString &piece : pieces)
            reply += piece;
        return reply += QLatin1String(Budget::replyClose());
    }
};

namespace {

QVPackageEnvironment withReasonSetter(QVPackageEnvironment environment, QVAutomationServices *automation)
{
    environment.setFailureReason = [automation](const QString &reason) { automation->setFailureReason(reason); };
    return environment;
}

} // namespace

QVGlimraAutomation::QVGlimraAutomation(QVPackageEnvironment environment, QVAutomationAccount account)
    : m_processor(withReasonSetter(environment, this)), m_env(withReasonSetter(environment, this)),
      m_account(std::move(account)), m_callbacks(std::make_unique<QVAutomationCallbacks>())
{}

QVGlimraAutomation::~QVGlimraAutomation() = default;

bool QVGlimraAutomation::callbackPairs(const QVariantMap &pairs, const QString &url, const QString &method)
{
    return m_callbacks->callbackPairs(pairs, url, method);
}

bool QVGlimraAutomation::processPackage(const QVariantMap &package)
{
    m_failureReason.clear();
    return m_processor.processPackage(package);
}

void QVGlimraAutomation::beginDocument()
{
    setReplyLimitRefusal(QString());
    setDocumentStopped(false);
    m_chargesBeforeDocument = ChargeGate::chargedOrUnknownCount();
}

bool QVGlimraAutomation::documentMayHaveCharged() const
{
    return ChargeGate::chargedOrUnknownCount() != m_chargesBeforeDocument;
}

std::optional<QString> QVGlimraAutomation::processXML(const QString &document)
{
    if (document.isEmpty())
        return std::nullopt;
    return processXMLData(document.toUtf8());
}

std::optional<QString> QVGlimraAutomation::readDocument(const QByteArray &bytes, QVariantMap *plist)
{
    std::optional<QString> text;
    auto quoted = [&] {
        // A file's content is never quoted: the caller may name a file it
        // could not read itself.
        if (!m_quoteDocument)
            return QStringLiteral("(the file's content is not quoted)");
        return text ? text->left(kQuotedCharacters)
                    : QString::fromUtf8(bytes.left(kQuotedCharacters * 4)).left(kQuotedCharacters);
    };
    auto reason = [&](const QString &description) {
        return QStringLiteral("Unable to parse string as XML content, error description: %1, xml: %2")
            .arg(description, quoted());
    };
    if (bytes.size() > kMaximumDocumentBytes)
        return documentTooLargeReason();
    // Decoded once, here; the reader never decodes the bytes again.
    QString decodeError;
    text = qv_decodedXMLDocument(bytes, &decodeError);
    if (!text)
        return reason(decodeError);
    QVXMLLimits limits;
    // The limit counts the text's UTF-8 bytes: UTF-16 text may grow by half.
    limits.maximumBytes = kMaximumDocumentBytes * 3 / 2;
    QVXMLParserDelegate parser(*text, limits);
    if (!parser.parse())
        return reason(parser.lastError().value_or(QStringLiteral("the document is not well-formed")));
    *plist = parser.plist();
    return std::nullopt;
}

std::optional<QString> QVGlimraAutomation::processXMLData(const QByteArray &document)
{
    beginDocument();
    if (document.isEmpty())
        return std::nullopt;
    // Too large to be read: no parse failed, so no "Error parsing XML". The
    // caller has the reason; a person who chose the file (the menu command,
    // an opened file) is told in an alert of its own.
    if (document.size() > kMaximumDocumentBytes) {
        const QString reason = documentTooLargeReason();
        qWarning().noquote() << reason;
        if (!RequestQueue::shared().runningRequestIsFromProgram())
            RequestQueue::shared().afterAnswer(QStringLiteral("Document too large"), [reason] {
                runAlert(alertWithText(QStringLiteral("The document is too large"), reason));
            });
        return failureReply(reason);
    }
    QString failure;
    try {
        QVariantMap plist;
        if (const std::optional<QString> error = readDocument(document, &plist))
            failure = *error;
        else
            return processCommand(std::move(plist));
    } catch (const std::exception &exception) {
        failure = QString::fromUtf8(exception.what());
    }
    if (const auto delegate = m_env.delegate ? m_env.delegate() : nullptr)
        delegate->setAutomation(false);
    // The person at the screen is told too. A document another program sent
    // (the tool, the socket, the bus) never waits for that person: the alert
    // stays on the screen while the next documents run. Where a person
    // started the work (an opened file, a link, the menu command), the
    // caller has its reply before the alert shows, and a request that came
    // meanwhile waits until it is closed.
    const Alert alert = alertWithText(QStringLiteral("Error parsing XML"), QStringLiteral("Couldn't process XML."));
    if (RequestQueue::shared().runningRequestIsFromProgram())
        showAlertWithoutWaiting(alert);
    else
        RequestQueue::shared().afterAnswer(QStringLiteral("Error parsing XML"), [alert] { runAlert(alert); });
    return failureReply(failure);
}

QVAutomationReply QVGlimraAutomation::processXMLFileAtURL(const QUrl &file)
{
    beginDocument();
    if (!file.isLocalFile())
        return std::nullopt;
    const QString path = file.toLocalFile();
    // Opened without blocking and read only when it is a regular file (a
    // FIFO, a folder or a device named by a caller never holds up the main
    // thread); one byte over the document limit is read, so that a larger
    // file gets the limit's reason in its reply.
    QString error;
    const std::optional<QByteArray> bytes = readRegularFileStart(path, kMaximumDocumentBytes + 1, &error);
    if (!bytes) {
        qWarning().noquote() << QStringLiteral("%1 could not be read: %2").arg(path, error);
        return std::nullopt;
    }
    return processXMLFileData(file, *bytes);
}

QVAutomationReply QVGlimraAutomation::processXMLFileData(const QUrl &file, const QByteArray &bytes)
{
    beginDocument();
    if (!file.isLocalFile())
        return std::nullopt;
    const QFileInfo info(file.toLocalFile());
    struct QuoteRestore {
        bool &flag;
        const bool before;
        ~QuoteRestore() { flag = before; }
    } restore{m_quoteDocument, m_quoteDocument};
    m_quoteDocument = false;
    const std::optional<QString> reply = processXMLData(bytes);
    if (defaults().boolForKey(QVRenameProcessedXMLFilesKey)) {
        const QString renamed = info.dir().filePath(info.completeBaseName() + QStringLiteral(".BAK"));
        if (!QFileInfo::exists(renamed))
            QFile::rename(info.filePath(), renamed);
    }
    return reply;
}

QVAutomationReply QVGlimraAutomation::processOpenedXMLFileAtURL(const QUrl &file,
                                                                const std::optional<QByteArray> &readWhenOpened)
{
    if (!file.isLocalFile())
        return std::nullopt;
    const QString path = file.toLocalFile();
    // What the document asks, for the question; a document that cannot be
    // parsed is asked about all the same (its reply names the fault), but one
    // too large to be read is refused without a question, and a file that
    // cannot be read at all (a folder, a FIFO) asks nothing: the user is
    // told why.
    QVariantMap root;
    QString error;
    const std::optional<QByteArray> bytes =
        readWhenOpened ? readWhenOpened : readRegularFileStart(path, kMaximumDocumentBytes + 1, &error);
    if (!bytes) {
        qWarning().noquote() << QStringLiteral("%1 could not be read: %2").arg(path, error);
        runAlert(unreadableFileAlert(path, error));
        return std::nullopt;
    }
    if (bytes->size() > kMaximumDocumentBytes)
        return processXMLFileData(file, *bytes);
    if (QVariantMap plist; !readDocument(*bytes, &plist))
        root = plist.value(glimraName(F::Glimra)).toMap();
    const QString output = glimraText(root, F::OutputFile).value_or(QString());
    const QString callback = glimraText(root, F::CallbackURL).value_or(QString());
    const QString host = QUrl(callback).host();
    // Every text of the document on one line of its own, shortened, its
    // control characters shown: a document cannot write lines of its own
    // into the question. A test document buys nothing, and says so.
    const bool test = glimraIsTestDocument(root);
    QString informative =
        (test ? QStringLiteral("A file opened with Tolvane (%1) is a test document: it asks Tolvane to print test "
                               "labels, which buy no postage from your account.\n\n")
              : QStringLiteral("A file opened with Tolvane (%1) asks it to buy postage from your account and print "
                               "it.\n\n")) +
        QStringLiteral("Recipient: %2\nOutput file: %3\nResults sent to: %4\n\nPrint only if you started this "
                       "yourself.");
    informative = informative.arg(oneLineForQuestion(QFileInfo(path).fileName()), recipientsOf(root),
                                  output.isEmpty() ? QStringLiteral("none") : oneLineForQuestion(output),
                                  host.isEmpty() ? QStringLiteral("none") : oneLineForQuestion(host));
    const QVariantMap purchase = root.value(glimraName(F::Purchase)).toMap();
    if (const std::optional<QString> amount = glimraText(purchase, F::Amount))
        informative += test ? QStringLiteral("\n\nPostage asked for: $%1 (a test document buys none)")
                                  .arg(oneLineForQuestion(*amount, 20))
                            : QStringLiteral("\n\nPostage bought: $%1").arg(oneLineForQuestion(*amount, 20));
    Alert alert = alertWithText(test ? QStringLiteral("Print test labels for a file?")
                                     : QStringLiteral("Print postage for a file?"),
                                informative);
    alert.buttons = {{QStringLiteral("Print"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    if (runAlert(alert) != 1)
        return std::nullopt;
    // What the user agreed to is what is carried out, whatever the file
    // holds now.
    return processXMLFileData(file, *bytes);
}

std::optional<QString> QVGlimraAutomation::processXMLCommandDictionary(const QVariantMap &command)
{
    return processCommand(command);
}

std::optional<QString> QVGlimraAutomation::processCommand(QVariantMap command)
{
    beginDocument();
    const auto it = command.constFind(glimraName(F::Glimra));
    if (it == command.cend())
        return std::nullopt;
    QVariantMap root = it->toMap();
    command.clear();
    return processRoot(std::move(root));
}

QString QVGlimraAutomation::standardizedOutputPath(const QString &text)
{
    QString path = text;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!QDir::isAbsolutePath(path))
        return QString();
    return QDir::cleanPath(path);
}

bool QVGlimraAutomation::writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    return QVGlimraReplyFile::writeFileAtomically(path, bytes);
}

std::optional<QString> QVGlimraAutomation::outputPathRefusal(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The path as given and as the file system resolves it (a symlinked
    // folder leads into a protected one as well).
    QStringList forms{QDir::cleanPath(path)};
    const QFileInfo info(path);
    if (const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath(); !folder.isEmpty())
        forms << QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
    if (const QString whole = info.canonicalFilePath(); !whole.isEmpty())
        forms << whole;
    const std::pair<QString, QString> folders[] = {
        {applicationSupportDirectory(), QStringLiteral("support folder")},
        {QFileInfo(UserDefaults::standardUserDefaults().filePath()).absolutePath(), QStringLiteral("settings folder")},
    };
    for (const auto &[folder, name] : folders) {
        if (folder.isEmpty())
            continue;
        QStringList roots{QDir::cleanPath(folder)};
        if (const QString canonical = QFileInfo(folder).canonicalFilePath(); !canonical.isEmpty())
            roots << canonical;
        for (const QString &root : roots) {
            for (const QString &form : forms) {
                if (form == root || form.startsWith(root + QLatin1Char('/')))
                    return QStringLiteral("The output file \"%1\" lies in Tolvane's own %2 (%3), whose files a "
                                          "reply never replaces. Nothing was done; name a file elsewhere.")
                        .arg(oneLineForQuestion(path, 200), name, oneLineForQuestion(QDir::cleanPath(folder), 200));
            }
        }
    }
    return std::nullopt;
}

qint64 QVGlimraAutomation::replyBound(const QVariantMap &root, const QVariantMap &held)
{
    return Budget::replyBound(root, held);
}

bool QVGlimraAutomation::replyHasRoom(const Document &document, qint64 bytes, bool last) const
{
    return Budget::frameBytes() + document.replyBytes + bytes + (last ? 0 : Budget::stopNoticeBound()) <= replyLimit();
}

std::optional<QString> QVGlimraAutomation::processRoot(QVariantMap root)
{
    setReplyLimitRefusal(QString());
    // An output file among the program's own files refuses the whole
    // document before anything happens.
    const QString outputPath = standardizedOutputPath(glimraText(root, F::OutputFile).value_or(QString()));
    if (const std::optional<QString> refusal = outputPathRefusal(outputPath))
        return failureReply(*refusal);
    // So does a reply that the road it came by could not carry back: a
    // reply is never lost after its pieces were bought. What a package's
    // reply repeats of the window counts as the window holds it now.
    const std::shared_ptr<QVMainWindowHost> before = m_env.window ? m_env.window() : nullptr;
    if (const Budget::DocumentBound bound =
            Budget::documentBound(root, Budget::windowHeldTexts(before.get()), replyLimit());
        bound.bytes > replyLimit()) {
        const QString reason = glimraIsPurchase(root)
            ? QStringLiteral("The reply to this purchase could take %1 bytes, more than the %2 bytes that can be "
                             "carried back to its caller. Nothing of it was carried out: nothing was printed or "
                             "bought.")
                  .arg(bound.bytes)
                  .arg(replyLimit())
            : QStringLiteral("The reply to this document could take %1 bytes (%2 packages of up to %3 bytes each, "
                             "by the texts they give), more than the %4 bytes that can be carried back to its caller. "
                             "Nothing of it was carried out: nothing was printed or bought. Send at most %5 of "
                             "these packages in one document.")
                  .arg(bound.bytes)
                  .arg(glimraPackages(root).size())
                  .arg(bound.largest)
                  .arg(replyLimit())
                  .arg(bound.fitting);
        setReplyLimitRefusal(reason);
        return failureReply(reason);
    }
    // The packages leave the root, so that each can be let go as soon as it
    // is done, while what it holds is fresh in memory, rather than all in
    // one pass over a large document at its end.
    QVariantList packages = glimraPackages(root);
    root.remove(glimraName(F::Package));

    Document document;
    document.writer = m_outputWriter;
    document.delegate = m_env.delegate ? m_env.delegate() : nullptr;
    document.root = root;
    document.automation = glimraIs(root, F::Prompt, QStringLiteral("NO"));
    if (document.delegate)
        document.delegate->setAutomation(document.automation);
    const AutomationScope scope(document.delegate);

    document.test = glimraIsTestDocument(root);
    document.testPrint = !glimraIs(root, F::QVTestPrint, QStringLiteral("NO"));
    document.outputPath = outputPath;
    document.callbackURL = glimraText(root, F::CallbackURL).value_or(QString());
    document.callbackMethod = glimraText(root, F::CallbackMethod).value_or(QStringLiteral("BROWSER"));

    if (glimraIsPurchase(root))
        return purchase(document, root.value(glimraName(F::Purchase)).toMap());

    const bool doNotPrint = packages.size() == 1 && !document.automation &&
        defaults().boolForKey(QVDontPrintForOnePackageAndPromptIsYesKey);

    const std::shared_ptr<QVMainWindowHost> window = m_env.window ? m_env.window() : nullptr;
    if (window)
        window->setLastShipmentErrored(false);
    // A stop asked for meanwhile (a signal, a quit) ends the document before
    // its next package: nothing more is bought after it.
    std::optional<qsizetype> quitBefore;
    for (qsizetype index = 0; index < packages.size(); ++index) {
        if (programExitRequested()) {
            quitBefore = index;
            break;
        }
        processOnePackage(document, packages.at(index), doNotPrint, index + 1 == packages.size());
        packages[index] = QVariant();
        if (document.noRoom)
            document.noRoom->index = index;
        if (document.stopped) {
            // A package that failed because the program was asked to stop
            // (a full print queue's wait that the stop ended): the packages
            // after it are not carried out for that stop, and the reply says
            // so as it does for a stop between two packages.
            if (programExitRequested() && !document.noRoom && index + 1 < packages.size())
                quitBefore = index + 1;
            break;
        }
    }
    if (const std::shared_ptr<QVMainWindowHost> after = m_env.window ? m_env.window() : nullptr) {
        for (const QString &key : {QVShipmentCostCenterKey, QVShipmentRubberStamp1Key, QVShipmentRubberStamp2Key,
                                   QVUSPSShipmentCustomsInvoiceNumberKey, QVUSPSShipmentCustomsLicenseNumberKey,
                                   QVUSPSShipmentCustomsCertificateNumberKey})
            after->removeCurrentShipmentPropertyForKey(key);
    }
    if (const std::optional<Document::NoRoom> &noRoom = document.noRoom) {
        // Nothing done yet: refused whole, as above.
        if (document.elementCount == 0) {
            const QString reason =
                QStringLiteral("The reply to this document's first package could take %1 bytes with the texts the "
                               "window holds for it, more than the %2 bytes that can be carried back to its caller. "
                               "Nothing of it was carried out: nothing was printed or bought.")
                    .arg(Budget::frameBytes() + noRoom->bytes)
                    .arg(replyLimit());
            setReplyLimitRefusal(reason);
            return failureReply(reason);
        }
        // The packages done are answered; the reply says where it stopped.
        const qsizetype count = packages.size();
        const qsizetype next = noRoom->index + 1;
        const QString rest = next == count
            ? QStringLiteral("Package %1 was not carried out: nothing of it was").arg(next)
            : QStringLiteral("Packages %1 to %2 were not carried out: nothing of them was").arg(next).arg(count);
        const QString reason =
            QStringLiteral("The reply to this document stopped after %1 of its %2 packages, which are answered "
                           "above: the reply to package %3%4 could take up to %5 more bytes, past the %6 bytes that "
                           "can be carried back to its caller. %7 printed or bought. Send %8 again in another "
                           "document.")
                // One call: a text put in is never read for placeholders.
                .arg(QString::number(noRoom->index), QString::number(count), QString::number(next),
                     noRoom->id.isEmpty() ? QString()
                                          : QStringLiteral(" (ID \"%1\")").arg(oneLineForQuestion(noRoom->id, 40)),
                     QString::number(noRoom->bytes), QString::number(replyLimit()), rest,
                     next == count ? QStringLiteral("it") : QStringLiteral("them"));
        addStopNotice(document, reason);
        setDocumentStopped(true);
    } else if (quitBefore) {
        // The packages done are answered; the notice names the ones that were
        // not, by their place and their IDs.
        const qsizetype count = packages.size();
        const qsizetype next = *quitBefore + 1;
        QStringList ids;
        qsizetype unnamed = 0;
        for (qsizetype index = *quitBefore; index < count; ++index) {
            const QString id = glimraText(packages.at(index).toMap(), F::ID).value_or(QString());
            if (id.isEmpty())
                continue;
            if (ids.size() < Budget::kStopNoticeIDs)
                ids << QStringLiteral("\"%1\"").arg(oneLineForQuestion(id, 40));
            else
                ++unnamed;
        }
        if (unnamed > 0)
            ids << QStringLiteral("%1 more").arg(unnamed);
        const QString named = ids.isEmpty()
            ? QString()
            : QStringLiteral(" (%1 %2)")
                  .arg(ids.size() == 1 && unnamed == 0 ? QStringLiteral("ID") : QStringLiteral("IDs"),
                       ids.join(QStringLiteral(", ")));
        const QString rest = next == count
            ? QStringLiteral("Package %1%2 was not carried out: nothing of it was").arg(QString::number(next), named)
            : QStringLiteral("Packages %1 to %2%3 were not carried out: nothing of them was")
                  .arg(QString::number(next), QString::number(count), named);
        const QString reason =
            QStringLiteral("Tolvane was asked to quit: this document stopped after %1 of its %2 packages, which are "
                           "answered above. %3 printed or bought. Send %4 again in another document.")
                .arg(QString::number(*quitBefore), QString::number(count), rest,
                     next == count ? QStringLiteral("it") : QStringLiteral("them"));
        qWarning().noquote() << reason;
        addStopNotice(document, reason);
        setDocumentStopped(true);
    }
    return document.wholeReply();
}

void QVGlimraAutomation::addStopNotice(Document &document, const QString &reason)
{
    QVXMLDocument notice = qv_documentWithRootName(glimraName(F::Glimra));
    QVXMLNode root = notice.rootElement();
    QString noticeXML;
    const auto add = [&](GlimraField field, const QString &text) {
        noticeXML += Budget::addText(root, kGlimraReplyNotice, field, text).xmlString();
    };
    add(F::Status, QStringLiteral("Stopped"));
    add(F::FailureReason, reason);
    Q_ASSERT(noticeXML.toUtf8().size() <= Budget::stopNoticeBound());
    document.addElement(noticeXML);
}

QString QVGlimraAutomation::purchase(Document &document, const QVariantMap &purchase)
{
    using Outcome = QVAutomationPurchase::Outcome;
    const QString amountText = *glimraText(purchase, F::Amount);
    QString status = QStringLiteral("Failure");
    QString balance;
    QString reason;
    QString logError;
    QStringList notes;
    // Digits with at most one point: an exponent or a separator is no amount
    // (Decimal::parseAmount); the sign, the cents and the range are checked
    // below.
    const std::optional<Decimal> amount = Decimal::parseAmount(amountText);
    // No mils (-1) where the amount is not a number or out of range.
    const qint64 mils = amount ? amount->toMils().value_or(-1) : -1;
    const std::shared_ptr<QVMailingLogServices> log = sharedMailingLog();
    if (document.test) {
        reason = QStringLiteral("A test document buys no postage.");
    } else if (!amount || amount->sign() <= 0 || amount->rounded(2, Decimal::RoundingMode::Down) != *amount ||
               mils < 0 || mils > std::numeric_limits<qint32>::max()) {
        // The log keeps a purchase in whole cents: a fraction of a cent
        // would be bought and never logged.
        reason = QStringLiteral("The amount \"%1\" is not a positive number of dollars, written in digits with at "
                                "most two decimals (such as 25.50), that can be bought at once. Nothing was bought.")
                     .arg(oneLineForQuestion(amountText, 40));
    } else if (!m_account.postageBuy) {
        reason = QStringLiteral("There is no postage account. Nothing was bought.");
    } else if (QString lost; !dataFolderIsHeld(&lost)) {
        // The real cause, and where what was paid before is (not a log to
        // restore).
        reason = lost;
    } else if (!log || !log->canWriteToLog()) {
        reason = QStringLiteral("The mailing log cannot be read, and postage is bought only once its purchase can be "
                                "logged. Nothing was bought. Restore \"%1\" from a backup, or move it away to start "
                                "a new log, then buy again.")
                     .arg(QStringLiteral("mailinglog.plist"));
    } else {
        const QString price = twoDigitDollarFormatter().stringFromNumber(Decimal::fromMils(mils));
        const QVAutomationPurchase reply = m_account.postageBuy(mils);
        notes = reply.notes;
        if (reply.outcome == Outcome::NotSent) {
            reason = reply.recorded
                ? reply.reason
                : QStringLiteral("The purchase was not sent to the postage server: %1. Nothing was bought.")
                      .arg(reply.reason);
            if (reason.isEmpty())
                reason = QStringLiteral("The purchase was not sent to the postage server. Nothing was bought.");
        } else if (reply.outcome == Outcome::ReplyLost) {
            // It may have been charged: never told as a failure that a
            // script would simply retry.
            status = QStringLiteral("unknown");
            reason = reply.recorded
                ? reply.reason
                : QStringLiteral("The purchase of $%1 was sent to the postage server, but no valid reply came "
                                 "back (%2). Whether it was charged is not known: look at the account's "
                                 "balance or its transaction log before buying again.")
                      .arg(price, reply.reason);
            if (document.delegate)
                document.delegate->refreshTolvaneStatus();
        } else if (reply.returnCode != 1) {
            reason = reply.reason.isEmpty()
                ? QStringLiteral("The postage server refused the purchase with return code %1 and gave no reason. "
                                 "Nothing was bought.")
                      .arg(reply.returnCode)
                : reply.recorded
                ? QStringLiteral("The postage server refused the purchase (%1). Nothing was bought.").arg(reply.reason)
                : QStringLiteral("The postage server refused the purchase: %1 (return code %2). Nothing was bought.")
                      .arg(reply.reason)
                      .arg(reply.returnCode);
        } else {
            const QString keptBeside =
                QStringLiteral("The purchase of $%1 was bought, but the mailing log could not save its entry: it is "
                               "kept in \"%2\" beside the log and goes into the log at its next write.")
                    .arg(price, QStringLiteral("mailinglog-pending.plist"));
            if (reply.recorded) {
                // The account logged it, or kept it beside the log.
                if (!reply.logged)
                    logError = reply.reason.isEmpty()
                        ? QStringLiteral("The purchase of $%1 was bought but could not be written to the mailing "
                                         "log.")
                              .arg(price)
                        : reply.reason;
                else if (reply.keptBesideLog)
                    logError = keptBeside;
                else if (dataFolderLost() && !reply.reason.isEmpty())
                    // Logged in the folder this copy held, which was moved
                    // meanwhile: the reason says where.
                    logError = reply.reason;
            } else {
                const QVShipment record = purchaseRecord(reply.serialNumber, reply.meterID, reply.balanceText, price,
                                                         QDateTime::currentDateTime());
                // Bought: the record is kept beside the log when the log
                // itself refuses it, and the caller hears of either.
                if (!log->writeShipmentToLog(record))
                    logError = log->keepShipmentForLog(record)
                        ? keptBeside
                        : QStringLiteral("The purchase of $%1 was bought but could not be written to the mailing "
                                         "log.")
                              .arg(price);
            }
            if (!logError.isEmpty())
                qWarning().noquote() << logError;
            balance = removeCrapFromBalanceString(reply.balanceText);
            status = QStringLiteral("Success");
            if (document.delegate)
                document.delegate->refreshTolvaneStatus();
        }
    }
    QVXMLDocument reply = qv_documentWithRootName(glimraName(F::Purchase));
    QVXMLNode element = reply.rootElement();
    auto add = [&element](GlimraField field, const QString &text) {
        Budget::addText(element, kGlimraReplyPurchase, field, text);
    };
    add(F::Status, status);
    if (status == QLatin1String("Success"))
        add(F::Balance, balance);
    add(F::Amount, amountText);
    if (!reason.isEmpty())
        add(F::FailureReason, reason);
    if (!logError.isEmpty())
        add(F::LogError, logError);
    // What was settled meanwhile (this purchase's own lost reply included);
    // beyond what the reply's bound counts, on the console.
    for (qsizetype index = 0; index < notes.size(); ++index) {
        if (index == Budget::kMaximumSettlementNotes - 1 && notes.size() > Budget::kMaximumSettlementNotes) {
            for (qsizetype rest = index; rest < notes.size(); ++rest)
                qWarning().noquote() << notes.at(rest);
            add(F::SettlementNote,
                QStringLiteral("%1 more settlement notes are written to the program's console.")
                    .arg(notes.size() - index));
            break;
        }
        add(F::SettlementNote, notes.at(index));
    }
    document.addElement(element.xmlString());
    return document.wholeReply();
}

void QVGlimraAutomation::processOnePackage(Document &document, const QVariant &entry, bool doNotPrint, bool last)
{
    const std::shared_ptr<QVMainWindowHost> window = m_env.window ? m_env.window() : nullptr;
    if (window && window->lastShipmentErrored()) {
        document.stopped = true;
        return;
    }
    m_failureReason.clear();
    m_logError.clear();
    const QVariantMap package = entry.toMap();
    const QString id = glimraText(package, F::ID).value_or(QString());

    // An international piece needs its customs declaration certified.
    const QString mailClass = glimraUpper(glimraText(package, F::MailClass).value_or(QString()));
    const bool refused = mailClass.startsWith(QLatin1String("INTL")) &&
        !glimraIs(package, F::CustomsFormType, QStringLiteral("NONE")) &&
        !glimraIs(package, F::CustomsCertify, QStringLiteral("TRUE"));
    bool applied = false;
    int weight = 0;
    if (entry.typeId() != QMetaType::QVariantMap) {
        m_failureReason = QStringLiteral("The package holds no fields.");
    } else if (!refused) {
        applied = m_processor.processPackage(
            package, document.pieceStarted ? QVPieceStart::NextInDocument : QVPieceStart::Alone);
        document.pieceStarted = true;
        weight = m_processor.packageWeight();
    }

    // Before anything is printed or bought: the reply must have room for
    // this package's element as the window now holds it (and for the notice
    // of a stop after it), else the document stops here.
    const QVGlimraReplyBudget budget = QVGlimraReplyBudget::ofWindow(package, window.get());
    if (!replyHasRoom(document, budget.bytes(), last)) {
        document.noRoom = Document::NoRoom{0, id, budget.bytes()};
        document.stopped = true;
        return;
    }

    // Postage switches.
    UserDefaults &settings = defaults();
    // QVUsePostageDefaultsKey switched off for this package only comes back on after
    // it, also when the package ends in an exception.
    struct PostageRestore {
        bool active = false;
        ~PostageRestore()
        {
            if (active)
                defaults().setBool(true, QVUsePostageDefaultsKey);
        }
    } restorePostage;
    if (glimraIs(document.root, F::QVTempNoPostage, QStringLiteral("YES"))) {
        if (settings.boolForKey(QVUsePostageDefaultsKey)) {
            settings.setBool(false, QVUsePostageDefaultsKey);
            restorePostage.active = true;
        }
    } else if (glimraIs(document.root, F::QVPostageEnabled, QStringLiteral("NO"))) {
        settings.setBool(false, QVUsePostageDefaultsKey);
    } else if (glimraIs(document.root, F::QVPostageEnabled, QStringLiteral("YES"))) {
        settings.setBool(true, QVUsePostageDefaultsKey);
    }
    if (glimraIs(document.root, F::QVAPOMismatchDetection, QStringLiteral("YES")))
        settings.setBool(true, QVErrorOnZIPMismatchDefaultsKey);
    else if (glimraIs(document.root, F::QVAPOMismatchDetection, QStringLiteral("NO")))
        settings.setBool(false, QVErrorOnZIPMismatchDefaultsKey);

    // The print; a print that reports no success fails the package and ends
    // the document even when the flow set no error.
    bool failed = !applied;
    bool printed = false;
    std::shared_ptr<QVShipment> logged;
    if (applied && window && !doNotPrint && (!document.test || document.testPrint)) {
        const auto log = sharedMailingLog();
        const quint32 before = log ? log->itemsInLog() : 0;
        printed = window->printLabelAsATest(document.test);
        if (!printed || window->lastShipmentErrored()) {
            failed = true;
            document.stopped = true;
            if (m_failureReason.isEmpty())
                m_failureReason = QStringLiteral("The piece was not printed.");
        } else if (!document.test && log) {
            // The newest postage print that this print wrote.
            for (quint32 index = log->itemsInLog(); index > before; --index) {
                const std::shared_ptr<QVShipment> candidate = log->shipmentAtIndex(index - 1);
                if (!candidate)
                    continue;
                const QVariant type = candidate->objectForKey(QVUSPSShipmentRHOTransactionTypeKey);
                if (!type.isValid() || type.toString() == QVUSPSShipmentRHOStampTransaction) {
                    logged = candidate;
                    break;
                }
            }
        }
    }

    QVXMLDocument reply = qv_documentWithRootName(glimraName(F::Package));
    QVXMLNode element = reply.rootElement();
    // Every text cut to what its bound counts (a package refused for a
    // longer text still answers in bounds); a success's texts that repeat
    // the shipment's to what the budget counted of them.
    auto add = [&element, &budget, failed](GlimraField field, const QString &text) {
        budget.addText(element, failed, field, text);
    };
    if (!id.isEmpty())
        QVGlimraReplyBudget::setID(element, id);
    if (failed) {
        // Only this package's own texts: the window may still hold another's.
        for (const GlimraField field : {F::ReferenceID, F::Description}) {
            const QString text = glimraText(package, field).value_or(QString());
            if (!text.isEmpty())
                add(field, text);
        }
        add(F::Status, QStringLiteral("Failure"));
        const QString reason = refused ? QStringLiteral("Missing CustomsCertify tag.") : m_failureReason;
        if (!reason.isEmpty())
            add(F::FailureReason, reason);
        if (weight > 0)
            add(F::WeightOz, QString::number(weight));
        if (!m_logError.isEmpty())
            add(F::LogError, m_logError);
    } else {
        const std::shared_ptr<QVShipment> current = window ? window->currentShipment() : nullptr;
        const QVShipment described = logged ? *logged : current ? *current : QVShipment(QVariantMap());
        const bool fromLog = logged != nullptr;
        add(F::Status, QStringLiteral("Success"));
        const QString pic = shipmentText(described, QVUSPSShipmentPICKey);
        if (fromLog || shouldContainPIC(described))
            add(F::PIC, pic.isEmpty() ? QString() : uspsLogPIC(pic));
        if (const QString retail = shipmentText(described, QVUSPSShipmentOriginalPostageKey); !retail.isEmpty())
            add(F::RetailPostage, retail);
        add(F::FinalPostage, moneyText(described.objectForKey(QVShipmentPriceKey), QStringLiteral("0.00")));
        const QString balance = removeCrapFromBalanceString(
            fromLog ? moneyText(described.objectForKey(QVUSPSShipmentRHOBalanceKey), QStringLiteral("0.00"))
                    : (m_account.lastValidBalanceText ? m_account.lastValidBalanceText() : QString()));
        add(F::Balance, balance);
        add(F::PostageBalance, balance);
        const QString transaction = shipmentText(described, QVUSPSShipmentRHOPieceCountKey);
        add(F::TransactionID, transaction.isEmpty() ? QStringLiteral("0") : transaction);
        const QDateTime printDate =
            fromLog ? described.objectForKey(QVShipmentPrintDateKey).toDateTime() : QDateTime::currentDateTime();
        add(F::TransactionDateTime, printDate.toString(QStringLiteral("yyyyMMddHHmmss")));
        add(F::PostmarkDate, described.shipCalendarDate().toString(QStringLiteral("yyyyMMdd")));
        for (const auto &[field, key] : {std::pair{F::ReferenceID, QVShipmentInvoiceNumberKey},
                                         std::pair{F::Description, QVShipmentDescriptionKey}}) {
            const QString text = shipmentText(described, key);
            if (!document.test || !text.isEmpty())
                add(field, text);
        }
        add(F::WeightOz, prettyWeightInOunces(described));
        add(F::Zone, zoneNumberString(described));
        if (fromLog) {
            const QString type = shipmentText(described, QVUSPSShipmentInsuranceTypeKey);
            if (!type.isEmpty() && type != QVUSPSShipmentNoInsuranceType)
                add(F::InsuranceFee,
                    moneyText(described.objectForKey(QVUSPSShipmentInsurancePriceKey), QStringLiteral("0.00")));
        } else if (window && window->insuranceChecked()) {
            add(F::InsuranceFee, twoDigitDollarFormatter().stringFromNumber(tolvaneInsuranceCost(described)));
        }
        for (const auto &[field, key] : {std::pair{F::RubberStamp1, QVShipmentRubberStamp1Key},
                                         std::pair{F::RubberStamp2, QVShipmentRubberStamp2Key}}) {
            if (described.objectForKey(key).isValid())
                add(field, shipmentText(described, key));
        }
        if (const QString customs = shipmentText(described, QVUSPSShipmentCustomsBarcodeNumberKey); !customs.isEmpty())
            add(F::CustomsNumber, customs);
        if (const QString email = window ? window->toEmailAddressString() : QString(); !email.isEmpty())
            add(F::ToEMail, email);
        const QVAddress to = described.toAddress();
        if (const QString lines = to.formattedAddress(); !lines.isEmpty())
            add(F::ToAddress, lines);
        if (!to.name().isEmpty())
            add(F::ToName, to.name());
        // The piece is paid and printed; its entry is not in the log yet.
        if (!m_logError.isEmpty())
            add(F::LogError, m_logError);
    }
    const QString elementXML = element.xmlString();

    if (!document.callbackURL.isEmpty()) {
        const std::optional<QVariantMap> plist = rho_propertyListFromXMLFormatNoExceptions(elementXML);
        const QVariantMap pairs = plist ? plist->value(glimraName(F::Package)).toMap() : QVariantMap();
        m_callbacks->callbackPairs(pairs, document.callbackURL, document.callbackMethod);
    }
    const QByteArray elementBytes = elementXML.toUtf8();
    Q_ASSERT(elementBytes.size() <= budget.bytes());
    document.addElement(elementXML, elementBytes);
}

void openFileForXMLProcessing(QVAutomationServicesSource services, RequestQueue &queue)
{
    OpenPanel panel;
    panel.title = QStringLiteral("Process XML File");
    panel.allowedExtensions = {QStringLiteral("xml"), QStringLiteral("txt")};
    const std::optional<QString> path = runOpenPanel(panel);
    if (!path || !services)
        return;
    // The file is read now, when the person chose it, and what it held then
    // is carried out in its turn, whatever is written to it meanwhile. Its
    // size is asked first: a file over the limit is not read.
    const QString file = *path;
    const QFileInfo info(file);
    bool tooLarge = info.isFile() && info.size() > QVGlimraAutomation::kMaximumDocumentBytes;
    QString error;
    std::optional<QByteArray> bytes;
    if (!tooLarge) {
        bytes = readRegularFileStart(file, QVGlimraAutomation::kMaximumDocumentBytes + 1, &error);
        if (bytes && bytes->size() > QVGlimraAutomation::kMaximumDocumentBytes) {
            bytes.reset();
            tooLarge = true;
        }
    }
    queue.enqueue([services = std::move(services), file, bytes = std::move(bytes), tooLarge, error] {
        const std::shared_ptr<QVAutomationServices> automation = services();
        if (!automation)
            return;
        if (tooLarge) {
            // No parse failed: the person is told the limit's reason, once
            // the request has ended.
            const QString reason = documentTooLargeReason();
            qWarning().noquote() << reason;
            RequestQueue::shared().afterAnswer(QStringLiteral("Document too large"), [reason] {
                runAlert(alertWithText(QStringLiteral("The document is too large"), reason));
            });
            return;
        }
        if (!bytes) {
            qWarning().noquote() << QStringLiteral("%1 could not be read: %2").arg(file, error);
            runAlert(unreadableFileAlert(file, error));
            return;
        }
        const QVAutomationReply reply = automation->processXMLFileData(QUrl::fromLocalFile(file), *bytes);
        if (!reply)
            runAlert(alertWithText(QStringLiteral("Error processing XML."),
                                   QStringLiteral("There were no valid commands in the XML file specified.")));
    });
}
