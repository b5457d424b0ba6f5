#pragma once
// One answer of the print system for a window that lists printers: its
// queues and its default queue, asked together on a thread of their own so
// that the window shows at once, and a scope in which printSystem() answers
// from that answer instead of asking the system again.
//
// A window that lists printers asks for them in several places as it is
// built (the queues of a kind of printer, whether a label printer is there,
// the default queue of each purpose's settings). Each of those asks, made on
// the main thread, waits for the scheduler; one that does not answer held
// the window for the ask's bound each time. Instead the window asks once, in
// the background, and reads every question from the one answer.
//
// The ask is bounded as every ask of the queues is (PrintSystem.h): a
// scheduler that does not answer costs one bound, after which the answer
// says it is silent. The default queue is asked only once the queues came.
#include "platform/PrintSystem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QObject;

struct PrintSystemAnswer {
    enum class State {
        // Nothing was answered yet (the ask is under way, or none was made).
        Asking,
        // The queues and the default queue are the system's.
        Answered,
        // The system could not be asked or did not answer within the bound.
        Silent,
    };
    State state = State::Asking;
    QList<PrintQueue> queues;
    QString defaultQueueName;
    // Why the queues could not be had (Silent).
    QString error;
};

// Asks the registered print system for its queues, then (when they came) for
// its default queue, on a thread of its own, and hands the answer to
// `answered` on the main thread after the current wait (MainThreadWaits.h);
// the answer is dropped when `context` is destroyed before its turn, and
// when the event loop has ended. Main thread only.
void askPrintSystemInBackground(QObject *context, std::function<void(const PrintSystemAnswer &)> answered);

// The program ends: the print systems asked are told to stop waiting
// (PrintSystem::stopWaiting) and every ask's thread is joined, each within
// about a second. Asks made after this are answered Silent at once.
void finishPrintSystemAsks();
// Takes asks again after finishPrintSystemAsks() (for tests).
void reopenPrintSystemAsksForTesting();

// While it lives, printSystem() on the thread that made it answers the queues
// and the default queue from the answer (an answer not yet in, or silent,
// has no queues and no default queue) without asking the system; jobs go to
// the registered system. Scopes nest.
class PrintSystemAnswerScope
{
public:
    explicit PrintSystemAnswerScope(const PrintSystemAnswer &answer);
    ~PrintSystemAnswerScope();
    PrintSystemAnswerScope(const PrintSystemAnswerScope &) = delete;
    PrintSystemAnswerScope &operator=(const PrintSystemAnswerScope &) = delete;

private:
    std::shared_ptr<PrintSystem> m_previous;
};

// The print system of the innermost scope on this thread; null outside any
// (printSystem() answers it first).
std::shared_ptr<PrintSystem> printSystemOfAnswerScope();
