// The postage-server client's indicium data for a shipment about to be
// printed, and the indicium of a logged shipment printed again.
#include "services/QVRHOCommandCenter.h"

#include "model/QVShipment.h"
#include "platform/Dialogs.h"
#include "services/ChargeGate.h"
#include "services/QVRHOIndiciumRequest.h"

#include <QtEndian>

// Builds the indicium bytes for a shipment about to print, charging the account through the charge
// gate; answers nullopt when the status fails or the charge is not sent, is refused or has an
// unknown outcome.
std::optional<QByteArray> QVRHOCommandCenter::indiciumDataWithShipment(QVShipment &shipment)
{
    const auto account = status();
    // A status whose return code is not 1 stops here, before anything is recorded or charged.
    if (!account || account->returnCode() != 1)
        return std::nullopt;
    const std::shared_ptr<const QVRHOIndiciumRequest> request =
        QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
    const qint32 tenths = request->weightTenthOunce();
    QByteArray trailer;
    // Two weight bytes, each kept to its low 8 bits: 345 tenths gives (345 / 10) % 16 = 2 and 345
    // / 160 = 2.
    trailer.append(char(quint8((tenths / 10) % 16)));
    trailer.append(char(quint8(tenths / 160)));
    char zip[4];
    // The origin number follows as 4 little-endian bytes, making the trailer 6 bytes long.
    qToLittleEndian<qint32>(request->mailedFromZIP5(), zip);
    trailer.append(zip, 4);

    // What is about to be bought is recorded first: a reply lost after the
    // charge is then settled, never lost.
    PurchaseIntent intent;
    intent.kind = PurchaseIntentIndicium;
    // An amount the request cannot give is recorded as 0 mils.
    intent.amountMils = request->amountMils().value_or(0);
    intent.serialNumber = account->serialNumber();
    intent.ascendingRegister = account->ascendingRegister();
    intent.controlRegister = account->controlRegister();
    intent.descendingRegister = account->descendingRegister();
    intent.pieceCount = account->piececount();
    if (!request->isInternational()) {
        intent.toZip5 = request->objectForKey(QStringLiteral("ToZip5")).toString();
        // The whole destination number as the request carries it: a
        // piece found again is told by every digit its reprint carries.
        if (const std::optional<qint64> zip = request->zip(); zip && *zip > 0)
            intent.toZip = QString::number(*zip).rightJustified(11, QLatin1Char('0'));
    }
    intent.serviceClass = request->serviceClass();
    intent.optionalServices = request->optionalServices();
    // The previous indicium's road has ended: its record, should it not be
    // logged, is the settlement's now.
    m_indiciumCharge.reset();
    QByteArray data;
    // The callback's return value tells the gate how the transaction went; data and the shipment's
    // account fields are filled only on the Charged path.
    ChargeTicket charge = ChargeGate::pass(intent, &shipment, [&](PurchaseIntent &, const ChargeKey &key) {
        const auto reply = createIndicium(key, request);
        if (!reply)
            return ChargeReply::NoReply;
        if (reply->returnCode() != 1)
            return ChargeReply::Refused;
        // The account, piece count, balance and device identity go into the shipment, where
        // reprintDataWithShipment() later reads the piece count.
        shipment.setObject(qint64(reply->serialNumber()), QVUSPSShipmentRHOAccountKey);
        shipment.setObject(qint64(reply->piececount()), QVUSPSShipmentRHOPieceCountKey);
        shipment.setObject(reply->balanceString(), QVUSPSShipmentRHOBalanceKey);
        shipment.setObject(reply->meterID(), QVUSPSShipmentRHODeviceIDKey);
        data = reply->indicium();
        data.append(trailer);
        return ChargeReply::Charged;
    });
    switch (charge.outcome()) {
    // A NotSent outcome overwrites the last error with an empty code and the gate's refusal text.
    case ChargeOutcome::NotSent:
        // Nothing was sent: the refusal says why in words, with no code.
        setLastError(QString(QLatin1String("")), charge.refusal());
        return std::nullopt;
    case ChargeOutcome::Unknown:
        // When the transaction left no error code, "-1" is reported.
        setLastError(lastErrorCode().isEmpty() ? QStringLiteral("-1") : lastErrorCode(),
                     QStringLiteral("%1\n\nThe postage was requested but no reply came back, so it may have been "
                                    "charged. This is settled at the next account status: a charged piece is then "
                                    "logged (and can be printed from the mailing log), an uncharged one dropped. "
                                    "Nothing is bought twice.")
                         .arg(lastErrorDescription().isEmpty() ? QStringLiteral("The postage server did not answer.")
                                                               : lastErrorDescription()));
        return std::nullopt;
    case ChargeOutcome::Refused:
        // A refusal sets no error here.
        return std::nullopt;
    case ChargeOutcome::Charged:
        break;
    }
    // Kept until the reset at the start of the next indicium.
    m_indiciumCharge = std::make_unique<ChargeTicket>(std::move(charge));
    return data;
}

// Reprints the piece stored in the shipment; a failed transaction shows an alert, while a reply
// that disagrees on piece count, destination or amount returns nullopt silently.
std::optional<QByteArray> QVRHOCommandCenter::reprintDataWithShipment(QVShipment &shipment)
{
    const auto request = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment, true);
    const QVariant pieceCount = shipment.objectForKey(QVUSPSShipmentRHOPieceCountKey);
    // A shipment with no piece count asks for piece 0.
    const auto reply = reprintIndicium(pieceCount.toLongLong());
    if (!reply || reply->returnCode() != 1) {
        // Without a reply, the last error code is shown; text that is not a number gives 0.
        const int code = reply ? int(reply->returnCode()) : lastErrorCode().toInt();
        Alert alert;
        alert.messageText = QStringLiteral("Could not complete transaction.");
        alert.informativeText = QStringLiteral("Tolvane was unable to reprint postage.\n\nError %1").arg(code);
        alert.buttons = {{QStringLiteral("OK"), 1}};
        alert.cancelAnswer = 1;
        runAlert(alert);
        return std::nullopt;
    }
    if (qint64(reply->piececount()) != pieceCount.toLongLong())
        return std::nullopt;
    // For a domestic piece, the reply's reference must begin with the request's five-digit
    // destination.
    if (!request->isInternational() &&
        reply->referenceID().left(5) != request->objectForKey(QStringLiteral("ToZip5")).toString())
        return std::nullopt;
    const auto mils = request->amountMils();
    // A request that cannot give an amount is also rejected.
    if (!mils || reply->transactionAmountMils() != *mils)
        return std::nullopt;
    // The ship date changes only after every check passed.
    shipment.setObject(reply->returnDateTimeReprint(), QVShipmentShipDateKey);
    QByteArray data = reply->indicium();
    return data;
}
