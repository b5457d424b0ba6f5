// MasterController: the texts that tell where the next label prints, how the
// account stands and what the piece costs (status line, print button and
// print menu item, printer summary of the print preview, postage account
// box), the window's reaction to a new status reply of the postage account,
// and the Option key that inverts QVPreviewOnPrintKey while it is held.
#include "app/mainwindow/MasterController.h"

#include "app/shell/QVAppDefaultsKeys.h"
#include "model/QVShipment.h"
#include "model/StringAdditions.h"
#include "model/TemplateSubstitution.h"
#include "platform/PrintSystem.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/setup/QVPrinterTypes.h"
#include "printing/thermal/KIVONewTagwright.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClass.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"

namespace {

// Key under which tolvaneStatusDidChange stores the sender address, as a property list, in the
// user defaults.
const QString kSenderAddressDefault = QStringLiteral("senderAddress");

// An amount of money as the account box shows it: rounded to cents, always
// two decimals ("5.50", "-0.50", "95.00").
QString moneyText(const Decimal &amount)
{
    // Rounds to cents first, so at most two digits should follow the point. If there is no point,
    // ".00" is appended ("95" gives "95.00"). Otherwise the text is padded with zeros to two
    // places after the point: "5.5" has its point at 1, is padded to width 4 and gives "5.50".
    QString text = amount.rounded(2).toString();
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return text + QStringLiteral(".00");
    return text.leftJustified(point + 3, QLatin1Char('0'));
}

} // namespace

// Works out which printer, label stock and print-info key the current shipment prints with. It
// starts from the printing service's choice for an envelope (letter or postcard size) or a
// non-envelope, with the plain-paper info key. Envelopes only swap in the envelope info key.
// Pieces with a 2976-A form, or with a 2976 form or domestic integrated customs, switch to plain
// paper in two cases: when the matching override default is on, or when a Tagwright printer holds
// stock other than 8836105.
MasterController::PrinterChoice MasterController::printerChoice() const
{
    // Dereferences the current shipment, which must be set before any of these texts are built.
    const QVShipment &s = *m_currentShipment;
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    const bool envelope = size == QVUSPSLetterSize || size == QVUSPSPostcardSize;
    PrinterChoice choice{m_env.printing->printerTypeForEnvelope(envelope),
                         m_env.printing->labelTypeForEnvelope(envelope), QVPlainPaperPrintInfoKey};
    const QString formType = shipmentText(s, QVUSPSShipmentCustomsFormTypeKey);
    const bool labelPrinterOtherStock =
        choice.printerType == QVKIVOTagwrightPrinter && choice.labelType != QVKIVO8836105Label;
    // Captures choice by reference, so each branch that calls it rewrites the choice that is
    // returned.
    const auto plainPaper = [&choice](const QString &key) {
        choice.printerType = QVPlainPaperPrinter;
        choice.labelType = QVPlainPaperLabel;
        choice.infoKey = key;
    };
    if (envelope) {
        choice.infoKey = QVEnvelopePrintInfoKey;
    } else if (!s.isDomestic() &&
               (formType == QVUSPSShipment2976AEMICustomsFormType ||
                formType == QVUSPSShipment2976APMICustomsFormType)) {
        if (defaults().boolForKey(QVOverride2976APrintInfoKey) || labelPrinterOtherStock)
            plainPaper(QVGEMPrintInfoKey);
    } else if ((!s.isDomestic() &&
                (formType == QVUSPSShipment2976FCMICustomsFormType ||
                 formType == QVUSPSShipment2976PMICustomsFormType)) ||
               (s.isDomestic() && isEligibleForDomesticIntegratedCustomsForms(s))) {
        const bool fcmi = defaults().boolForKey(QVOverrideFCMIPrintInfoKey);
        if (fcmi || labelPrinterOtherStock)
            plainPaper(fcmi ? QVFCMIPrintInfoKey : QVPlainPaperPrintInfoKey);
    }
    return choice;
}

QString MasterController::printerSummaryText() const
{
    const PrinterChoice choice = printerChoice();
    // While the start has not yet asked the print system (its main window
    // is not yet on the screen) the name stays blank; with no queue the
    // line says so rather than staying blank.
    const bool deferred = defaultPrinterNameIsDeferred();
    // Asks for the name with the same three values printerChoice chose, so the summary names the
    // printer that would actually print.
    const QString printer = deferred
        ? QString()
        : m_env.printing->printerNameForPrinterType(choice.printerType, choice.labelType, choice.infoKey);
    QString text = (printer.isEmpty() && !deferred ? noPrinterText() : printer) + QLatin1Char('\n');
    const QString size = shipmentText(*m_currentShipment, QVUSPSShipmentSizeKey);
    if (choice.printerType == QVKIVOTagwrightPrinter) {
        // The Tagwright settings are a dictionary keyed by label type, and each entry is a map
        // that may hold a "tray" value.
        const QVariant tray = defaults()
                                  .dictionaryForKey(QVKivoSettingsKey)
                                  .value(choice.labelType)
                                  .toMap()
                                  .value(QStringLiteral("tray"));
        // A missing tray or a tray of "0" adds no roll line. Any value other than the left tray is
        // shown as "Right".
        if (tray.isValid() && tray.toString() != QStringLiteral("0")) {
            text += tray.toString() == KIVOPaperTrayLeft ? QStringLiteral("Left") : QStringLiteral("Right");
            text += QStringLiteral(" Roll\n");
        }
        static const QMap<QString, QString> stocks = {
            {QVKIVO51207Label, QStringLiteral("51207 3-Part Label")},
            {QVKIVO51204Label, QStringLiteral("51204 2-Part Label")},
            {QVKIVO51203Label, QStringLiteral("51203 3-Part Label")},
            {QVKIVO72019Label, QStringLiteral("72019 1-Part Label")},
            {QVKIVO8836105Label, QStringLiteral("8836105 4\"x6\" Label")},
        };
        // A label type missing from the table adds nothing, leaving only the printer line.
        text += stocks.value(choice.labelType);
    } else if (size == QVUSPSLetterSize) {
        text += m_env.printing->currentEnvelopeSummaryString();
    } else if (size == QVUSPSPostcardSize) {
        text += m_env.printing->currentPostcardSummaryString();
    } else if (choice.printerType == QVZebra2844Printer) {
        // The serial path goes on its own line. The USB text is shown only when the advanced path
        // setting is off. With that setting on and serial off, no connection line is added.
        if (defaults().boolForKey(QVZebraUseSerialKey))
            text += QStringLiteral("on\n") + defaults().stringForKey(QVZebraSerialPathKey);
        else if (!defaults().boolForKey(QVAdvancedZebraPathKey))
            text += QStringLiteral("connected via\nUSB");
    }
    return text;
}

// Writes the summary into the preview, then turns it into the title of the pop-up's item with tag
// 0. That item is created at the top if it is missing.
void MasterController::updatePrinterSummaryText()
{
    const QString summary = printerSummaryText();
    m_form.setText(FormControl::PreviewPrinterSummary, summary);
    FormPopUp &options = m_form.popUp(FormControl::PreviewPrinterOptions);
    if (!options.menu.itemWithTag(0))
        options.menu.items.prepend(FormMenuItem{0, QString()});
    // The pop-up shows its print item, on one line: "Print to" and the
    // summary's lines, or that there is no printer.
    QStringList lines = summary.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString &title = options.menu.itemWithTag(0)->title;
    if (defaultPrinterNameIsDeferred())
        title.clear();
    else if (lines.value(0) == noPrinterText())
        title = noPrinterText();
    else
        title = QStringLiteral("Print to %1").arg(lines.join(QStringLiteral(", ")));
    // Selects the print item so that the closed pop-up shows this title.
    options.selectItemWithTag(0);
}

QString MasterController::printItemTitleForCurrentMode() const
{
    // Batch mode overrides both the preview setting and the piece size.
    if (m_batchMode)
        return QStringLiteral("Prepare Batch Print Job") + horizontalEllipsisString();
    QString title = defaults().boolForKey(QVPreviewOnPrintKey)
        ? QStringLiteral("Prepare Label for Printing") + horizontalEllipsisString()
        : QStringLiteral("Print Label");
    const QString size = shipmentText(*m_currentShipment, QVUSPSShipmentSizeKey);
    // Only a plain-paper letter or postcard renames the piece. For example, "Print Label" becomes
    // "Print Envelope" and "Prepare Label for Printing…" becomes "Prepare Postcard for Printing…".
    if (printerChoice().labelType == QVPlainPaperLabel) {
        if (size == QVUSPSLetterSize)
            title.replace(QStringLiteral("Label"), QStringLiteral("Envelope"));
        else if (size == QVUSPSPostcardSize)
            title.replace(QStringLiteral("Label"), QStringLiteral("Postcard"));
    }
    return title;
}

void MasterController::updatePrintButton()
{
    const QString title = printItemTitleForCurrentMode();
    m_form.setText(FormControl::MainPrintButton, title);
    // Outside standard printing mode the menu item keeps its own title, and only the button
    // changes.
    if (m_env.shell->isStandardPrintingMode())
        m_form.setText(FormControl::PrintMenuItem, title);
}

void MasterController::updateStatusTextLine()
{
    // The template is taken once, from the text the status line had when first laid out. Later
    // calls would otherwise read text already substituted, which has no "<%…%>" keys left. An
    // empty line falls back to the built-in template.
    if (!m_statusTemplate) {
        const QString laidOut = m_form.text(FormControl::StatusTextLine);
        m_statusTemplate = laidOut.isEmpty() ? QVMasterStatusLineTemplate : laidOut;
    }
    QVariantMap values;
    // Without a status that can be relied on, the account number, status and balance are left out
    // of the values.
    if (const std::optional<MasterStatusReply> reply = trustedStatus()) {
        values.insert(QStringLiteral("accountNumber"), QString::number(reply->serialNumber));
        values.insert(QStringLiteral("accountStatus"), reply->accountStatusWord);
        values.insert(QStringLiteral("balance"), reply->balanceText);
    }
    const PrinterChoice choice = printerChoice();
    values.insert(QStringLiteral("printerType"),
                  defaultPrinterNameIsDeferred() ? QString()
                                                 : m_env.printing->printerNameForPrinterType(
                                                       choice.printerType, choice.labelType, choice.infoKey));
    m_form.setText(
        FormControl::StatusTextLine,
        stringByReplacingKeysInDictionary(*m_statusTemplate, values, QStringLiteral("<%"), QStringLiteral("%>"), true));
}

// Returns the newest valid status reply and caches it, which is why this method is not const.
std::optional<MasterStatusReply> MasterController::trustedStatus()
{
    if (std::optional<MasterStatusReply> reply = m_env.postageStatus->lastValidStatusResponse()) {
        m_lastKnownStatus = reply;
        return reply;
    }
    // The cached reply is used only while the postage service still reports a non-empty account
    // number equal to the cached serial number. For example, a cached serial 12345 with account
    // "12345" is used, while "" or "67890" gives no status.
    if (m_lastKnownStatus && !m_env.postageStatus->accountNumber().isEmpty() &&
        m_env.postageStatus->accountNumber() == QString::number(m_lastKnownStatus->serialNumber))
        return m_lastKnownStatus;
    return std::nullopt;
}

void MasterController::updatePostageAccountBox()
{
    // With no trusted status, the box shows a zero balance and the ending balance is minus the
    // total.
    QString balanceText = QStringLiteral("0.00");
    Decimal balance = Decimal::zero();
    if (const std::optional<MasterStatusReply> reply = trustedStatus()) {
        balanceText = reply->balanceText;
        balance = reply->balance;
    }
    const QVShipment &s = *m_currentShipment;
    Decimal postage = decimalFromVariant(s.objectForKey(QVUSPSShipmentPostageKey)).value_or(Decimal::zero());
    if (postage.isNaN())
        postage = Decimal::zero();
    // A missing, NaN or zero original postage is set equal to the postage, so savings show "0.00".
    // With postage 4.50 and original 5.00 the box shows "5.00" and "-0.50".
    Decimal original = decimalFromVariant(s.objectForKey(QVUSPSShipmentOriginalPostageKey)).value_or(Decimal::zero());
    if (original.isNaN() || original == Decimal::zero())
        original = postage;
    m_form.setText(FormControl::RatePostage, moneyText(original));
    m_form.setText(FormControl::RateSavings, moneyText(postage - original));

    // Whether the piece prints with postage shows above the amounts.
    m_form.setText(FormControl::PostageState, usePostageForCurrentShipment() ? postageOnText() : postageOffText());
    // A piece printed without postage debits nothing. With a balance of 100 and a total of 4.50,
    // the ending balance shows "95.50".
    Decimal total = usePostageForCurrentShipment() ? s.totalPrice() : Decimal::zero();
    if (total.isNaN())
        total = Decimal::zero();
    const Decimal ending = balance - total;
    // A piece the partner label service may ship is paid from the partner's
    // account (the print decides, once it has the partner's price), whose
    // balance the window does not know: the postage account's balance is
    // not shown as the one it is paid from, nor an ending balance.
    const bool partnerMayPay = usePostageForCurrentShipment() && mayBeShippedBriskoOne(s);
    // The account box still shows the balance itself. Only the preview's current balance and both
    // ending balances are blanked when the partner may pay.
    m_form.setText(FormControl::TolvaneBalance, balanceText);
    m_form.setText(FormControl::PreviewCurrentBalance, partnerMayPay ? QString() : balanceText);
    m_form.setText(FormControl::RateTotalPostage, moneyText(total));
    m_form.setText(FormControl::PreviewPostageDebitAmount, moneyText(total));
    m_form.setText(FormControl::TolvaneEndingBalance, partnerMayPay ? QString() : moneyText(ending));
    m_form.setText(FormControl::PreviewEndingBalance, partnerMayPay ? QString() : moneyText(ending));
}

void MasterController::tolvaneStatusDidChange(const std::optional<MasterStatusReply> &reply)
{
    // A missing reply changes nothing, not even the account box or the status line.
    if (!reply)
        return;
    UserDefaults &d = defaults();
    if (d.stringForKey(QVFromAddressDefaultsKey) == QStringLiteral("tolvane"))
        updateFromAddress();
    // The ZIP is written only when it differs, which avoids a needless write to the defaults.
    if (reply->licenseZIP5 != d.stringForKey(QVMailedFromZIP5DefaultsKey))
        d.setString(reply->licenseZIP5, QVMailedFromZIP5DefaultsKey);
    if (m_env.zoneCharts)
        m_env.zoneCharts->buildZoneChartIfNotExistsForZIP(reply->licenseZIP5);
    setCurrentShipmentProperty(reply->licenseZIP5, QVUSPSShipmentMailedFromZIP5Key);

    // Rate years are compared by identity, as the objects ratesForDate returns. The default is set
    // when today's rate year is not the one in force on 7 September 2014 but the reply's return
    // date falls in that year. Nothing here ever clears it.
    const QVUSPSRateYear &september = QVUSPSRateClass::ratesForDate(QDateTime(QDate(2014, 9, 7), QTime(12, 0)));
    const QVUSPSRateYear &current = QVUSPSRateClass::ratesForDate(now());
    if (&current != &september && reply->returnDateTime.isValid() &&
        &QVUSPSRateClass::ratesForDate(reply->returnDateTime) == &september)
        d.setBool(true, QVUseSep14RatesDefaultsKey);

    // The sender address is rebuilt only when the physical address text changes. Without address
    // correction, or when it gives nothing, an empty address carrying only the reply's name is
    // stored.
    if (reply->physicalAddress != m_lastPhysicalAddress) {
        m_lastPhysicalAddress = reply->physicalAddress;
        std::optional<QVAddress> standardized;
        if (m_env.addressCorrection)
            standardized = m_env.addressCorrection->standardizedAddressWithString(reply->physicalAddress, true);
        QVAddress sender = standardized.value_or(QVAddress());
        sender.setName(reply->name);
        d.setObject(sender.plist(), kSenderAddressDefault);
    }
    // Redraws come last, so they read the ZIP, defaults and shipment as already updated.
    updatePostageAccountBox();
    updateStatusTextLine();
}

void MasterController::myFlagsChanged(quint32 flags)
{
    // Outside standard printing mode the Option key leaves the print setting untouched.
    if (!m_env.shell->isStandardPrintingMode())
        return;
    const bool down = (flags & QVOptionKeyMask) != 0;
    // Only a change of the Option state counts, so flag events for other modifiers do not toggle
    // the setting again.
    if (down == m_optionKeyDown)
        return;
    m_optionKeyDown = down;
    m_printMenuModifiers = down ? (QVCommandKeyMask | QVOptionKeyMask) : QVCommandKeyMask;
    // The setting is flipped on both press and release, so it is inverted only while the key is
    // held. The print menu shows Option among its modifiers for that time.
    defaults().setBool(!defaults().boolForKey(QVPreviewOnPrintKey), QVPreviewOnPrintKey);
}
