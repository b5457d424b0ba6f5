#pragma once
// The main thread's waits, counted in one place, and the work that must not
// start inside one of them.
//
// The main thread waits in several places while the event loop goes on
// turning, so that windows repaint and the progress panel turns: for a
// server's reply (HttpClient.h), for a person to answer an alert or a dialog
// (Dialogs.h), for the secret store's prompt (SecretService.h). Whatever the
// loop delivers meanwhile (the reply of an asynchronous fetch, a timer, a
// request of another program, a quit) would run in the middle of the waiting
// caller's work: a purchase inside a print's wait, an alert whose own loop
// holds the wait's reply behind it. Such work is handed to afterCurrentWait()
// instead, which runs it once no wait is under way.
//
// Each of those places holds a MainThreadWait for as long as it waits; waits
// nest (an alert opened inside a server wait is one more). The count is kept
// for the main thread only: a MainThreadWait made on another thread counts
// nothing.
#include <QEventLoop>
#include <QObject>

#include <functional>

class MainThreadWait
{
public:
    MainThreadWait();
    ~MainThreadWait();
    MainThreadWait(const MainThreadWait &) = delete;
    MainThreadWait &operator=(const MainThreadWait &) = delete;

private:
    bool m_counted = false;
};

// True while the main thread waits in one of the places above.
bool mainThreadIsWaiting();
// How many waits are under way (nested ones count too).
int mainThreadWaitCount();

// Runs `work` on the main thread once no wait is under way: on a later pass
// of the main thread's event loop, never inside this call and never inside a
// wait, in the order the pieces of work were handed over. A piece that waits
// in turn (it sends a request) holds the pieces after it until its wait has
// returned. With a context, the work is dropped when the context is
// destroyed before its turn. May be called from any thread. Without an
// application object there is no event loop to wait for: the work runs at
// once. What the work throws is written to the console and goes no further.
void afterCurrentWait(std::function<void()> work, QObject *context = nullptr);
// How many pieces of work wait for their turn (for tests).
int workAfterCurrentWait();
// The program is asked to stop (ProgramExit.h): `last` is handed over as
// above, and from then on nothing more is taken. The work handed over before
// still runs in its turn, then `last`; work handed over after this call (from
// any thread, by work that runs meanwhile too) is dropped with a line on the
// console, so that nothing started after a stop sends a request before the
// loop ends.
void closeAfterCurrentWait(std::function<void()> last);
// Whether closeAfterCurrentWait() was called.
bool afterCurrentWaitClosed();
// Takes work again after closeAfterCurrentWait() (for tests that ask for a
// stop and go on).
void reopenAfterCurrentWaitForTesting();

// The loop of a wait: processes the main thread's events until `done`
// answers true. Unlike QEventLoop::exec() it does not end when the
// application is asked to quit (a quit is held until the wait returns, see
// ProgramExit.h), so a wait always ends by its own answer. Another thread
// that makes `done` true calls wakeEventLoop() afterwards.
void turnEventLoopUntil(const std::function<bool()> &done,
                        QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
// Wakes the main thread's event loop (from any thread) so that a
// turnEventLoopUntil() asks its condition again.
void wakeEventLoop();
