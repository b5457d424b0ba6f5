#pragma once
// The print system's page set-up and print dialogs (Qt Print Support) run on
// a print info. Qt Print Support is needed by nothing else, so the program
// does not link it: the plug-in "tolvane-printdialogs.so" built from this
// library holds these dialogs, and widgets/PrinterDialogsPlugin.h loads it
// when the first of them is asked for.
#include "platform/Dialogs.h"
#include "platform/PrintInfo.h"

#include <optional>

class QPrinter;
class QWidget;

namespace tolvane {

enum class PrinterDialogKind { PageSetup = 0, Print = 1 };

// Runs the dialog, modal to the application and parented to
// printerDialogParent(), on a printer set from the print info. The accessory edits the
// print info the dialog shows: it sees the settings first and has the last
// word on what the dialog chose. Cancelled: nothing.
//
// The print dialog offers the printer only: what is printed, on which paper
// and how often is the caller's.
std::optional<PrintInfo> runPrinterDialog(PrinterDialogKind kind, const PrintInfo &printInfo,
                                          PageSetupAccessory *accessory);

// The window the dialogs open over: the active window. Right after an alert
// closed (the recovery alert's "Print Now…", a sheet's reminder) no window
// is active until the desktop gives the keyboard back; a dialog without a
// parent could then open anywhere, behind the program's windows: it opens
// over the application's modal window, else over its main window.
QWidget *printerDialogParent();

// The print settings of a print info in a printer, and back: paper (its
// name and size in points), orientation, margins and the printer's name;
// every other field of `base` is kept. The paper size answered is the
// portrait size.
void applyPrintInfoToPrinter(const PrintInfo &printInfo, QPrinter &printer);
PrintInfo printInfoFromPrinter(const QPrinter &printer, const PrintInfo &base);

} // namespace tolvane
