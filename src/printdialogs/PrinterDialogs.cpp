/*
 * Carries a print info into a Qt printer and back, and runs Qt's page set-up or print dialog on
 * that printer. runPrinterDialog fills a high-resolution QPrinter through applyPrintInfoToPrinter
 * and shows the dialog that makeDialog builds over printerDialogParent(). When the dialog is
 * accepted, it reads the printer's layout back with printInfoFromPrinter on top of the print info
 * that was shown, so fields the printer does not hold survive. An accessory, when given, sees the
 * print info before the dialog and again after it, and what it answers replaces what the code
 * would give.
 */
#include "printdialogs/PrinterDialogs.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace tolvane {

void applyPrintInfoToPrinter(const PrintInfo &printInfo, QPrinter &printer)
{
    if (!printInfo.printerName.isEmpty())
        printer.setPrinterName(printInfo.printerName);
    // The paper goes to the printer in its portrait size whatever the print info holds: a 792 ×
    // 612 paper becomes 612 × 792, and only the orientation says which way the page lies.
    const QSizeF size = printInfo.paperSize;
    const QSizeF portrait(std::min(size.width(), size.height()), std::max(size.width(), size.height()));
    // A paper whose shorter side is not above 0 falls back to Letter; any other paper becomes a
    // custom size in points carrying the print info's paper name.
    const QPageSize pageSize = portrait.width() > 0 ? QPageSize(portrait, QPageSize::Point, printInfo.paperName)
                                                    : QPageSize(QPageSize::Letter);
    // Margins are in points, and the minimum margins are left empty, so the layout takes the print
    // info's margins as they stand.
    const QPageLayout layout(
        pageSize,
        printInfo.orientation == PrintInfo::Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(printInfo.leftMargin, printInfo.topMargin, printInfo.rightMargin, printInfo.bottomMargin),
        QPageLayout::Point, QMarginsF());
    printer.setPageLayout(layout);
}

PrintInfo printInfoFromPrinter(const QPrinter &printer, const PrintInfo &base)
{
    PrintInfo info = base;
    const QPageLayout layout = printer.pageLayout();
    const QPageSize pageSize = layout.pageSize();
    info.paperSize = pageSize.size(QPageSize::Point);
    if (!pageSize.name().isEmpty())
        info.paperName = pageSize.name();
    info.orientation = layout.orientation() == QPageLayout::Landscape ? PrintInfo::Orientation::Landscape
                                                                      : PrintInfo::Orientation::Portrait;
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    info.leftMargin = margins.left();
    info.topMargin = margins.top();
    info.rightMargin = margins.right();
    info.bottomMargin = margins.bottom();
    if (!printer.printerName().isEmpty())
        info.printerName = printer.printerName();
    return info;
}

QWidget *printerDialogParent()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    // Hidden windows are passed over; the first visible widget in Qt's list of top-level widgets
    // that inherits QMainWindow is taken.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->inherits("QMainWindow"))
            return window;
    }
    return nullptr;
}

namespace {

QDialog *makeDialog(PrinterDialogKind kind, QPrinter *printer)
{
    if (kind == PrinterDialogKind::PageSetup)
        return new QPageSetupDialog(printer, printerDialogParent());
    auto *dialog = new QPrintDialog(printer, printerDialogParent());
    // File output, selection, page range, page size, collation and current page are switched off,
    // so only the printer and its own settings are left to choose.
    dialog->setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog->setOption(QAbstractPrintDialog::PrintShowPageSize, false);
    dialog->setOption(QAbstractPrintDialog::PrintCollateCopies, false);
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog;
}

} // namespace

std::optional<PrintInfo> runPrinterDialog(PrinterDialogKind kind, const PrintInfo &printInfo,
                                          PageSetupAccessory *accessory)
{
    PrintInfo shown = printInfo;
    if (accessory) {
        accessory->setAccessoryPrintInfo(printInfo);
        shown = accessory->accessoryPrintInfo();
    }
    QPrinter printer(QPrinter::HighResolution);
    applyPrintInfoToPrinter(shown, printer);
    // A QPointer, because a dialog with a parent can be deleted while exec() runs; then there is
    // nothing to read back and the answer is nothing.
    QPointer<QDialog> dialog = makeDialog(kind, &printer);
    dialog->setWindowModality(Qt::ApplicationModal);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    delete dialog;
    if (result != QDialog::Accepted)
        return std::nullopt;
    // Read from the printer rather than the dialog, because both dialogs write their choices into
    // the printer they were given; fields the printer does not carry come from the print info that
    // was shown.
    PrintInfo chosen = printInfoFromPrinter(printer, shown);
    if (accessory) {
        accessory->setAccessoryPrintInfo(chosen);
        chosen = accessory->accessoryPrintInfo();
    }
    return chosen;
}

} // namespace tolvane
