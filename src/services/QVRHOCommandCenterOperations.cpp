// The operations of the postage-server client over its transactions: the
// account, one operation per transaction, the receipt reports and the links
// into the vendor's web site.
#include "services/QVRHOCommandCenter.h"

#include "platform/UserDefaults.h"
#include "services/ChargeGate.h"
#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

// The receipt threads of the client, with how many still run and how they
// went. The client owns the threads and joins each one: the ended ones when
// the next receipt starts, the rest in finishReceipts() or when the client
// goes. A thread touches only its own entry and the counts, under the lock.
struct QVRHOCommandCenter::ReceiptReports {
    struct Receipt {
        std::thread thread;
        // Set by the thread as its last step; it then only returns.
        bool ended = false;
    };

    std::mutex mutex;
    std::condition_variable ended;
    // The threads not joined yet; a list, so that an entry stays where it
    // is while its thread runs.
    std::list<Receipt> receipts;
    int running = 0;
    int undelivered = 0;
    QString errorCode;
    QString errorDescription;

    // Called by the receipt's thread; a code means the receipt was not
    // delivered.
    void finish(Receipt &receipt, const QString &code = QString(), const QString &description = QString())
    {
        {
            std::lock_guard lock(mutex);
            if (!code.isEmpty()) {
                errorCode = code;
                errorDescription = description;
                ++undelivered;
            }
            --running;
            receipt.ended = true;
        }
        ended.notify_all();
    }

    // The entries whose threads have ended, taken out of the list to be
    // joined outside the lock (the caller holds it).
    std::list<Receipt> takeEnded()
    {
        std::list<Receipt> taken;
        for (auto entry = receipts.begin(); entry != receipts.end();) {
            const auto next = std::next(entry);
            if (entry->ended)
                taken.splice(taken.end(), receipts, entry);
            entry = next;
        }
        return taken;
    }

    static void join(std::list<Receipt> &taken)
    {
        for (Receipt &receipt : taken)
            if (receipt.thread.joinable())
                receipt.thread.join();
    }
};

QVRHOCommandCenter::QVRHOCommandCenter() : m_receipts(std::make_unique<ReceiptReports>())
{
    QVCommandCenter::setServer(UserDefaults::standardUserDefaults().stringForKey(QVRHOServerDefaultsKey));
    setPath(QVRHOTransactionPath);
}

QVRHOCommandCenter::~QVRHOCommandCenter()
{
    // No receipt thread outlives the state it reports to; each ends within
    // its request's time-out.
    finishReceipts(0);
}

// ---- Account ------------------------------------------------------------------

void QVRHOCommandCenter::setServer(const QString &server)
{
    QVCommandCenter::setServer(server);
    UserDefaults::standardUserDefaults().setObject(server, QVRHOServerDefaultsKey);
}

void QVRHOCommandCenter::setUserid(const QString &userid)
{
    qsizetype first = 0;
    qsizetype end = userid.size();
    while (first < end && !userid.at(first).isDigit())
        ++first;
    while (end > first && !userid.at(end - 1).isDigit())
        --end;
    const QString digits = userid.mid(first, end - first);
    QVCommandCenter::setUserid(digits);
    UserDefaults::standardUserDefaults().setObject(digits, QVRHOUserDefaultsKey);
}

void QVRHOCommandCenter::setPassword(const QString &password)
{
    QVCommandCenter::setPassword(password);
    storeCredential(userid(), password);
}

void QVRHOCommandCenter::storeCredential(const QString &userid, const QString &password)
{
    if (!UserDefaults::standardUserDefaults().boolForKey(QVRHOSavePasswordDefaultsKey) || userid.isEmpty() ||
        password.isEmpty())
        return;
    const std::shared_ptr<CredentialStore> store = credentialStore();
    const ProtectionSpace space = protectionSpace();
    const URLCredential credential{userid, password};
    // The store already holds this very credential (every sign-in from the
    // secret store ends here): writing it again would cost several calls to
    // the Secret Service and a save of the keyring, at every start.
    if (m_knownCredential && m_knownCredential->store.lock() == store && m_knownCredential->spaceKey == space.key() &&
        m_knownCredential->credential == credential) {
        m_credentialStoreError.clear();
        return;
    }
    QString error;
    if (store->setDefaultCredential(credential, space, &error)) {
        m_credentialStoreError.clear();
        m_knownCredential = KnownCredential{store, space.key(), credential};
    } else {
        m_credentialStoreError = error;
        m_knownCredential.reset();
        qWarning().noquote() << "The pass phrase was not kept:" << error;
    }
}

std::optional<URLCredential> QVRHOCommandCenter::keptCredential()
{
    const std::shared_ptr<CredentialStore> store = credentialStore();
    const ProtectionSpace space = protectionSpace();
    std::optional<URLCredential> kept = store->defaultCredential(space);
    if (kept)
        m_knownCredential = KnownCredential{store, space.key(), *kept};
    else
        m_knownCredential.reset();
    return kept;
}

ProtectionSpace QVRHOCommandCenter::protectionSpace() const { return protectionSpaceForServer(server()); }

ProtectionSpace QVRHOCommandCenter::protectionSpaceForServer(const QString &server)
{
    const QUrl url(server);
    ProtectionSpace space;
    space.host = url.host();
    space.port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
    space.protocol = url.scheme();
    space.authenticationMethod = ProtectionSpaceAuthenticationMethodHTMLForm;
    return space;
}

bool QVRHOCommandCenter::testServer() const
{
    // A bare host name is read as the host of an https address.
    return isTestServerHost(hostOfServer(server()));
}

bool QVRHOCommandCenter::isTestServerHost(const QString &host)
{
    if (host.startsWith(QLatin1String("192.168")) || host.endsWith(QLatin1String(".local")))
        return true;
    // A server on this computer (the loopback addresses) is a test server
    // too: no postage service of the vendor runs there.
    return isLoopbackHost(host);
}

bool QVRHOCommandCenter::isLoopbackHost(const QString &host)
{
    static const QRegularExpression loopbackIPv4(QStringLiteral("^127(\\.[0-9]{1,3}){3}$"));
    return host == QLatin1String("localhost") || host == QLatin1String("::1") || loopbackIPv4.match(host).hasMatch();
}

bool QVRHOCommandCenter::tryNewUseridPassword(const QString &newUserid, const QString &newPassword)
{
    const QString keptUserid = userid();
    const QString keptPassword = password();
    // The new pass phrase is tried in memory only: the credential store sees
    // it after the server accepted it.
    setUserid(newUserid);
    QVCommandCenter::setPassword(newPassword);
    m_signingIn = true;
    const auto reply = status();
    m_signingIn = false;
    const bool accepted = reply && reply->returnCode() == 1;
    if (accepted)
        storeCredential(userid(), newPassword);
    if (!keptUserid.isEmpty())
        setUserid(keptUserid);
    QVCommandCenter::setPassword(keptPassword);
    return accepted;
}

// ---- Transactions ---------------------------------------------------------------

std::shared_ptr<QVRHOResponse> QVRHOCommandCenter::run(QVRHOTransactionKind kind,
                                                       const QVRHOTransactionParameter &parameter, const ChargeKey *key)
{
    std::shared_ptr<QVRHOResponse> reply;
    sendTransaction(kind, parameter, &reply, key);
    return reply;
}

std::shared_ptr<QVRHOResponse> QVRHOCommandCenter::status()
{
    const auto reply = run(QVRHOTransactionKind::Status, QVRHOTransactionParameter::none());
    // A valid status tells what became of the purchases whose replies were
    // lost (PurchaseSettlement.h); a sign-in's, also of a damaged journal.
    if (reply && reply->returnCode() == 1)
        settlePurchaseJournal(*this, *reply, m_signingIn);
    return reply;
}

std::shared_ptr<QVRHOResponse> QVRHOCommandCenter::postageBuy(const ChargeKey &key, qint64 mils)
{
    const auto reply = run(QVRHOTransactionKind::BuyPostage, QVRHOTransactionParameter::withNumber(mils), &key);
    if (!reply || reply->returnCode() != 1 || reply->serialNumber() != 0)
        return reply;
    // An accepted purchase whose reply names no account carries no
    // registers: its descending register of 0 is not the balance. The
    // account's status after the purchase gives the balance, and the reply
    // keeps the purchase's own transaction id and amount.
    const auto account = status();
    if (!account || account->returnCode() != 1)
        return reply;
    constexpr int kTransactionFields = 576; // transaction id and amount: 8 bytes
    QByteArray record = account->data();
    if (record.size() < kTransactionFields + 8 || reply->data().size() < kTransactionFields + 8)
        return reply;
    record.replace(kTransactionFields, 8, reply->data().mid(kTransactionFields, 8));
    const auto merged = QVRHOResponse::responseWithData(record);
    return merged ? merged : reply;
}

std::shared_ptr<QVRHOResponse> QVRHOCommandCenter::electronicRefund(qint64 pieceNumber)
{
    return run(QVRHOTransactionKind::ElectronicRefund, QVRHOTransactionParameter::withNumber(pieceNumber));
}

std::shared_ptr<QVRHOResponse> QVRHOCommandCenter::reprintIndicium(qint64 pieceNumber)
{
    return run(QVRHOTransactionKind::Reprint, QVRHOTransactionParameter::withNumber(pieceNumber));
}

std::shared_ptr<QVRHOResponse> QVRHOCommandCenter::resetPassword()
{
    return run(QVRHOTransactionKind::ResetPassPhrase, QVRHOTransactionParameter::none());
}

std::shared_ptr<QVRHOResponse> QVRHOCommandCenter::changePasswordTo(const QString &newPassword)
{
    return run(QVRHOTransactionKind::ChangePassPhrase, QVRHOTransactionParameter::withText(newPassword));
}

std::shared_ptr<QVRHOResponse>
QVRHOCommandCenter::createIndicium(const ChargeKey &key, const std::shared_ptr<const QVRHOIndiciumRequest> &request)
{
    auto reply = run(QVRHOTransactionKind::Indicium, QVRHOTransactionParameter::withRequest(request), &key);
    if (reply && reply->returnCode() == 1)
        PurchaseJournal::noteRegisters(reply->serialNumber(), reply->ascendingRegister(), reply->controlRegister(),
                                       reply->descendingRegister(), reply->piececount());
    if (reply && reply->returnCode() == 1 && request)
        sendReceiptTransactionForRequest(*request, QString::number(reply->piececount()));
    return reply;
}

std::shared_ptr<QVRHOResponse>
QVRHOCommandCenter::createStampIndicium(const ChargeKey &key,
                                        const std::shared_ptr<const QVRHOStampIndiciumRequest> &request)
{
    return createIndicium(key, request);
}

// ---- Receipts -------------------------------------------------------------------

bool QVRHOCommandCenter::requestNeedsReceipt(const QVRHOIndiciumRequest &request)
{
    if (request.postageCorrection())
        return false;
    auto filled = [&request](const char *key) {
        return !request.objectForKey(QString::fromLatin1(key)).toString().isEmpty();
    };
    if (filled("PICNumber") || filled("CONFIRM") || filled("CustomsID"))
        return true;
    if (request.objectForKey(QStringLiteral("InsuranceType")).toString() == QVUSPSShipmentTolvaneInsuranceType)
        return true;
    if (request.isStampRequest()) {
        const auto &stamp = static_cast<const QVRHOStampIndiciumRequest &>(request);
        return stamp.referenceID() && !stamp.referenceID()->isEmpty();
    }
    return false;
}

bool QVRHOCommandCenter::sendReceiptTransactionForRequest(const QVRHOIndiciumRequest &request,
                                                          const QString &pieceCount)
{
    if (!requestNeedsReceipt(request))
        return false;
    doReceiptTransaction(request.xmlConfirmReceiptWithAccountNumber(userid(), pieceCount));
    return true;
}

void QVRHOCommandCenter::doReceiptTransaction(const QString &receiptXML)
{
    // Everything the thread needs of the client is taken here, on the
    // calling thread.
    const QString serverAddress = server();
    const int timeout = requestTimeoutMilliseconds();
    ReceiptReports *reports = m_receipts.get();
    std::list<ReceiptReports::Receipt> finished;
    {
        // The thread is stored before it can finish: it takes the lock to
        // say so.
        std::lock_guard lock(reports->mutex);
        finished = reports->takeEnded();
        ReceiptReports::Receipt &receipt = reports->receipts.emplace_back();
        ++reports->running;
        try {
            receipt.thread = std::thread([reports, &receipt, serverAddress, timeout, receiptXML] {
                const QByteArray escaped = QUrl::toPercentEncoding(receiptXML);
                const QString text =
                    serverAddress + QVRHOReceiptPath + QStringLiteral("?XML=") + QString::fromLatin1(escaped);
                const QUrl url(text, QUrl::StrictMode);
                if (!url.isValid() || url.host().isEmpty()) {
                    qWarning().noquote() << "bad receipt URL:" << text;
                    reports->finish(receipt, QStringLiteral("-1000"), QStringLiteral("bad receipt URL: %1").arg(text));
                    return;
                }
                HttpRequest request;
                request.url = url;
                request.timeoutMilliseconds = timeout;
                // The vendor records every receipt it takes: the report goes
                // on a connection of its own, never on a kept one that the
                // server may close after taking it (curl would send it again).
                request.canCharge = true;
                const QVHeaderDictionary headers = vendorHeaders();
                for (auto field = headers.constBegin(); field != headers.constEnd(); ++field)
                    request.setHeader(field.key().toUtf8(), field.value().toUtf8());
                HttpError error;
                // The answer is not examined.
                if (!sendHttpRequest(request, &error)) {
                    qWarning().noquote() << "The receipt was not delivered:" << error.description;
                    reports->finish(receipt, QString::number(error.code), error.description);
                    return;
                }
                reports->finish(receipt);
            });
        } catch (const std::system_error &failure) {
            // No thread to be had: the receipt is not sent.
            const QString description = QString::fromLocal8Bit(failure.what());
            qWarning().noquote() << "The receipt was not delivered:" << description;
            reports->receipts.pop_back();
            --reports->running;
            ++reports->undelivered;
            reports->errorCode = QString::number(HttpErrorUnknown);
            reports->errorDescription = description;
        }
    }
    ReceiptReports::join(finished);
}

bool QVRHOCommandCenter::waitForReceipts(int timeoutMilliseconds)
{
    std::unique_lock lock(m_receipts->mutex);
    return m_receipts->ended.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                      [this] { return m_receipts->running == 0; });
}

bool QVRHOCommandCenter::finishReceipts(int timeoutMilliseconds)
{
    waitForReceipts(std::max(timeoutMilliseconds, 0));
    std::list<ReceiptReports::Receipt> all;
    {
        // A thread still running keeps its entry: the list's nodes move
        // whole.
        std::lock_guard lock(m_receipts->mutex);
        all.swap(m_receipts->receipts);
    }
    ReceiptReports::join(all);
    std::lock_guard lock(m_receipts->mutex);
    return m_receipts->undelivered == 0;
}

int QVRHOCommandCenter::runningReceipts() const
{
    std::lock_guard lock(m_receipts->mutex);
    return m_receipts->running;
}

int QVRHOCommandCenter::undeliveredReceipts() const
{
    std::lock_guard lock(m_receipts->mutex);
    return m_receipts->undelivered;
}

QString QVRHOCommandCenter::lastReceiptErrorCode() const
{
    std::lock_guard lock(m_receipts->mutex);
    return m_receipts->errorCode;
}

QString QVRHOCommandCenter::lastReceiptErrorDescription() const
{
    std::lock_guard lock(m_receipts->mutex);
    return m_receipts->errorDescription;
}

// ---- Web links -------------------------------------------------------------------

QString QVRHOCommandCenter::websiteServerName()
{
    return UserDefaults::standardUserDefaults().stringForKey(QVRHOWebSiteDefaultsKey);
}

std::optional<QUrl> QVRHOCommandCenter::webLink(const QString &format, const QString &host) const
{
    const auto reply = lastValidStatusResponse();
    if (!reply)
        return std::nullopt;
    const QString text =
        format.arg(host.isEmpty() ? websiteServerName() : host, QString::fromLatin1(QUrl::toPercentEncoding(userid())),
                   reply->escapedTolvaneDotComPassword());
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> QVRHOCommandCenter::logURL() const
{
    return webLink(QStringLiteral("https://%1/Account/LogIn/?SerialNumber=%2&AccountPW=%3&AccountTrans=Yes"));
}

std::optional<QUrl> QVRHOCommandCenter::changePaymentURL() const
{
    return webLink(QStringLiteral("https://%1/Account/LogIn/?SerialNumber=%2&AccountPW=%3&ChangePayment=Yes"));
}

std::optional<QUrl> QVRHOCommandCenter::postageAccountURL() const
{
    return webLink(QStringLiteral("https://%1/Account/LogIn/?SerialNumber=%2&AccountPW=%3"));
}

std::optional<QUrl> QVRHOCommandCenter::refundRequestURL() const
{
    return webLink(QStringLiteral("https://%1/Account/LogIn/?SerialNumber=%2&AccountPW=%3&RefundRequest=Yes"));
}

std::optional<QUrl> QVRHOCommandCenter::refundRequestURLForPieceCount(quint32 pieceNumber) const
{
    return webLink(QStringLiteral("https://%1/VLS/RefundStart.cfm?accountnumber=%2&webpassword=%3&pieceid=") +
                   QString::number(pieceNumber));
}

std::optional<QUrl> QVRHOCommandCenter::storeURL() const
{
    return webLink(QStringLiteral("https://%1/Store/?Store=Mac&UserName=%2&WebPassword=%3"));
}

std::optional<QUrl> QVRHOCommandCenter::tessaroSuppliesURL() const
{
    return webLink(QStringLiteral("https://%1/Store/?RedirectPostage=Yes&UserName=%2&WebPassword=%3"));
}

std::optional<QUrl> QVRHOCommandCenter::scanFormCreationURL() const
{
    return webLink(QStringLiteral("https://%1/Account/Login/?SerialNumber=%2&AccountPW=%3&ScanForm"));
}

std::optional<QUrl> QVRHOCommandCenter::webStoreWizardURL() const
{
    QString host = websiteServerName();
    const bool development =
        (!m_developmentWebHost.isEmpty() && host.compare(m_developmentWebHost, Qt::CaseInsensitive) == 0) ||
        (!m_developmentDomain.isEmpty() && host.contains(m_developmentDomain, Qt::CaseInsensitive));
    if (development)
        host += QStringLiteral(":4025");
    return webLink(QStringLiteral("https://%1/Account/Login/?SerialNumber=%2&AccountPW=%3&ManageStores=V2"), host);
}

void QVRHOCommandCenter::setDevelopmentWebHosts(const QString &developmentHost, const QString &internalDomain)
{
    m_developmentWebHost = developmentHost;
    m_developmentDomain = internalDomain;
}

std::optional<QUrl> QVRHOCommandCenter::accountSetupURL()
{
    const QString host = websiteServerName();
    if (host.isEmpty())
        return std::nullopt;
    const bool stamps = UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey);
    const QUrl url(QStringLiteral("https://%1/%2").arg(host, stamps ? QStringLiteral("kivostamps") : QString()),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}
