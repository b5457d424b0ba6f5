#pragma once
// The page set-up and print dialogs from the print-dialogs plug-in, loaded
// when the first of them is asked for.
//
// The dialogs are Qt Print Support's, a library nothing else in the program
// needs; they are built as a plug-in, "tolvane-printdialogs.so", which the
// program does not link, so that a start does not load it. Its entry point
// kPrinterDialogsPluginEntry is a function
//     bool (bool print, const PrintInfo *printInfo,
//           PageSetupAccessory *accessory, PrintInfo *chosen)
// that runs the print dialog (print) or the page set-up dialog on the print
// info and answers whether the user accepted it, the settings chosen then in
// *chosen.
//
// The plug-in is looked for as the web-view plug-in is (platform/Plugins.h),
// in the folder "../lib/tolvane" beside the program's folder, in the
// program's own folder and in the folder where this build puts it.
#include "platform/Dialogs.h"
#include "platform/PrintInfo.h"

#include <QString>

#include <optional>

inline constexpr char kPrinterDialogsPluginEntry[] = "tolvaneRunPrinterDialog";

// The file name of the plug-in.
QString printerDialogsPluginFileName();

// The dialog through the plug-in (loaded on the first call, never unloaded).
// Nothing when the user cancelled it, and nothing with the reason in *error
// when the plug-in cannot be found or loaded.
std::optional<PrintInfo> runPrinterDialogFromPlugin(bool print, const PrintInfo &printInfo,
                                                    PageSetupAccessory *accessory, QString *error);
