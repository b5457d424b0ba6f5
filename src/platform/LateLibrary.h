#pragma once
// A shared library loaded when it is first needed instead of at start-up,
// and the functions resolved from it.
//
// The program does not link such a library; it includes the library's header
// for its types and constants only, and its users keep a table of function
// pointers that is filled once, by a function-local static (so thread-safe):
//     struct Zint {
//         decltype(&::ZBarcode_Create) create = nullptr;
//         QString failure; // empty when every function was found
//     };
//     const Zint &zint()
//     {
//         static const Zint loaded = [] {
//             Zint api;
//             LateLibrary library(QStringLiteral("zint"), QStringLiteral("2.11"));
//             library.resolve(api.create, "ZBarcode_Create");
//             api.failure = library.failure();
//             return api;
//         }();
//         return loaded;
//     }
// The library is never unloaded (a QLibrary that goes without unload()
// leaves its library loaded), so the pointers stay good for the life of the
// process; the LateLibrary itself lives on the stack while the table is
// filled. When the library cannot be loaded or a function is missing,
// failure() says which, and the table must not be used: its users answer
// their own clean error instead.
#include <QLibrary>
#include <QString>

class LateLibrary
{
public:
    // The library by its base name and the version of its soname:
    // ("udev", "1") is libudev.so.1.
    LateLibrary(const QString &name, const QString &version) : m_library(name, version)
    {
        if (!m_library.load())
            m_failure = m_library.errorString();
    }
    LateLibrary(const LateLibrary &) = delete;
    LateLibrary &operator=(const LateLibrary &) = delete;

    // Sets the pointer to the library's function of that name; null, and a
    // failure, when the library is not loaded or has no such function.
    template <typename Function> void resolve(Function *&function, const char *symbol)
    {
        function = m_library.isLoaded() ? reinterpret_cast<Function *>(m_library.resolve(symbol)) : nullptr;
        if (!function && m_failure.isEmpty())
            m_failure = QStringLiteral("%1 has no function %2").arg(m_library.fileName(), QLatin1String(symbol));
    }

    // Empty while the library is loaded and every function resolved so far
    // was found; else the first thing that went wrong.
    const QString &failure() const { return m_failure; }
    bool isLoaded() const { return m_library.isLoaded(); }
    QString fileName() const { return m_library.fileName(); }

private:
    QLibrary m_library;
    QString m_failure;
};
