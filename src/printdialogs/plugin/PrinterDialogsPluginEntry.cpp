// The entry point of the print-dialogs plug-in (widgets/PrinterDialogsPlugin.h).
#include "printdialogs/PrinterDialogs.h"
#include "widgets/PrinterDialogsPlugin.h"

#include <QtGlobal>

#include <string_view>

// The loader finds this function under the name in kPrinterDialogsPluginEntry, so the build fails
// if that name and this function's name differ.
static_assert(std::string_view(kPrinterDialogsPluginEntry) == "tolvaneRunPrinterDialog");

extern "C" Q_DECL_EXPORT bool tolvaneRunPrinterDialog(bool print, const PrintInfo *printInfo,
                                                      PageSetupAccessory *accessory, PrintInfo *chosen)
{
    const std::optional<PrintInfo> answer = tolvane::runPrinterDialog(
        print ? tolvane::PrinterDialogKind::Print : tolvane::PrinterDialogKind::PageSetup, *printInfo, accessory);
    // `chosen` is written only when the dialog was accepted, so on cancel the caller's value stays
    // as it was.
    if (answer)
        *chosen = *answer;
    return answer.has_value();
}
