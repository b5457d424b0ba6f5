// The postage- and date-correction sheets of the account panels.
#include "app/account/TolvaneGUIController.h"

#include "app/account/QVAccountStatus.h"
#include "model/MailingLogServices.h"
#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "platform/Dialogs.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVShipmentRHOExtras.h"

#include <QDebug>
#include <QLocale>

namespace {

// Runs the alert built from message and informative text; the sheets here only report and never
// read its answer.
void alert(const QString &message, const QString &informative) { runAlert(alertWithText(message, informative)); }

// The keys a correction record leaves out: the piece's own postage,
// services, numbers and weight belong to the corrected piece.
const QStringList &removedCorrectionKeys()
{
    // Built once on first call and shared by each later call; correctionRecord removes each of
    // these keys from the record.
    static const QStringList keys = {
        QVUSPSShipmentPostageKey,
        QVUSPSShipmentOriginalPostageKey,
        QVUSPSShipmentConfirmationServiceKey,
        QVUSPSShipmentConfirmationServicePriceKey,
        QVUSPSShipmentPICKey,
        QVUSPSShipmentRDCKey,
        QVUSPSShipmentCustomsBarcodeNumberKey,
        QVUSPSShipmentConfirmKey,
        QVShipmentWeightUnitKey,
        QVShipmentWeightNumberKey,
        QVUSPSShipmentInsurancePriceKey,
        QVUSPSShipmentInsuranceTypeKey,
    };
    return keys;
}

} // namespace

// Builds the record that is bought and logged for a correction: the shipment's plist without the
// piece's own keys, marked as a correction transaction with postage enabled, priced at the
// correction amount and dated now. The body reads no member, so the result depends only on its
// three arguments.
QVShipment TolvaneGUIController::correctionRecord(const QVShipment &shipment, const Decimal &amount,
                                                  const QDateTime &now)
{
    // Keys are removed from and set on the new record only, so the shipment passed in keeps its
    // own keys.
    QVShipment record(shipment.plist());
    for (const QString &key : removedCorrectionKeys())
        record.removeObjectForKey(key);
    record.setObject(QVUSPSShipmentRHOCorrectionTransaction, QVUSPSShipmentRHOTransactionTypeKey);
    record.setObject(true, QVUSPSShipmentPostageEnabledKey);
    record.setTotalPrice(amount);
    // Print and ship date are both the time passed in, so the record carries the moment of the
    // correction, not the piece's dates.
    record.setObject(now, QVShipmentPrintDateKey);
    record.setObject(now, QVShipmentShipDateKey);
    return record;
}

void TolvaneGUIController::showPostageCorrectionSheetForShipment(const QVShipment &shipment, TolvanePanelWindow window)
{
    // Kept for printPostageCorrection; the amount starts at "0.00", which that method refuses
    // until the user changes it. With window None the sheet's window and open flag stay as they
    // were.
    m_shipmentToCorrect = shipment.copy();
    m_postageCorrection.amount = QStringLiteral("0.00");
    if (window != TolvanePanelWindow::None) {
        m_postageCorrection.window = window;
        m_postageCorrection.open = true;
    }
    changed();
}

void TolvaneGUIController::closePostageCorrectionSheet()
{
    m_postageCorrection.open = false;
    changed();
}

void TolvaneGUIController::printPostageCorrection(bool testPrint)
{
    if (!m_shipmentToCorrect) {
        qWarning().noquote() << "TolvaneGUIController: there is no shipment to correct";
        return;
    }
    QVariant typed;
    QString parseError;
    const bool parsed = ExpressionFormatter().getObjectValue(&typed, m_postageCorrection.amount, &parseError);
    const Decimal amount = parsed && typed.canConvert<Decimal>() ? typed.value<Decimal>() : Decimal::notANumber();
    // Worked case: the starting "0.00" parses to zero, whose sign is not above zero, so the alert
    // shows; text that fails to parse or cannot become a Decimal turns into NaN and is refused the
    // same way.
    if (amount.isNaN() || amount.sign() <= 0) {
        alert(QStringLiteral("Invalid correction amount."),
              QStringLiteral("You must enter a dollar amount greater than $0.00 to print a postage correction."));
        return;
    }
    const std::shared_ptr<QVRHOResponse> status = m_ec->lastValidStatusResponse();
    // Without a last valid status the amount is compared with a default-built Decimal.
    const Decimal balance = status ? status->balanceDecimalNumber() : Decimal();
    if (amount > balance) {
        alert(QStringLiteral("Insufficient funds"),
              QStringLiteral("Your postage request exceeds your postage balance. Please add funds to your postage "
                             "account."));
        return;
    }
    // Built from the current time before the account check, so its dates are those of this click.
    QVShipment record = correctionRecord(*m_shipmentToCorrect, amount, QDateTime::currentDateTime());
    // For account status "V" refuseUnsetAccount alerts and opens the wizard, and the correction
    // stops before anything is bought.
    if (refuseUnsetAccount())
        return;
    // The road is known before anything is bought: postage that cannot be
    // printed is never paid for.
    const CorrectionRoad road = currentCorrectionRoad();
    if (road == CorrectionRoad::None) {
        alert(QStringLiteral("Postage corrections cannot be printed."),
              QStringLiteral("The printer and label type chosen in the Printer Setup do not print postage "
                             "corrections. Choose plain paper labels, the label printer or a Zebra printer and try "
                             "again."));
        return;
    }
    const std::shared_ptr<TolvaneAccountHost> host = tolvaneAccountHost();
    const std::shared_ptr<TolvaneCorrectionPrinting> printing = correctionPrinting();
    QByteArray data;
    // A test print uses the printer's sample data: nothing is bought or logged, and the sheet and
    // the kept shipment stay so a real print can follow.
    if (testPrint) {
        data = printing->sampleIndiciumData();
    } else {
        host->setProgressTextString(QStringLiteral("Generating PC Postage…"));
        // A real print pays first; with no data the progress panel is hidden, the command center's
        // last error is shown and the shipment stays kept so the sheet can try again.
        const std::optional<QByteArray> bought = m_ec->indiciumDataWithShipment(record);
        if (!bought) {
            host->hideProgressPanel();
            alert(QVPostagePurchaseUnsuccessfulTitle,
                  QStringLiteral("Your postage correction for %1 was not successful due to error %2.\n\n%3")
                      .arg(amount.toString())
                      .arg(m_ec->lastErrorCode().toInt())
                      .arg(m_ec->lastErrorDescription()));
            return;
        }
        data = *bought;
        // Logged as soon as it is paid for, before printing.
        if (!sharedMailingLog()->writeShipmentToLog(record))
            alert(QStringLiteral("The correction could not be logged."),
                  QStringLiteral("Your postage correction for %1 was bought, but the mailing log could not be saved.")
                      .arg(amount.toString()));
        host->setProgressTextString(QStringLiteral("Printing…"));
    }
    // Only a real print gets real set, the record's date and the CORRECTION web line; a test print
    // carries class, amount, mailed-from line, meter ID and sample data.
    CorrectionIndicium indicium;
    indicium.postageClass = tolvaneDollarClassString(record);
    indicium.dollarAmount = tolvanePostageString(record);
    indicium.mailedFrom = tolvaneMailedFromString(record);
    indicium.meterID = status ? status->meterID() : QString();
    indicium.indiciumData = data;
    if (!testPrint) {
        indicium.real = true;
        indicium.date = tolvaneDateString(record);
        indicium.webLine = QStringLiteral("CORRECTION");
    }
    printing->printPostageCorrection(road, indicium, record, testPrint);
    if (testPrint)
        return;
    // After a real print the shipment is dropped, so another print click only logs a warning until
    // a sheet is opened again; the balance is then refreshed.
    m_shipmentToCorrect.reset();
    host->hideProgressPanel();
    closePostageCorrectionSheet();
    host->refreshTolvaneStatus();
}

void TolvaneGUIController::showDateCorrectionSheetOnWindow(TolvanePanelWindow window)
{
    const QDate today = QDate::currentDate();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Index i always means today plus i days: "Today", "Tomorrow", then weekday names in US
    // English (so they do not follow the system language), which printDateCorrection relies on.
    m_dateCorrection.dayTitles = {QStringLiteral("Today"), QStringLiteral("Tomorrow")};
    for (int day = 2; day < DateCorrectionDays; ++day)
        m_dateCorrection.dayTitles << english.toString(today.addDays(day), QStringLiteral("dddd"));
    m_dateCorrection.selectedDay = 0;
    if (window != TolvanePanelWindow::None) {
        m_dateCorrection.window = window;
        m_dateCorrection.open = true;
    }
    changed();
}

void TolvaneGUIController::closeDateCorrectionSheet()
{
    m_dateCorrection.open = false;
    changed();
}

void TolvaneGUIController::printDateCorrection()
{
    // qMax keeps a negative selection at today; a selection of 2 prints the date two days from
    // now.
    const QDate date = QDate::currentDate().addDays(qMax(0, m_dateCorrection.selectedDay));
    const std::shared_ptr<QVRHOResponse> status = m_ec->lastValidStatusResponse();
    // Without a status the line holds only the prefix.
    const QString mailedFrom = QStringLiteral("Mailed from ZIP ") + (status ? status->licenseZIP5() : QString());
    const CorrectionRoad road = currentCorrectionRoad();
    // With no print road nothing prints, and the sheet still closes without an alert.
    if (road != CorrectionRoad::None)
        correctionPrinting()->printDateCorrection(road, date, mailedFrom);
    closeDateCorrectionSheet();
}
