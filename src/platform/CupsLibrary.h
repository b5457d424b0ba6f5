#pragma once
// libcups, loaded when the print system is first used instead of linked into
// the program: it brings GnuTLS, Kerberos, Avahi and a dozen more libraries
// that the program's start does not need. <cups/cups.h> still gives the
// types and constants; every call goes through the table below.
//
// The table is filled once, on the first call of cupsLibrary() (from any
// thread), and the library is never unloaded. When the library or one of its
// functions is missing, no entry is set and `failure` says why; callers then
// answer as if the printing system could not be reached.
#include <QString>

#include <cups/cups.h>

#include <memory>

class PrintSystem;

// The libcups functions the program calls, as X(name).
#define TOLVANE_CUPS_FUNCTIONS(X)                                                                                      \
    X(cupsServer)                                                                                                      \
    X(cupsEncryption)                                                                                                  \
    X(cupsUser)                                                                                                        \
    X(cupsLastError)                                                                                                   \
    X(cupsLastErrorString)                                                                                             \
    X(cupsAddOption)                                                                                                   \
    X(cupsFreeOptions)                                                                                                 \
    X(cupsDoRequest)                                                                                                   \
    X(cupsCreateJob)                                                                                                   \
    X(cupsStartDocument)                                                                                               \
    X(cupsWriteRequestData)                                                                                            \
    X(cupsFinishDocument)                                                                                              \
    X(cupsCancelJob2)                                                                                                  \
    X(httpConnect2)                                                                                                    \
    X(httpClose)                                                                                                       \
    X(httpSetTimeout)                                                                                                  \
    X(ippPort)                                                                                                         \
    X(ippNewRequest)                                                                                                   \
    X(ippAddString)                                                                                                    \
    X(ippAddStrings)                                                                                                   \
    X(ippDelete)                                                                                                       \
    X(ippGetStatusCode)                                                                                                \
    X(ippFirstAttribute)                                                                                               \
    X(ippNextAttribute)                                                                                                \
    X(ippGetName)                                                                                                      \
    X(ippGetGroupTag)                                                                                                  \
    X(ippGetString)                                                                                                    \
    X(ippGetInteger)                                                                                                   \
    X(ippGetBoolean)                                                                                                   \
    X(ippFindAttribute)

struct CupsLibrary {
#define TOLVANE_CUPS_ENTRY(name) decltype(&::name) name = nullptr;
    TOLVANE_CUPS_FUNCTIONS(TOLVANE_CUPS_ENTRY)
#undef TOLVANE_CUPS_ENTRY

    // Why the library can't be used; empty when every entry is set.
    QString failure;

    bool usable() const { return failure.isEmpty(); }
};

// The system's libcups (libcups.so.2), loaded on the first call.
const CupsLibrary &cupsLibrary();

// Loads the library of that name and major version (as QLibrary finds it)
// into a new table; cupsLibrary() loads the system's one this way.
CupsLibrary loadCupsLibrary(const QString &name, int majorVersion);

// The CUPS print system over that table rather than the system's libcups
// (tests give it a library that could not be loaded), its asks bounded by
// PrintSystemAnswerLimitMs or by the limit given.
std::shared_ptr<PrintSystem> cupsPrintSystem(const CupsLibrary &library);
std::shared_ptr<PrintSystem> cupsPrintSystem(const CupsLibrary &library, int answerLimitMs);
