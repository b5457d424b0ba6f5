#include "platform/ProgramExit.h"

#include "platform/MainThreadWaits.h"

#include <QCoreApplication>

#include <utility>

namespace {

bool g_requested = false;
int g_status = 0;
std::function<void()> g_hook;

} // namespace

void requestProgramExit(int status)
{
    if (g_requested)
        return;
    g_requested = true;
    g_status = status;
    if (g_hook)
        g_hook();
    // Never inside a wait: the event loops would end under the waiting
    // caller and the request it waits for would be abandoned.
    afterCurrentWait([] {
        if (g_requested && QCoreApplication::instance())
            QCoreApplication::exit(g_status);
    });
}

bool programExitRequested() { return g_requested; }

int requestedExitStatus() { return g_status; }

void setProgramExitHook(std::function<void()> hook) { g_hook = std::move(hook); }

void resetProgramExitForTesting()
{
    g_requested = false;
    g_status = 0;
}
