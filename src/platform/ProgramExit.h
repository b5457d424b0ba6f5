#pragma once
// The program's one way out. Every stop (the Quit command, a signal from the
// desktop session or a terminal, a launch that cannot go on) asks for the
// main loop to end with a status through requestProgramExit(); `main` then
// waits for the threads the program started and returns that status. Nothing
// ends the process while a thread of the program runs.
//
// A stop asked for while the main thread waits (MainThreadWaits.h) is held
// until no wait is under way, so that a server request the server already has
// runs to its end (bounded by its own time-out) and is logged, and the
// request's caller is not abandoned. Alerts and dialogs that wait for a person
// when the stop is asked are closed with their cancel answer (the exit hook
// does so), and from then on no alert or dialog is shown: each answers its
// cancel answer at once, as in automation mode (Dialogs.h).
//
// The Quit command's shortcut pressed while a wait drops the user's input
// (HttpClient.h) is such a stop too, whichever window has the focus (the
// main window, the progress panel, a sheet, the mailing log window): it is
// held as a signal's stop is, never dropped with the rest of the input and
// never run inside the wait.
//
// Work handed to afterCurrentWait() after the stop is not carried out
// (MainThreadWaits.h), and a job of several pieces (a Glimra document, a
// batch print) asks programExitRequested() before each piece, so that
// nothing is bought after the stop: it ends there and says which pieces were
// done and which were not.
//
// The first status asked for is the one the program ends with; later
// requests change nothing. Main thread only.
#include <QList>

#include <functional>

class QAction;
class QEvent;
class QObject;

void requestProgramExit(int status);
bool programExitRequested();
// The status of the first request (0 before any).
int requestedExitStatus();

// For a wait that drops the user's input: when the event is the Quit
// command's, asks for the stop (status 0) and answers true, the event taken;
// else answers false. The Quit command's event is the shortcut event of an
// enabled action in the quit role, or a key press, to any window, whose keys
// are the shortcut of such an action among those the finder below answers
// (Qt makes a shortcut event only while the action's own window has the
// focus: a key pressed in the progress panel or another window reaches that
// window as a key press).
bool takeStopFromInput(QObject *receiver, QEvent *event);

// Answers the program's actions that a key press may be the Quit command of
// (the widgets layer installs it: the actions of its windows). Without one,
// only the shortcut event is taken.
void setQuitActionsFinder(std::function<QList<QAction *>()> find);

// Called once, when the first stop is asked for (the application layer
// closes the windows that wait for a person).
void setProgramExitHook(std::function<void()> hook);

// Forgets a request (for tests that ask for a stop and go on).
void resetProgramExitForTesting();
