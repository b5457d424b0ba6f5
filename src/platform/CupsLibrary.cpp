/*
 * Resolves each libcups function named in TOLVANE_CUPS_FUNCTIONS from a library loaded at run time
 * into a table; cupsLibrary() builds the system's table once and returns it afterwards.
 */
#include "platform/CupsLibrary.h"

#include "platform/LateLibrary.h"

CupsLibrary loadCupsLibrary(const QString &name, int majorVersion)
{
    LateLibrary library(name, QString::number(majorVersion));
    CupsLibrary api;
    QStringList missing;
    // Every unresolved symbol is collected, so the failure names them all at once.
    auto resolve = [&](auto *&function, const char *symbol) {
        library.resolve(function, symbol);
        if (!function)
            missing.append(QString::fromLatin1(symbol));
    };
#define TOLVANE_CUPS_RESOLVE(name) resolve(api.name, #name);
    TOLVANE_CUPS_FUNCTIONS(TOLVANE_CUPS_RESOLVE)
#undef TOLVANE_CUPS_RESOLVE
    if (missing.isEmpty())
        return api;
    // A fresh table, so no entry resolved before a miss stays set.
    CupsLibrary none;
    if (!library.isLoaded())
        none.failure = QStringLiteral("The CUPS library can't be loaded (%1).").arg(library.failure());
    else
        none.failure = QStringLiteral("The CUPS library %1 lacks %2.").arg(library.fileName(), missing.join(u", "));
    return none;
}

const CupsLibrary &cupsLibrary()
{
    // A function-local static: initialized once, even when threads call first together.
    static const CupsLibrary loaded = loadCupsLibrary(QStringLiteral("cups"), 2);
    return loaded;
}
