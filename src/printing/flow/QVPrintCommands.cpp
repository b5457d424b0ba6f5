// The print commands, the PDF outputs and batch printing.
#include "printing/flow/QVPrintCommands.h"

#include "platform/AutomationServices.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintOperation.h"
#include "printing/flow/QVEmailManager.h"
#include "printing/flow/QVPrintFlow.h"
#include "printing/flow/QVPrintFlowClients.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/flow/QVStampWindowPrinting.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// Asks a two-button question. Only "Prepare Label" (answer 1) returns true; Cancel and Escape both
// give 0 through cancelAnswer.
bool askPrepareLabel(const QString &messageText, const QString &informativeText)
{
    Alert alert = alertWithText(messageText, informativeText);
    alert.buttons = {{QStringLiteral("Prepare Label"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    return runAlert(alert) == 1;
}

QVariantMap saveJobTo(const QString &path)
{
    // These print-info properties turn the print operation's job into a save to the given path.
    // runPDFLabelWithOutputOption sets them on the flow for one print only.
    return {{QVPrintInfoJobDispositionKey, QVPrintInfoJobSave}, {QVPrintInfoSavePathKey, path}};
}

// A file of the outgoing folder (the temporary folder when there is none)
// named after the shipment that no file has yet.
QString outgoingPDFPath(const QString &proposedName)
{
    QString folder = outgoingPDFFolder();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QDir dir(folder);
    const QString base = safePDFBaseName(proposedName);
    QString path = dir.filePath(base + QStringLiteral(".pdf"));
    // Numbering starts at 2. If "Order.pdf" exists, the next tries are "Order 2.pdf", then "Order
    // 3.pdf", and so on until a free name is found.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 %2.pdf").arg(base).arg(n));
    return path;
}

// The batch's three settings that must not change the pieces it prints.
const QStringList &batchSwitchedOffDefaults()
{
    // A function-local static, built on the first call. The batch remembers and restores these
    // settings by index, so both loops depend on this one fixed order.
    static const QStringList keys{QVUseServiceStandardsKey, QVClearDimensionsAfterPrintKey,
                                  QVClearCustomsAfterPrintKey};
    return keys;
}

// The remembered weight back in the window's shipment (none stays none).
void restoreWeight(QVMainWindowHost &window, const QVariant &weight)
{
    // An invalid QVariant means the shipment had no weight, so the key is removed rather than set
    // to an empty value.
    if (weight.isValid())
        window.setCurrentShipmentProperty(weight, QVShipmentWeightNumberKey);
    else
        window.removeCurrentShipmentPropertyForKey(QVShipmentWeightNumberKey);
}

} // namespace

// ---- The commands ----------------------------------------------------------------

void QVPrintCommands::printTheLabel()
{
    // Nothing happens without a main window. Stamp mode hands over to the stamp sheet and skips
    // the preflight, the date questions and the preview.
    const auto window = mainWindowHost();
    if (!window)
        return;
    if (window->inStampPrintingMode()) {
        if (const auto stamps = stampWindowPrinting())
            stamps->printSheet();
        return;
    }
    // Editing is ended before anything below reads the shipment.
    window->endEditing();
    const bool preview = defaults().boolForKey(QVPreviewOnPrintKey);
    if (window->optionKeyDown()) {
        // The window inverted the stored preference when Option went down:
        // this print uses the inverted value, the preference is put back.
        window->setOptionKeyDown(false);
        // Example: the stored preference is off, and Option turned it on, so preview is read as
        // true here. This print shows the preview, and false is written back.
        defaults().setBool(!preview, QVPreviewOnPrintKey);
    }
    printTheLabelWithPreview(preview);
}

bool QVPrintCommands::preflightResumedBy(std::function<void()> resume)
{
    // The resume callback is held by the flow only while the preflight runs and is cleared right
    // after, so a later, unrelated preflight cannot rerun this command.
    m_flow.setPrintToResume(std::move(resume));
    const bool go = m_flow.preflightCurrentShipment();
    m_flow.setPrintToResume({});
    return go;
}

void QVPrintCommands::printTheLabelWithPreview(bool preview)
{
    const auto window = mainWindowHost();
    if (!window)
        return;
    // A failed preflight returns quietly. The lambda captures preview, so a resumed print makes
    // the same choice with or without the panel.
    if (!preflightResumedBy([this, preview] { printTheLabelWithPreview(preview); }))
        return;
    const auto shipment = window->currentShipment();
    // With no shipment, the date questions are skipped rather than stopping the print.
    if (shipment && !shipDateWarningsAllowPrint(shipment->shipCalendarDate())) {
        // The shipment may change before the next try: it is checked again.
        m_flow.setCurrentShipmentIsGo(false);
        return;
    }
    // Batch mode is checked before preview, so a batch never opens the preview panel.
    if (window->inBatchMode()) {
        runBatchSheet();
        return;
    }
    if (preview) {
        window->updatePrinterSummaryText();
        // The panel opens only when a preview layout could be built; otherwise Print does nothing
        // further here.
        if (preparePreviewLabelController())
            runLabelPreviewSheetWithImage(labelPreviewImage());
        return;
    }
    printLiveLabelNoPreview();
}

// Outside stamp mode, or with no window, this goes straight to the panel's test print. That path
// reads the panel's stored output and runs no preflight.
void QVPrintCommands::testPrint()
{
    const auto window = mainWindowHost();
    if (window && window->inStampPrintingMode()) {
        if (const auto stamps = stampWindowPrinting())
            stamps->testPrint();
        return;
    }
    testPrintPreviewSheet();
}

void QVPrintCommands::printSelected()
{
    const auto window = mainWindowHost();
    // Ignored unless the window is in stamp mode.
    if (!window || !window->inStampPrintingMode())
        return;
    if (const auto stamps = stampWindowPrinting())
        stamps->printSelected();
}

// A plain print: no PDF disposition and not a test.
void QVPrintCommands::printLiveLabelNoPreview() { runPDFLabelWithOutputOption(QVPreviewOutputPrint, false); }

bool QVPrintCommands::shipDateWarningsAllowPrint(const QDateTime &shipDate)
{
    // Only the calendar date counts; the time of day plays no part.
    const QDate day = shipDate.date();
    // Each question appears only when its own default is on. A Sunday that is also a listed
    // holiday can be asked about twice.
    if (defaults().boolForKey(QVSundayWarningKey) && day.dayOfWeek() == Qt::Sunday &&
        !askPrepareLabel(QStringLiteral("Your shipment is scheduled for Sunday."),
                         QStringLiteral("You have set Tolvane to date your shipment for a Sunday. Is this correct?")))
        return false;
    if (defaults().boolForKey(QVSaturdayWarningKey) && day.dayOfWeek() == Qt::Saturday &&
        !askPrepareLabel(QStringLiteral("Your shipment is scheduled for Saturday."),
                         QStringLiteral("You have set Tolvane to date your shipment for a Saturday. Is this correct?")))
        return false;
    if (defaults().boolForKey(QVHolidayWarningKey)) {
        // The holidays map a name to a "yyyy-MM-dd" string. The first one that matches the day
        // decides through its own question, and its name fills the text. A value that fails to
        // parse gives an invalid QDate, which never equals a valid day.
        const QVariantMap holidays = printFlowClients()->allHolidays();
        for (auto it = holidays.cbegin(); it != holidays.cend(); ++it) {
            if (QDate::fromString(it.value().toString(), QStringLiteral("yyyy-MM-dd")) != day)
                continue;
            return askPrepareLabel(
                QStringLiteral("Your shipment is scheduled for a USPS holiday."),
                QStringLiteral("You have set Tolvane to date your shipment for %1. Is this correct?").arg(it.key()));
        }
    }
    return true;
}

// ---- The outputs -------------------------------------------------------------------

bool QVPrintCommands::runPDFLabelWithOutputOption(int output, bool test)
{
    // Cleared first, so properties left by an earlier call cannot turn this print into a save.
    m_flow.setPendingPrintInfoPropertiesForPDF({});
    const auto window = mainWindowHost();
    const std::shared_ptr<QVShipment> shipment = window ? window->currentShipment() : nullptr;
    const QString proposed = shipment ? shipment->stringForProposedFilename() : QString();
    QString path;
    switch (output) {
    // A plain print has no path, so no save disposition is set.
    case QVPreviewOutputPrint:
        break;
    case QVPreviewOutputOpen:
    case QVPreviewOutputEmail:
        // Another program reads the file after the hand-off: it stays until
        // a later start clears the folder.
        path = outgoingPDFPath(proposed);
        break;
    case QVPreviewOutputSave: {
        SavePanel panel;
        panel.title = QStringLiteral("Save as PDF");
        panel.suggestedFileName = safePDFBaseName(proposed) + QStringLiteral(".pdf");
        panel.allowedExtensions = {QStringLiteral("pdf")};
        const std::optional<QString> chosen = runSavePanel(panel);
        // A cancelled panel or an empty choice returns false before anything is printed.
        if (!chosen || chosen->isEmpty())
            return false;
        path = *chosen;
        break;
    }
    // An unknown output prints nothing.
    default:
        return false;
    }
    if (!path.isEmpty())
        m_flow.setPendingPrintInfoPropertiesForPDF(saveJobTo(path));
    // The save disposition lasts for exactly this one print. It is cleared afterwards whether the
    // print succeeded or not.
    const bool printed = m_flow.printLabelAsATest(test);
    m_flow.setPendingPrintInfoPropertiesForPDF({});
    // The Open and Email hand-offs run only after a successful print with no error recorded on the
    // shipment.
    if (!printed || m_flow.lastShipmentErrored())
        return printed;
    // When the PDF cannot be opened, the alert says where it was saved. The result stays true
    // because the label did print.
    if (output == QVPreviewOutputOpen && !openUrl(QUrl::fromLocalFile(path)))
        runAlert(alertWithText(QStringLiteral("The PDF could not be opened."),
                               QStringLiteral("The label was saved as %1.").arg(path)));
    if (output == QVPreviewOutputEmail)
        QVEmailManager::mailMessageWithSubject(QString(), QString(), QString(), QString(), path, false);
    return printed;
}

void QVPrintCommands::runPDFLabel(int output)
{
    // Same resume pattern as Print. The captured output means a resumed run produces the same
    // output.
    if (!preflightResumedBy([this, output] { runPDFLabel(output); }))
        return;
    runPDFLabelWithOutputOption(output, false);
}

void QVPrintCommands::printLiveLabelPreviewSheet()
{
    // The output is taken from the panel first, then the sheet is closed, and only then does the
    // print run.
    const int output = m_panel.outputOption();
    labelPreviewSheetDidEnd();
    runPDFLabelWithOutputOption(output, false);
}

void QVPrintCommands::testPrintPreviewSheet()
{
    m_flow.setPendingPrintInfoPropertiesForPDF({});
    const int output = m_panel.outputOption();
    labelPreviewSheetDidEnd();
    // Same as the Print button, but as a test.
    runPDFLabelWithOutputOption(output, true);
}

// ---- Batch printing ------------------------------------------------------------------

void QVPrintCommands::runBatchSheet()
{
    const auto window = mainWindowHost();
    if (!window)
        return;
    // The count is the number of batch addresses at the moment of asking.
    Alert alert = alertWithText(
        QStringLiteral("Batch Print"),
        QStringLiteral("You have selected to print %1 addresses of the same mail class and characteristics. Any "
                       "unverifiable addresses will be not be printed and will be presented at the end of the "
                       "batch.\n\nOnce started, Print Batch can not be cancelled.")
            .arg(window->batchAddresses().size()));
    // Three answers: 1 prints, -1 test-prints, and 0 (also Escape) cancels. The answer goes
    // straight to batchSheetDidEnd.
    alert.buttons = {
        {QStringLiteral("Print Batch"), 1}, {QStringLiteral("Cancel"), 0}, {QStringLiteral("Test Print Batch"), -1}};
    alert.cancelAnswer = 0;
    batchSheetDidEnd(runAlert(alert));
}

void QVPrintCommands::batchSheetDidEnd(int code)
{
    const auto window = mainWindowHost();
    // Only 0 cancels. Any other code runs the batch, and -1 makes every piece a test.
    if (code == 0 || !window)
        return;
    const auto host = printFlowHost();
    const auto automation = automationServices();
    m_flow.showProgress(QStringLiteral("Preparing Batch Print"));
    // The addresses are copied before the window leaves batch mode, and the loop then builds a new
    // package from each copy.
    const QList<QVAddress> addresses = window->batchAddresses();
    window->leaveBatchPrint();
    QList<bool> remembered;
    // Each setting's current value is remembered in the list's order, then the setting is switched
    // off for the whole run.
    for (const QString &key : batchSwitchedOffDefaults()) {
        remembered << defaults().boolForKey(key);
        defaults().setBool(false, key);
    }
    // The weight is read once. It is put back into each usable piece after its address is set up,
    // and once more at the end.
    const QVariant weight = window->currentShipmentPropertyForKey(QVShipmentWeightNumberKey);
    // The host's own automation mode is saved so that each temporary switch below can put it back.
    const bool wasAutomation = host->isAutomation();

    // Cleared per batch: lastBatchFailures covers only the latest batch.
    m_batchFailures.clear();
    int failures = 0;
    qsizetype done = 0;
    for (const QVAddress &address : addresses) {
        // A stop asked for meanwhile (a signal, a quit) ends the batch
        // before its next piece is bought; the console says which were not.
        if (programExitRequested()) {
            const QString reason = QStringLiteral("Not printed: Tolvane was asked to quit before its turn came. "
                                                  "Nothing was bought for it.");
            QStringList rest;
            // Every address from index done onwards was never started. With 10 addresses and done
            // at 4, entries 4 to 9 (six addresses) join the list, each followed by the reason.
            for (qsizetype index = done; index < addresses.size(); ++index) {
                const QString lines = addresses.at(index).formattedAddress();
                m_batchFailures << lines << reason;
                rest << lines.simplified();
            }
            qWarning().noquote() << QStringLiteral("The batch print stopped after %1 of its %2 addresses: Tolvane "
                                                   "was asked to quit. Not printed, and nothing was bought for "
                                                   "them: %3.")
                                        .arg(QString::number(done), QString::number(addresses.size()),
                                             rest.join(QStringLiteral("; ")));
            break;
        }
        // Counts the addresses started; the stop branch above uses it to find the ones never
        // touched.
        ++done;
        // The error flag is cleared so that each piece's outcome is read only from its own print.
        m_flow.setLastShipmentErrored(false);
        // Each address is a piece of its own: checked in full.
        m_flow.setCurrentShipmentIsGo(false);
        automation->setFailureReason(QString());
        // Automation is on while the address is built and standardized, so errors become failure
        // reasons rather than alerts. The previous mode is restored right after.
        host->setAutomation(true);
        window->newPackageWithAddressString(address.formattedAddress(), address.email(), address.phone(),
                                            address.associatedDescription().value_or(QString()),
                                            address.associatedReferenceID().value_or(QString()), false);
        bool usable = window->standardizeTextBoxAddress(false);
        host->setAutomation(wasAutomation);
        const auto shipment = window->currentShipment();
        // Evaluation short-circuits: the preflight runs only when standardization succeeded and a
        // shippable shipment exists.
        usable = usable && shipment && shipment->shippable() && m_flow.preflightCurrentAddress();
        window->displayWindow();
        bool failed = !usable;
        if (usable) {
            restoreWeight(*window, weight);
            // code -1 turns every piece into a test print.
            m_flow.printLabelAsATest(code == -1);
            // Failure is read from the flow's error flag, not from the result of
            // printLabelAsATest.
            failed = m_flow.lastShipmentErrored();
        }
        if (failed) {
            ++failures;
            // Each failure adds its address and then its reason only when one was set, so the
            // list's entries do not always come in pairs.
            m_batchFailures << address.formattedAddress();
            const QString reason = automation->failureReason();
            if (!reason.isEmpty())
                m_batchFailures << reason;
        }
    }

    host->hideProgressPanel();
    // The address-book row is reselected in automation mode, then the earlier mode is restored.
    host->setAutomation(true);
    window->reselectLastAddressBookRow();
    host->setAutomation(wasAutomation);
    // Restored by index, matching the order in which the values were remembered.
    for (int i = 0; i < batchSwitchedOffDefaults().size(); ++i)
        defaults().setBool(remembered.at(i), batchSwitchedOffDefaults().at(i));
    restoreWeight(*window, weight);

    // A batch with no failures ends without a message.
    if (failures == 0)
        return;
    Alert alert = alertWithText(QStringLiteral("%1 of your batch could not be printed.").arg(failures),
                                QStringLiteral("This is usually because the addresses could not verify."));
    alert.buttons = {{QStringLiteral("OK"), 0}, {QStringLiteral("View Addresses"), 1}};
    alert.cancelAnswer = 0;
    if (runAlert(alert) != 1)
        return;
    // The list is written only when the user asks to view it.
    const QString path = writeBadAddresses(m_batchFailures);
    if (path.isEmpty()) {
        runAlert(alertWithText(QStringLiteral("The addresses could not be written."),
                               QStringLiteral("The list of the batch's failed addresses could not be saved in the "
                                              "application-support folder.")));
        return;
    }
    openUrl(QUrl::fromLocalFile(path));
}

QString QVPrintCommands::writeBadAddresses(const QStringList &failures)
{
    const QString folder = applicationSupportDirectory();
    // An empty folder path, or one that cannot be created, returns an empty path.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(QVBadAddressesFileName);
    QByteArray text;
    // Each entry is followed by a blank line, so addresses and reasons read as separate
    // paragraphs.
    for (const QString &entry : failures)
        text += (entry + QStringLiteral("\n\n")).toUtf8();
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed or short write leaves any earlier
    // list in place and returns an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return {};
    return path;
}

} // namespace tolvane
