/*
 * Carries every postage-server transaction from request to return code. The keyless
 * doTransaction() refuses the kinds that can charge the account; both overloads end in
 * sendTransaction(). sendTransaction() fills the request input, seals it, POSTs it with the vendor
 * headers, reads the fixed-length reply record and turns its code into the last-error fields.
 * Between calls the client keeps only the time differential and the last valid status reply. The
 * vendor header provider is one process-wide function behind a mutex.
 */
#include "services/QVRHOCommandCenter.h"

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/ChargeGate.h"
#include "services/QVRHOIndiciumRequest.h"

#include <QDateTime>
#include <QUrl>

#include <mutex>

namespace {

// Guards g_headerProvider, which every client instance shares.
std::mutex g_headerMutex;
std::function<QVHeaderDictionary()> g_headerProvider;

} // namespace

QString QVRHOCommandCenter::serverModulus() const
{
    // A modulus set on this client wins; an empty one falls back to the user default.
    if (!m_serverModulus.isEmpty())
        return m_serverModulus;
    return UserDefaults::standardUserDefaults().stringForKey(QVRHOServerModulusDefaultsKey);
}

void QVRHOCommandCenter::setLastValidStatusResponse(std::shared_ptr<QVRHOResponse> response)
{
    m_lastValidStatusResponse = std::move(response);
    // Posted on every setting, also when a failed status clears the reply to nullptr.
    NotificationCenter::defaultCenter().post(QVRHOLastValidStatusResponseDidChange,
                                             NotificationObject(m_lastValidStatusResponse));
}

void QVRHOCommandCenter::setVendorHeaderProvider(std::function<QVHeaderDictionary()> provider)
{
    std::lock_guard lock(g_headerMutex);
    g_headerProvider = std::move(provider);
}

QVHeaderDictionary QVRHOCommandCenter::vendorHeaders()
{
    // The provider is copied under the lock and called outside it, so a provider that calls
    // setVendorHeaderProvider() cannot deadlock. Without a provider the headers are empty.
    std::function<QVHeaderDictionary()> provider;
    {
        std::lock_guard lock(g_headerMutex);
        provider = g_headerProvider;
    }
    return provider ? provider() : QVHeaderDictionary();
}

QString QVRHOCommandCenter::errorDescriptionForReturnCode(int code)
{
    // Built once on first use and keyed by the code in decimal text, so code 2 reads the entry
    // "2". Without the bundled table every description is empty.
    static const QVariantMap table = [] {
        const auto list = Bundle::propertyListForResource(QStringLiteral("TolvaneErrors"));
        return list ? list->toMap() : QVariantMap();
    }();
    return table.value(QString::number(code)).toString();
}

int QVRHOCommandCenter::doTransaction(QVRHOTransactionKind kind, const QVRHOTransactionParameter &parameter,
                                      std::shared_ptr<QVRHOResponse> *response)
{
    // Purchases and indicia must come through the ChargeKey overload. The reply pointer is cleared
    // so the caller never sees an earlier reply.
    if (kind == QVRHOTransactionKind::BuyPostage || kind == QVRHOTransactionKind::Indicium) {
        if (response)
            response->reset();
        const QString reason = QStringLiteral("A request that can charge the account is sent only through the charge "
                                              "gate.");
        setLastError(QStringLiteral("-1"), reason);
        debugLog(QStringLiteral("Postage-server request not sent: %1").arg(reason));
        return -1;
    }
    return sendTransaction(kind, parameter, response);
}

int QVRHOCommandCenter::doTransaction(const ChargeKey &key, QVRHOTransactionKind kind,
                                      const QVRHOTransactionParameter &parameter,
                                      std::shared_ptr<QVRHOResponse> *response)
{
    return sendTransaction(kind, parameter, response, &key);
}

int QVRHOCommandCenter::sendTransaction(QVRHOTransactionKind kind, const QVRHOTransactionParameter &parameter,
                                        std::shared_ptr<QVRHOResponse> *response, const ChargeKey *key)
{
    // Cleared first, so every early return below leaves *response null.
    if (response)
        response->reset();
    // A request refused before sending: -1, also in the last-error code.
    auto refuse = [this](const QString &reason) {
        setLastError(QStringLiteral("-1"), reason);
        debugLog(QStringLiteral("Postage-server request not sent: %1").arg(reason));
        return -1;
    };

    QVRHORequestInput input;
    input.kind = static_cast<int>(kind);
    input.userid = userid();
    input.password = password();
    const QDateTime requestDate = QDateTime::currentDateTimeUtc();
    const qint64 requestSeconds = requestDate.toSecsSinceEpoch();
    // Local seconds shifted by the learned differential, truncated to 32 bits: local 1000 with a
    // differential of -30 sends 970.
    input.clientTime = static_cast<qint32>(requestSeconds + m_timeDifferential);
    input.number = parameter.number;
    input.newPassword = parameter.text;
    input.modulusHex = serverModulus();
    if (kind == QVRHOTransactionKind::Indicium) {
        // The request is checked before its block is built; a block that cannot be built gives the
        // builder's own reason.
        if (!parameter.request)
            return refuse(QStringLiteral("An indicium transaction needs its request."));
        QString reason;
        const auto block = parameter.request->indiciumBlock(&reason);
        if (!block)
            return refuse(reason);
        input.indicium = *block;
    }
    // Checked after the indicium block and before the modulus, which sets which reason a request
    // that fails several checks reports.
    if (kind == QVRHOTransactionKind::BuyPostage && parameter.number <= 0)
        return refuse(
            QStringLiteral("A purchase of postage needs an amount above zero (%1 mils asked).").arg(parameter.number));
    // A modulus of only whitespace counts as not configured.
    if (input.modulusHex.trimmed().isEmpty())
        return refuse(QStringLiteral("The postage server's public key is not configured "
                                     "(user default \"%1\").")
                          .arg(QVRHOServerModulusDefaultsKey));

    QVRHOCryptoError sealingError;
    const auto sealed = QVRHORequest::seal(input, &sealingError);
    if (!sealed) {
        QString reason =
            QStringLiteral("The request to the postage server could not be sealed: %1").arg(sealingError.description);
        // The library's code is added only when it is nonzero.
        if (sealingError.code != 0)
            reason += QStringLiteral(" (library error %1)").arg(sealingError.code);
        return refuse(reason);
    }

    const QUrl url(server() + path());
    // The body in the clear shows only the account, the wire type and the
    // parameter; the pass phrase's digest travels inside the RSA block.
    debugLog(QStringLiteral("Postage-server request to %1: kind %2, wire type %3, %4 bytes")
                 .arg(url.toString())
                 .arg(input.kind)
                 .arg(QVRHOWireType(input.kind))
                 .arg(sealed->body.size()));
    const HttpRequest request = URLRequestForPostData(sealed->body, url, vendorHeaders());
    // The last step before a request that can charge leaves: nothing waits
    // between this look and the request.
    if (QString withheld; key && !key->mayLeave(&withheld)) {
        setLastError(QString(QLatin1String("")), withheld);
        debugLog(QStringLiteral("Postage-server request not sent: %1").arg(withheld));
        return -1;
    }
    const auto answer = sendURLRequest(request);
    // Only an HTTP 200 whose body is exactly one reply record is a reply: an
    // error page, whatever its length, would otherwise be read as a record.
    auto noReply = [this](const QString &code, const QString &reason) {
        setLastError(code, reason);
        debugLog(reason);
        return -1;
    };
    // Tested before the empty-body case, so an error status with no body is still reported as a
    // bad server response.
    if (answer && answer->statusCode != 200)
        return noReply(QString::number(HttpErrorBadServerResponse),
                       QStringLiteral("The postage server answered with HTTP status %1 (%2 bytes) instead of a reply.")
                           .arg(answer->statusCode)
                           .arg(answer->body.size()));
    // The transport's own code and text, or the earlier ones for an empty 200, stay in the
    // last-error fields.
    if (!answer || answer->body.isEmpty()) {
        debugLog(QStringLiteral("Postage-server reply: none (%1 %2)").arg(lastErrorCode(), lastErrorDescription()));
        return -1;
    }
    const QByteArray *body = &answer->body;
    // A body longer than one record is refused here; any body responseWithData() cannot read is
    // refused below with its reason.
    if (body->size() > QVRHOResponse::RecordLength)
        return noReply(QStringLiteral("-1"),
                       QStringLiteral("The postage server's reply is too long (%1 bytes, not %2).")
                           .arg(body->size())
                           .arg(QVRHOResponse::RecordLength));
    QString readError;
    std::shared_ptr<QVRHOResponse> reply = QVRHOResponse::responseWithData(*body, &readError);
    if (!reply)
        return noReply(QStringLiteral("-1"), readError);

    const int code = static_cast<qint32>(reply->returnCode());
    debugLog(QStringLiteral("Postage-server reply: %1 bytes, return code %2").arg(body->size()).arg(code));
    // Server time minus request time: a reply stamped 1060 for a request sent at 1000 gives 60. A
    // pass-phrase change never moves it.
    if (code == 1 && kind != QVRHOTransactionKind::ChangePassPhrase)
        m_timeDifferential = static_cast<qint32>(qint64(reply->timestamp()) - requestSeconds);
    if (kind == QVRHOTransactionKind::Status)
        setLastValidStatusResponse(code == 1 ? reply : nullptr);
    // The reply is handed out whatever its code, so callers can read a refusal's record.
    if (response)
        *response = reply;
    if (code == 1)
        return 1;
    // Any code other than 1 becomes the last error, with its text from the table.
    setLastError(QString::number(code), errorDescriptionForReturnCode(code));
    return code;
}
