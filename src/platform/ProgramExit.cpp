#include "platform/ProgramExit.h"

#include "platform/MainThreadWaits.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include <utility>

namespace {

bool g_requested = false;
int g_status = 0;
std::function<void()> g_hook;
std::function<QList<QAction *>()> g_findQuitActions;

bool isEnabledQuit(const QAction *action)
{
    return action && action->menuRole() == QAction::QuitRole && action->isEnabled();
}

// Whether the keys pressed are the shortcut of an enabled Quit action.
bool keysAreQuit(const QKeyEvent &key)
{
    if (!g_findQuitActions || key.key() == 0 || key.key() == Qt::Key_unknown)
        return false;
    const QKeySequence pressed(key.keyCombination());
    for (const QAction *action : g_findQuitActions()) {
        if (isEnabledQuit(action) && action->shortcuts().contains(pressed))
            return true;
    }
    return false;
}

} // namespace

void requestProgramExit(int status)
{
    if (g_requested)
        return;
    g_requested = true;
    g_status = status;
    // Said where the stop is not at once (a request, an alert or a job's
    // piece under way), so that whoever asked knows why the program is
    // still there.
    if (mainThreadIsWaiting())
        qInfo().noquote() << QStringLiteral("Tolvane was asked to stop; it ends once the current wait is over.");
    if (g_hook)
        g_hook();
    // Never inside a wait: the event loops would end under the waiting
    // caller and the request it waits for would be abandoned. Work handed
    // over before the stop runs first; none handed over after it runs at
    // all (a timer's refresh, a request's follow-up would otherwise send
    // its request before the loop ends).
    closeAfterCurrentWait([] {
        if (g_requested && QCoreApplication::instance())
            QCoreApplication::exit(g_status);
    });
}

bool takeStopFromInput(QObject *receiver, QEvent *event)
{
    if (!event)
        return false;
    if (event->type() == QEvent::Shortcut) {
        if (!isEnabledQuit(qobject_cast<const QAction *>(receiver)))
            return false;
    } else if (event->type() != QEvent::KeyPress || !keysAreQuit(*static_cast<const QKeyEvent *>(event))) {
        return false;
    }
    requestProgramExit(0);
    return true;
}

void setQuitActionsFinder(std::function<QList<QAction *>()> find) { g_findQuitActions = std::move(find); }

bool programExitRequested() { return g_requested; }

int requestedExitStatus() { return g_status; }

void setProgramExitHook(std::function<void()> hook) { g_hook = std::move(hook); }

void resetProgramExitForTesting()
{
    g_requested = false;
    g_status = 0;
    reopenAfterCurrentWaitForTesting();
}
