/*
 * Loads the print-dialogs plug-in's entry point when first needed and runs it, turning its accept
 * flag and its out-parameter into an optional PrintInfo.
 */
#include "widgets/PrinterDialogsPlugin.h"

#include "platform/Plugins.h"

namespace {

using PluginEntry = bool (*)(bool print, const PrintInfo *printInfo, PageSetupAccessory *accessory, PrintInfo *chosen);

// Empty when the build names no plug-in folder.
QString buildPluginFolder()
{
#ifdef TOLVANE_PRINTDIALOGS_PLUGIN_DIR
    return QStringLiteral(TOLVANE_PRINTDIALOGS_PLUGIN_DIR);
#else
    return QString();
#endif
}

} // namespace

QString printerDialogsPluginFileName() { return QStringLiteral("tolvane-printdialogs.so"); }

std::optional<PrintInfo> runPrinterDialogFromPlugin(bool print, const PrintInfo &printInfo,
                                                    PageSetupAccessory *accessory, QString *error)
{
    // Looked for again after a failure: a plug-in put in place meanwhile is
    // found at the next ask.
    static PluginEntry entry = nullptr;
    if (!entry)
        entry = reinterpret_cast<PluginEntry>(
            resolvePluginEntry(printerDialogsPluginFileName(), buildPluginFolder(), kPrinterDialogsPluginEntry, error));
    if (!entry)
        return std::nullopt;
    // A cancel gives nullopt just as a load failure does; chosen is returned only when the entry
    // answers true.
    PrintInfo chosen;
    if (!entry(print, &printInfo, accessory, &chosen))
        return std::nullopt;
    return chosen;
}
