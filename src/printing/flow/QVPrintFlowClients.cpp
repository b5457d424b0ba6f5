/*
 * Gives the print flow one object for every server request it makes. ServerClients implements
 * QVPrintFlowClients by forwarding each call to the shared command center that serves it: postage,
 * label server, label numbers, USPS customs forms or account information. It reads failures back
 * as QVClientError pairs of last error code and description. The instance lives in a ServiceSlot:
 * setPrintFlowClients stores a registered replacement, and printFlowClients hands out whatever the
 * slot's current() chooses, with ServerClients as the slot's other type argument. The error
 * getters read a center's last-error fields, so callers read them after a call of that same center
 * has failed.
 */
#include "printing/flow/QVPrintFlowClients.h"

#include "platform/ServiceSlot.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/QVRHOLabelNumberCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVRHOResponse.h"

#include <QtDebug>

namespace tolvane {

namespace {

// Pairs the center's last error code with its description as they stand; nothing is cleared here,
// so the pair is whatever the center last recorded.
QVClientError errorOf(const QVCommandCenter &client) { return {client.lastErrorCode(), client.lastErrorDescription()}; }

class ServerClients final : public QVPrintFlowClients
{
public:
    // The three lastValid getters read the cached last valid status response without asking the
    // server; with no response held they give nullopt or a null QString.
    std::optional<Decimal> lastValidBalance() override
    {
        if (const auto status = postage()->lastValidStatusResponse())
            return status->balanceDecimalNumber();
        return std::nullopt;
    }
    QString lastValidMeterID() override
    {
        const auto status = postage()->lastValidStatusResponse();
        return status ? status->meterID() : QString();
    }
    QString lastValidAccountStatus() override
    {
        const auto status = postage()->lastValidStatusResponse();
        return status ? status->accountStatus() : QString();
    }
    // Sends a status request and judges success by whether a valid status response is held
    // afterwards, not by anything status() returns.
    bool refreshStatus() override
    {
        postage()->status();
        return postage()->lastValidStatusResponse() != nullptr;
    }
    std::optional<QByteArray> indiciumDataWithShipment(QVShipment &shipment) override
    {
        return postage()->indiciumDataWithShipment(shipment);
    }
    void sendReceiptForShipment(const QVShipment &shipment) override
    {
        // The indicium request is built anew from the shipment for the receipt transaction; the
        // second argument is passed as the literal string shown.
        postage()->sendReceiptTransactionForRequest(*QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment),
                                                    QStringLiteral("0"));
    }
    QVClientError postageError() override { return errorOf(*postage()); }

    std::optional<QVXMLDocument> labelNumberForShipment(const QVShipment &shipment) override
    {
        // Asks the label server for the number only (QVNumberOnlyAttributeKey set, second argument
        // false); the raw XML reply is what takeLabelServerNumber checks and reads.
        return QVRHOLabelServerCommandCenter::commandCenter()->labelForShipment(shipment, false,
                                                                                {{QVNumberOnlyAttributeKey, true}});
    }
    QVClientError labelServerError() override { return errorOf(*QVRHOLabelServerCommandCenter::commandCenter()); }

    std::optional<QString> domesticLabelNumber(QVariantMap *response, const QVShipment &shipment) override
    {
        return QVRHOLabelNumberCommandCenter::commandCenter()->domesticLabelNumberAndResponse(response, shipment);
    }
    std::optional<QString> expressLabelNumber(QVariantMap *response, const QVShipment &shipment) override
    {
        return QVRHOLabelNumberCommandCenter::commandCenter()->expressLabelNumberAndResponse(response, shipment);
    }
    std::optional<QString> confirmNumber(const QVShipment &shipment) override
    {
        // The reply map is filled and then dropped: callers get only the number.
        QVariantMap response;
        return QVRHOLabelNumberCommandCenter::commandCenter()->confirmNumberAndResponse(&response, shipment);
    }
    QVClientError labelNumberError() override { return errorOf(*QVRHOLabelNumberCommandCenter::commandCenter()); }

    std::optional<QString> cn22CustomsForm(std::optional<QVUSPSImage> *label, std::optional<QVUSPSImage> *instructions,
                                           const QVShipment &shipment, bool sample) override
    {
        return QVUSPSCommandCenter::commandCenter()->cn22CustomsFormNumberAndLabel(label, instructions, shipment,
                                                                                   sample);
    }
    std::optional<QString> cp72CustomsForm(QList<QVUSPSImage> *labels, std::optional<QVUSPSImage> *instructions,
                                           const QVShipment &shipment, bool sample) override
    {
        return QVUSPSCommandCenter::commandCenter()->cp72CustomsFormNumberAndLabels(labels, instructions, shipment,
                                                                                    sample);
    }
    QVClientError uspsError() override { return errorOf(*QVUSPSCommandCenter::commandCenter()); }

    int discountLevel(const QString &rateClassName, const QString &size) override
    {
        return QVRHOAccountInformationCommandCenter::commandCenter()->discountLevelForRateClassName(rateClassName,
                                                                                                    size);
    }
    bool forceVLS() override { return QVRHOAccountInformationCommandCenter::commandCenter()->forceVLS(); }
    bool insuranceAgreement() override
    {
        return QVRHOAccountInformationCommandCenter::commandCenter()->insuranceAgreement();
    }

private:
    // Resolved on every call, so each method uses whatever instance commandCenter() returns at
    // that moment.
    static std::shared_ptr<QVRHOCommandCenter> postage() { return QVRHOCommandCenter::commandCenter(); }
};

using ClientsSlot = ServiceSlot<QVPrintFlowClients, ServerClients>;

} // namespace

// Goes straight to the USPS command center, not through the clients in the slot, so a registered
// replacement does not change it.
QVariantMap QVPrintFlowClients::allHolidays() { return QVUSPSCommandCenter::commandCenter()->allHolidays(); }

void setPrintFlowClients(std::shared_ptr<QVPrintFlowClients> clients)
{
    // Replaces the registered clients as given, null included; what current() then hands out is
    // decided by ServiceSlot.
    ClientsSlot::shared().registered = std::move(clients);
}

std::shared_ptr<QVPrintFlowClients> printFlowClients() { return ClientsSlot::shared().current(); }

} // namespace tolvane
