#include "platform/CupsLibrary.h"

#include <QLibrary>

#include <type_traits>

CupsLibrary loadCupsLibrary(const QString &name, int majorVersion)
{
    // Never unloaded: a QLibrary that goes without unload() leaves its
    // library loaded.
    QLibrary library(name, majorVersion);
    CupsLibrary api;
    QStringList missing;
    auto resolve = [&](auto &function, const char *symbol) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(symbol));
        if (!function)
            missing.append(QString::fromLatin1(symbol));
    };
#define TOLVANE_CUPS_RESOLVE(name) resolve(api.name, #name);
    TOLVANE_CUPS_FUNCTIONS(TOLVANE_CUPS_RESOLVE)
#undef TOLVANE_CUPS_RESOLVE
    if (missing.isEmpty())
        return api;
    CupsLibrary none;
    if (!library.isLoaded())
        none.failure = QStringLiteral("The CUPS library can't be loaded (%1).").arg(library.errorString());
    else
        none.failure = QStringLiteral("The CUPS library %1 lacks %2.").arg(library.fileName(), missing.join(u", "));
    return none;
}

const CupsLibrary &cupsLibrary()
{
    static const CupsLibrary loaded = loadCupsLibrary(QStringLiteral("cups"), 2);
    return loaded;
}
