// The set-up window's sheets: the print and page-layout sheets of the
// plain-paper purposes, the label-printer tools and the Zebra tools.
#include "printing/setup/QVPageLayoutMarginFields.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "services/QVServicesDefaultsKeys.h"

#include "platform/CupsLibrary.h"
#include "platform/Dialogs.h"
#include "platform/SerialWriter.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "printing/layouts/QVPrintPanelMarginViewController.h"
#include "printing/thermal/KIVONewTagwright.h"
#include "printing/thermal/QVZebraPrinter.h"
#include "printing/thermal/Zebra2844.h"

#include <QFile>

namespace {

// The serial connection's tab of the Zebra tools.
const QString kSerialTab = QStringLiteral("1");

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// The roll menu's titles.
const QString kLeftRoll = QStringLiteral("Left Roll");
const QString kRightRoll = QStringLiteral("Right Roll");
const QString kMainRoll = QStringLiteral("Main Roll");

// The stock numbers the tools sheet's title names, in tag order.
const QStringList kStockNumbers = {QStringLiteral("51207"), QStringLiteral("51204"), QStringLiteral("51203"),
                                   QStringLiteral("72019"), QStringLiteral("8836105")};

// ASCII with lossy conversion: an accented letter loses its accent, any
// other character outside ASCII becomes "?".
QByteArray lossyAscii(const QString &text)
{
    // Characters below 0x80 are copied as they are. Others are decomposed with NFKD and keep their
    // first character only if it is printable ASCII. Example: "é" decomposes to "e" plus a
    // combining accent and becomes "e", while "日" has no ASCII base and becomes "?".
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            bytes.append(char(ch.unicode()));
            continue;
        }
        const QString decomposed = QString(ch).normalized(QString::NormalizationForm_KD);
        const QChar base = decomposed.isEmpty() ? QChar() : decomposed.at(0);
        bytes.append(!base.isNull() && base.unicode() < 0x80 && base.isPrint() ? char(base.unicode()) : '?');
    }
    return bytes;
}

} // namespace

// ---- Plain-paper purposes ----------------------------------------------------

void QVPrinterSetupController::runPrintSetup(const QString &purpose)
{
    // The placement option is offered only for the plain-paper and FCMI purposes, and the third
    // flag is true only for FCMI. A cancelled panel stores nothing; either way the window is
    // brought back afterwards.
    const bool placement = purpose == QVPlainPaperPrintInfoKey || purpose == QVFCMIPrintInfoKey;
    const std::optional<PrintInfo> chosen = tolvane::QVPrintPanelMarginViewController::runPageSetup(
        plainPaperPrintInfoForKey(purpose), placement, purpose == QVFCMIPrintInfoKey);
    if (chosen)
        setPlainPaperPrintInfo(*chosen, purpose);
    emit windowShouldShow();
}

void QVPrinterSetupController::runPageLayout(const QString &purpose)
{
    // The margin fields are seeded from the purpose's stored print info and act as the page-setup
    // accessory. Their margins are written into the returned print info before it is stored, so a
    // cancelled panel leaves the stored info unchanged.
    QVPageLayoutMarginFields fields;
    fields.setAccessoryPrintInfo(plainPaperPrintInfoForKey(purpose));
    if (const std::optional<PrintInfo> chosen = ::runPageSetup(fields.accessoryPrintInfo(), &fields)) {
        PrintInfo info = *chosen;
        fields.applyMargins(info);
        setPlainPaperPrintInfo(info, purpose);
    }
    emit windowShouldShow();
}

void QVPrinterSetupController::showPrinterOptions()
{
    // Chooses by the stored printer type; a type matching none of the three opens nothing.
    const QString type = defaults().stringForKey(QVPrinterTypeKey);
    if (type == QVPlainPaperPrinter)
        runPrintSetup(QVPlainPaperPrintInfoKey);
    else if (type == QVKIVOTagwrightPrinter)
        showKivoTools();
    else if (type == QVZebra2844Printer)
        showZebraTools();
}

// ---- Label-printer tools -------------------------------------------------------

QString QVPrinterSetupController::kivoToolsTitleTemplate()
{
    return QStringLiteral("Label Printer Settings for Stock %1");
}

void QVPrinterSetupController::showKivoTools()
{
    QVKivoToolsSheet &sheet = m_controls.kivoTools;
    sheet.labelType = defaults().stringForKey(QVPrinterLabelKey);
    // A label type with no tag gives a negative tag and an empty stock number in the title.
    const int tag = kivoTagForLabelType(sheet.labelType);
    sheet.title = kivoToolsTitleTemplate().arg(tag >= 0 ? kStockNumbers.at(tag) : QString());
    sheet.queues = KIVONewTagwright::printerList();
    // The stored queue; none stored: the first listed (or an empty name) is
    // stored and selected.
    sheet.selectedQueue =
        printerNameForPrinterType(QVKIVOTagwrightPrinter, sheet.labelType, QString()).value_or(QString());
    // The roll menu depends on the selected queue, so it is rebuilt only after selectedQueue has
    // been set.
    rebuildRollItems();
    sheet.densityItems.clear();
    for (int density = 0; density <= 3; ++density)
        sheet.densityItems.append({KIVONewTagwright::densityName(density), density});
    // The stored density; 2 when none is stored or it is none of the menu's.
    const QVariant stored = kivoSetting(sheet.labelType, QStringLiteral("density"));
    const int density = stored.isValid() ? stored.toInt() : 2;
    // Example: a stored density of 7, or a non-number that toInt reads as 0 ... no: a missing
    // value, falls back to 2, while a stored 0 to 3 is kept.
    sheet.selectedDensityTag = density >= 0 && density <= 3 ? density : 2;
    sheet.open = true;
    emit controlsChanged();
}

// A dual-roll queue gets Left and Right rolls; the stored tray selects Right unless it is empty,
// "0" or the left tray value. Any other queue gets one disabled "Main Roll" item, which the window
// uses to disable the roll popup.
void QVPrinterSetupController::rebuildRollItems()
{
    QVKivoToolsSheet &sheet = m_controls.kivoTools;
    sheet.rollItems.clear();
    sheet.selectedRollIndex = 0;
    if (KIVONewTagwright::isDualSwift(sheet.selectedQueue)) {
        sheet.rollItems = {{kLeftRoll, 0}, {kRightRoll, 1}};
        const QString tray = kivoSetting(sheet.labelType, QStringLiteral("tray")).toString();
        if (!tray.isEmpty() && tray != QLatin1String("0"))
            sheet.selectedRollIndex = tray == KIVOPaperTrayLeft ? 0 : 1;
    } else {
        sheet.rollItems = {{kMainRoll, 0, false}};
    }
}

void QVPrinterSetupController::kivoToolsChooseQueue(const QString &queue)
{
    // Changing the queue can change between one and two rolls, so the roll menu and its selection
    // are rebuilt from the stored tray.
    m_controls.kivoTools.selectedQueue = queue;
    rebuildRollItems();
    emit controlsChanged();
}

void QVPrinterSetupController::kivoToolsChooseRoll(int index)
{
    QVKivoToolsSheet &sheet = m_controls.kivoTools;
    // Out-of-range rows and disabled rolls are ignored; nothing is emitted here.
    if (index >= 0 && index < sheet.rollItems.size() && sheet.rollItems.at(index).enabled)
        sheet.selectedRollIndex = index;
}

void QVPrinterSetupController::kivoToolsChooseDensity(int tag)
{
    // A tag is accepted only if some density item carries it, which keeps the selection within 0
    // to 3.
    for (const QVSetupMenuItem &item : m_controls.kivoTools.densityItems) {
        if (item.tag == tag)
            m_controls.kivoTools.selectedDensityTag = tag;
    }
}

// Merges printer, tray and density into the map stored for this label type inside the map under
// QVKivoSettingsKey, keeping other label types' entries. A single-roll queue stores tray "0"; for
// a dual-roll queue a roll title starting with "Left" stores the left tray and anything else the
// right. With an empty label type nothing is stored, yet the sheet still closes.
void QVPrinterSetupController::kivoToolsOK()
{
    QVKivoToolsSheet &sheet = m_controls.kivoTools;
    QVariantMap settings = kivoSettings();
    QVariantMap stock = settings.value(sheet.labelType).toMap();
    stock.insert(QStringLiteral("printer"), sheet.selectedQueue);
    QString tray = QStringLiteral("0");
    if (KIVONewTagwright::isDualSwift(sheet.selectedQueue)) {
        const QString roll = sheet.rollItems.value(sheet.selectedRollIndex).title;
        tray = roll.startsWith(QLatin1String("Left")) ? KIVOPaperTrayLeft : KIVOPaperTrayRight;
    }
    stock.insert(QStringLiteral("tray"), tray);
    stock.insert(QStringLiteral("density"), qint64(sheet.selectedDensityTag));
    if (!sheet.labelType.isEmpty()) {
        settings.insert(sheet.labelType, stock);
        defaults().setObject(settings, QVKivoSettingsKey);
    }
    sheet.open = false;
    refreshControls();
    emit windowShouldShow();
}

// ---- Zebra tools -----------------------------------------------------------------

void QVPrinterSetupController::showZebraTools()
{
    refreshZebraControls();
    // Serial rows were already built by refreshZebraControls; the print-queue list is fetched only
    // when that tab is the one shown.
    if (m_controls.zebraConnectionTab != kSerialTab)
        refreshZebraList();
    m_controls.zebraToolsSheetOpen = true;
    emit controlsChanged();
}

void QVPrinterSetupController::refreshZebraControls()
{
    QVPrinterSetupControls &c = m_controls;
    // The stored bool chooses the tab: "1" for the serial port, "2" for the print queue, matching
    // the window's one-based tab identifiers.
    if (defaults().boolForKey(QVZebraUseSerialKey)) {
        c.zebraConnectionTab = kSerialTab;
        rebuildSerialRows();
        selectStoredSerialPort();
    } else {
        c.zebraConnectionTab = QStringLiteral("2");
    }
    c.advancedZebraPath = defaults().boolForKey(QVAdvancedZebraPathKey);
    c.zebraDarkness = defaults().stringForKey(QVZebraDarknessKey);
    c.zebraSpeed = defaults().stringForKey(QVZebraSpeedKey);
    const QString orientation = defaults().stringForKey(QVZebraOrientationDefaultsKey);
    // "B" maps to tag 0 and "T" to tag 1; any other stored text leaves the previous tag unchanged.
    if (orientation == QLatin1String("B"))
        c.zebraOrientationTag = 0;
    else if (orientation == QLatin1String("T"))
        c.zebraOrientationTag = 1;
}

void QVPrinterSetupController::writeToZebra(const QByteArray &data) { Zebra2844::writeData(data); }

// The typed command is converted to ASCII as lossyAscii does and ended with a newline.
void QVPrinterSetupController::sendZebraCommand() { writeToZebra(lossyAscii(m_controls.zebraCommand) + '\n'); }

// Sends the same two bytes that testPort writes to the serial port.
void QVPrinterSetupController::printZebraConfiguration() { writeToZebra(QByteArrayLiteral("U\n")); }

// A cancelled panel does nothing and a file that cannot be opened shows Qt's error text; otherwise
// the file's bytes go to the printer unconverted.
void QVPrinterSetupController::downloadFileToZebraPrinter()
{
    const std::optional<QString> path = runOpenPanel({QStringLiteral("Download File to Zebra Printer"), {}});
    if (!path)
        return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        showAlert(QStringLiteral("The file could not be read."), file.errorString());
        return;
    }
    writeToZebra(file.readAll());
}

// Stored as text with no range check here; the window's spin boxes keep darkness within 0 to 15
// and speed within 1 to 6.
void QVPrinterSetupController::setZebraDarkness(const QString &text)
{
    m_controls.zebraDarkness = text;
    defaults().setString(text, QVZebraDarknessKey);
}

void QVPrinterSetupController::setZebraSpeed(const QString &text)
{
    m_controls.zebraSpeed = text;
    defaults().setString(text, QVZebraSpeedKey);
}

// The inverse of the mapping in refreshZebraControls: 0 stores "B", 1 stores "T", and other tags
// are ignored.
void QVPrinterSetupController::setZebraOrientation(int tag)
{
    if (tag != 0 && tag != 1)
        return;
    m_controls.zebraOrientationTag = tag;
    defaults().setString(tag == 1 ? QStringLiteral("T") : QStringLiteral("B"), QVZebraOrientationDefaultsKey);
}

// Switching tabs also stores the connection mode. The serial tab rebuilds the port rows; the queue
// tab refetches the printer list, which emits controlsChanged itself before the emit here.
void QVPrinterSetupController::selectZebraConnectionTab(const QString &tab)
{
    m_controls.zebraConnectionTab = tab;
    if (tab == kSerialTab) {
        defaults().setBool(true, QVZebraUseSerialKey);
        rebuildSerialRows();
        selectStoredSerialPort();
    } else {
        defaults().setBool(false, QVZebraUseSerialKey);
        refreshZebraList();
    }
    emit controlsChanged();
}

// zebraQueues holds the printers' names in the same order as zebraPrinters. The stored printer ID
// is kept if any printer has it, otherwise the first printer's ID is stored and selected. Example:
// printers with IDs a and b and a stored c selects and stores a. With no printers the name is
// cleared but the stored ID is kept.
void QVPrinterSetupController::refreshZebraList()
{
    QVPrinterSetupControls &c = m_controls;
    c.zebraPrinters = QVZebraPrinter::allPrinters();
    c.zebraQueues.clear();
    for (const QVariantMap &queue : std::as_const(c.zebraPrinters))
        c.zebraQueues << queue.value(QVZebraPrinterNameKey).toString();
    if (c.zebraPrinters.isEmpty()) {
        c.zebraPrinterName.clear();
    } else {
        const QString stored = defaults().stringForKey(QVAdvancedZebraPathPrinterIDKey);
        bool found = false;
        for (const QVariantMap &queue : std::as_const(c.zebraPrinters))
            found = found || queue.value(QVZebraPrinterIDKey).toString() == stored;
        if (found)
            c.zebraPrinterName = stored;
        else
            setZebraPrinterName(c.zebraPrinters.first().value(QVZebraPrinterIDKey).toString());
    }
    emit controlsChanged();
}

void QVPrinterSetupController::setZebraPrinterName(const QString &printerID)
{
    m_controls.zebraPrinterName = printerID;
    defaults().setString(printerID, QVAdvancedZebraPathPrinterIDKey);
}

void QVPrinterSetupController::setAdvancedZebraPath(bool on)
{
    m_controls.advancedZebraPath = on;
    defaults().setBool(on, QVAdvancedZebraPathKey);
}

QUrl QVPrinterSetupController::printerSettingsUrl()
{
    // The printing system's own administration pages, on this machine (at
    // the standard port when libcups can't be loaded).
    const CupsLibrary &cups = cupsLibrary();
    const int port = cups.usable() ? cups.ippPort() : IPP_PORT;
    return QUrl(QStringLiteral("http://localhost:%1/admin/?op=add-printer").arg(port));
}

void QVPrinterSetupController::launchPrinterAdd() { openUrl(printerSettingsUrl()); }

// serialPorts holds each row's path in row order; the stored path's position becomes the selected
// row, or -1 when no port has it.
void QVPrinterSetupController::rebuildSerialRows()
{
    QVPrinterSetupControls &c = m_controls;
    c.serialPortRows = serialPortList()->ports();
    c.serialPorts.clear();
    for (const QVPrintingSerialPort &port : std::as_const(c.serialPortRows))
        c.serialPorts << port.bsdPath;
    const QString stored = defaults().stringForKey(QVZebraSerialPathKey);
    c.selectedSerialRow = int(c.serialPorts.indexOf(stored));
}

void QVPrinterSetupController::selectStoredSerialPort()
{
    QVPrinterSetupControls &c = m_controls;
    c.selectedSerialRow = int(c.serialPorts.indexOf(defaults().stringForKey(QVZebraSerialPathKey)));
    if (c.selectedSerialRow >= 0)
        return;
    // No port has the stored path: a USB adapter is the likely one, the
    // last such port wins.
    for (int row = 0; row < c.serialPortRows.size(); ++row) {
        if (c.serialPortRows.at(row).name.startsWith(QLatin1String("US")))
            chooseSerialPort(row);
    }
}

void QVPrinterSetupController::refreshPortList()
{
    // The port list is rescanned before the rows are rebuilt, then the stored or fallback port is
    // selected again.
    serialPortList()->rescan();
    rebuildSerialRows();
    selectStoredSerialPort();
    emit controlsChanged();
}

void QVPrinterSetupController::chooseSerialPort(int row)
{
    QVPrinterSetupControls &c = m_controls;
    if (row < 0 || row >= c.serialPortRows.size())
        return;
    c.selectedSerialRow = row;
    const QString path = c.serialPortRows.at(row).bsdPath;
    // The path is written only when it differs from the stored one.
    if (defaults().stringForKey(QVZebraSerialPathKey) != path)
        defaults().setString(path, QVZebraSerialPathKey);
}

void QVPrinterSetupController::testPort()
{
    const QVPrinterSetupControls &c = m_controls;
    // With no selected row (-1) or a row outside the list nothing is sent.
    if (c.selectedSerialRow < 0 || c.selectedSerialRow >= c.serialPortRows.size())
        return;
    // A port that can't be opened or written fails silently.
    writeToSerialDevice(c.serialPortRows.at(c.selectedSerialRow).bsdPath, QByteArrayLiteral("U\n"));
}
