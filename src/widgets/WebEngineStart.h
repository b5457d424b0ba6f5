#pragma once
// Whether the web engine (Qt WebEngine, behind every web-page window) can
// start in this process, told before it is started.
//
// The engine does not report a start it refuses: it ends the whole program
// (status 1, nothing but a line on the console) a moment after its first
// page was made. It does so
//   - when the program runs as root (the superuser) with the engine's
//     sandbox on ("Running as root without --no-sandbox is not supported");
//   - when its sandbox is on and the system lets no program make user
//     namespaces, which the sandbox is made of ("No usable sandbox!");
//   - when its helper program, QtWebEngineProcess, is not where it looks:
//     QTWEBENGINEPROCESS_PATH when that is set, else Qt's folder of helper
//     programs and the program's own folder.
// The sandbox is off when QTWEBENGINE_DISABLE_SANDBOX is set or
// "--no-sandbox" is among the engine's flags (QTWEBENGINE_CHROMIUM_FLAGS
// when set, else the program's arguments), as the engine reads them.
//
// makeWebPageWindow() (WebViewPolicy.h) makes no window then and says why;
// each window's caller tells the user (an alert) or opens the page outside
// the program.
#include <QString>

#include <optional>

struct WebEngineStartConditions {
    bool root = false;
    bool sandboxDisabled = false;
    bool userNamespaces = true;
    // The helper program as the engine would find it (empty: not found),
    // and where it was looked for.
    QString helperProgram;
    QString helperSearched;
};

// Why the engine cannot start under the conditions, in sentences for an
// alert; empty when it can.
QString webEngineStartProblem(const WebEngineStartConditions &conditions);

// The conditions of this process (the user-namespace check starts a short
// child process, once; it is made only when the sandbox is on and the
// program does not run as root).
WebEngineStartConditions currentWebEngineStartConditions();
// webEngineStartProblem() of this process, found once.
QString webEngineStartProblem();

// Tests: the conditions the process answers from now on (nothing: its own
// again).
void setWebEngineStartConditionsForTesting(std::optional<WebEngineStartConditions> conditions);
