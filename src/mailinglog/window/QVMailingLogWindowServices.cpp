/*
 * Each method passes one request to a shared server client reached through its commandCenter()
 * accessor and returns that client's answer, sometimes reshaped into a small result. The refund,
 * label-server and web-store methods read the client's last error description after the call, so
 * the text describes that call only if the client set it during the call. The file ends with a
 * process-wide slot: setMailingLogWindowServices stores an implementation, and
 * mailingLogWindowServices returns whatever the slot's current() yields.
 */
#include "mailinglog/window/QVMailingLogWindowServices.h"

#include "platform/ServiceSlot.h"
#include "printing/PrintingServices.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/usps/QVUSPSCommandCenter.h"
#include "sources/QVRHOWebStoreCommandCenter.h"

std::optional<QVariantMap> QVMailingLogWindowServices::trackResponseForID(const QString &trackingNumber)
{
    return QVUSPSCommandCenter::commandCenter()->trackResponseForID(trackingNumber);
}

std::optional<QVariantMap> QVMailingLogWindowServices::trackFieldResponseForID(const QString &trackingNumber)
{
    return QVUSPSCommandCenter::commandCenter()->trackFieldResponseForID(trackingNumber);
}

QString QVMailingLogWindowServices::uspsLastErrorDescription()
{
    return QVUSPSCommandCenter::commandCenter()->lastErrorDescription();
}

HttpRequest QVMailingLogWindowServices::trackFieldRequestForIDs(const QStringList &trackingNumbers)
{
    return QVUSPSCommandCenter::commandCenter()->URLRequestForTrackFieldAPIWithIDs(trackingNumbers);
}

std::optional<QByteArray> QVMailingLogWindowServices::reprintDataWithShipment(QVShipment &shipment)
{
    return QVRHOCommandCenter::commandCenter()->reprintDataWithShipment(shipment);
}

bool QVMailingLogWindowServices::printLabelServerXML(const QVXMLDocument &document, const QVShipment &shipment,
                                                     const QString &labelType, const tolvane::QVLabelRange &range,
                                                     QString *error)
{
    // A new print manager for each call, so the errorString() read below can only come from this
    // print.
    tolvane::QVPrintManager manager;
    const bool printed = manager.printLabelServerXML(document, shipment, labelType, range);
    // `error` is optional; on success it is set to an empty string rather than left holding an
    // earlier reason.
    if (error)
        *error = printed ? QString() : manager.errorString();
    return printed;
}

QString QVMailingLogWindowServices::meterID() { return printingPostageServices()->meterID(); }

std::optional<QVXMLDocument> QVMailingLogWindowServices::electronicRefundPieceCount(unsigned pieceNumber)
{
    return QVRHOLabelServerCommandCenter::commandCenter()->electronicRefundPieceCount(pieceNumber);
}

std::optional<QVXMLDocument> QVMailingLogWindowServices::electronicRefundTrackingNumber(const QString &trackingNumber)
{
    return QVBRKLabelServerCommandCenter::commandCenter()->electronicRefundTrackingNumber(trackingNumber);
}

QString QVMailingLogWindowServices::labelServerLastErrorDescription(bool partner)
{
    // true reads the partner service's client, the one electronicRefundTrackingNumber uses; false
    // reads the vendor's label server behind electronicRefundPieceCount. The caller must pass the
    // flag that matches the refund it just made.
    return partner ? QVBRKLabelServerCommandCenter::commandCenter()->lastErrorDescription()
                   : QVRHOLabelServerCommandCenter::commandCenter()->lastErrorDescription();
}

QVPostageRefundOutcome QVMailingLogWindowServices::postageElectronicRefund(qint64 pieceNumber)
{
    const std::shared_ptr<QVRHOCommandCenter> client = QVRHOCommandCenter::commandCenter();
    // An empty reply sets no error of its own: it must not show the reason
    // of an earlier failure.
    client->setLastError(QString(), QString());
    const std::shared_ptr<QVRHOResponse> reply = client->electronicRefund(pieceNumber);
    QVPostageRefundOutcome outcome;
    outcome.replied = reply != nullptr;
    // Only return code 1 is success; a reply carrying, say, code 3 gives replied true, accepted
    // false.
    outcome.accepted = reply && reply->returnCode() == 1;
    // For both a missing reply and a refusal the message starts from the client's description,
    // which is empty unless electronicRefund set one after the reset above.
    if (!outcome.accepted)
        outcome.message = client->lastErrorDescription();
    // A refusal whose code has no text is still the server's answer.
    if (reply && !outcome.accepted && outcome.message.isEmpty())
        outcome.message =
            QStringLiteral("The postage server refused the refund (return code %1).").arg(reply->returnCode());
    return outcome;
}

void QVMailingLogWindowServices::refreshPostageStatus() { QVRHOCommandCenter::commandCenter()->status(); }

std::optional<HttpRequest> QVMailingLogWindowServices::revertSalesRequest(const QString &storeId,
                                                                          const QString &trackingNumber, QString *why)
{
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    std::optional<HttpRequest> request = client->revertSalesRequestForStore(storeId, trackingNumber);
    // Only a missing request writes `why`; a built request leaves it untouched.
    if (!request && why)
        *why = client->lastErrorDescription();
    return request;
}

namespace {
using ServicesSlot = ServiceSlot<QVMailingLogWindowServices, QVMailingLogWindowServices>;
}

void setMailingLogWindowServices(std::shared_ptr<QVMailingLogWindowServices> services)
{
    // Replaces the earlier registration; holders of the previous shared pointer keep that object
    // alive.
    ServicesSlot::shared().registered = std::move(services);
}

std::shared_ptr<QVMailingLogWindowServices> mailingLogWindowServices() { return ServicesSlot::shared().current(); }
