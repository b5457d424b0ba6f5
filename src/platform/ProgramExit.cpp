#include "platform/ProgramExit.h"

#include "platform/MainThreadWaits.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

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
    // Said where the stop is not at once, so that whoever asked knows why.
    if (mainThreadIsWaiting())
        qInfo().noquote() << QStringLiteral("Ending once the current wait is over.");
    if (g_hook)
        g_hook();
    // Never inside a wait: the event loops would end under the waiting
    // caller and the request it waits for would be abandoned.
    afterCurrentWait([] {
        if (g_requested && QCoreApplication::instance())
            QCoreApplication::exit(g_status);
    });
}

bool takeStopFromInput(QObject *receiver, QEvent *event)
{
    if (!event || event->type() != QEvent::Shortcut)
        return false;
    const auto *action = qobject_cast<const QAction *>(receiver);
    if (!action || action->menuRole() != QAction::QuitRole || !action->isEnabled())
        return false;
    requestProgramExit(0);
    return true;
}

bool programExitRequested() { return g_requested; }

int requestedExitStatus() { return g_status; }

void setProgramExitHook(std::function<void()> hook) { g_hook = std::move(hook); }

void resetProgramExitForTesting()
{
    g_requested = false;
    g_status = 0;
}
