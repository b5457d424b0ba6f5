/*
 * Runs each background ask of the print system on a std::thread of its own and records it in one
 * process-wide list under a mutex, so that threads that have ended are joined at the next ask and
 * the rest in finishPrintSystemAsks(). The thread builds the answer with askNow() and hands it to
 * the main thread through afterCurrentWait, where a QPointer drops it if the context has gone.
 * Once finished is set, an ask is answered Silent at once and no thread is started.
 * PrintSystemAnswerScope puts an AnsweredPrintSystem into a thread_local slot and puts back the
 * previous one when it ends, which is how scopes nest on one thread.
 */
#include "platform/PrintSystemAnswer.h"

#include "platform/MainThreadWaits.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The asks under way and those ended but not yet joined.
struct Ask {
    // Kept so that finishPrintSystemAsks() can tell this system to stop waiting while its thread
    // still runs.
    std::shared_ptr<PrintSystem> system;
    // Shared with the thread, which sets it only after handing its answer over, so joinEnded()
    // joins only threads that have finished their work.
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread thread;
};

// finished is set by finishPrintSystemAsks() and cleared only by
// reopenPrintSystemAsksForTesting(); while it is set, no thread is added to list.
struct Asks {
    std::mutex mutex;
    std::vector<Ask> list;
    bool finished = false;
};

// Never destroyed: the program joins the asks in finishPrintSystemAsks(),
// before its objects go, not in a destructor at exit.
Asks &asks()
{
    static auto *all = new Asks;
    return *all;
}

// Joins the asks that have ended. Under the asks' mutex.
void joinEnded(std::vector<Ask> &list)
{
    // erase() answers the next element, so the iterator is stepped only when nothing was erased.
    for (auto it = list.begin(); it != list.end();) {
        if (it->ended->load()) {
            it->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

// The default queue is asked only when the queues came; otherwise the answer is Silent and carries
// the error text that queues() gave.
PrintSystemAnswer askNow(PrintSystem &system)
{
    PrintSystemAnswer answer;
    QString error;
    if (const std::optional<QList<PrintQueue>> queues = system.queues(&error)) {
        answer.state = PrintSystemAnswer::State::Answered;
        answer.queues = *queues;
        answer.defaultQueueName = system.defaultQueueName();
    } else {
        answer.state = PrintSystemAnswer::State::Silent;
        answer.error = error;
    }
    return answer;
}

// Answers from one answer of the print system; jobs go to the system that
// was registered when the scope was made.
class AnsweredPrintSystem final : public PrintSystem
{
public:
    // The answer is copied and never changes; jobs is the system that printSystem() answered when
    // the scope was made.
    AnsweredPrintSystem(const PrintSystemAnswer &answer, std::shared_ptr<PrintSystem> jobs)
        : m_answer(answer), m_jobs(std::move(jobs))
    {}

    std::optional<QList<PrintQueue>> queues(QString *error) override
    {
        // A Silent answer reports its own error, and an answer still Asking reports that nothing
        // has come yet; both answer no queues.
        if (m_answer.state == PrintSystemAnswer::State::Answered)
            return m_answer.queues;
        if (error)
            *error = m_answer.state == PrintSystemAnswer::State::Silent
                ? m_answer.error
                : QStringLiteral("The print system has not answered yet.");
        return std::nullopt;
    }

    // Answers the first queue of the answer whose name matches, without asking the system.
    std::optional<PrintQueue> queue(const QString &name) override
    {
        for (const PrintQueue &queue : std::as_const(m_answer.queues)) {
            if (queue.name == name)
                return queue;
        }
        return std::nullopt;
    }

    QString defaultQueueName() override { return m_answer.defaultQueueName; }

    int submitJob(const QString &queueName, const QByteArray &document, const QString &documentFormat,
                  const QString &jobTitle, const QVariantMap &options, QString *error,
                  PrintJobRefusal *refusal) override
    {
        // Jobs always go to the real system: an answer holds queues, not the means to print.
        return m_jobs->submitJob(queueName, document, documentFormat, jobTitle, options, error, refusal);
    }

private:
    const PrintSystemAnswer m_answer;
    const std::shared_ptr<PrintSystem> m_jobs;
};

// Null outside any scope. Each thread has its own slot, so a scope on the main thread does not
// change what worker threads are answered.
thread_local std::shared_ptr<PrintSystem> t_scope;

} // namespace

void askPrintSystemInBackground(QObject *context, std::function<void(const PrintSystemAnswer &)> answered)
{
    const std::shared_ptr<PrintSystem> system = printSystem();
    QPointer<QObject> receiver(context);
    // hand runs on the ask's thread, or on the caller when asks are finished; afterCurrentWait
    // defers answered to the main thread, and the QPointer is checked only there, when it runs.
    auto hand = [receiver, answered](const PrintSystemAnswer &answer) {
        if (!QCoreApplication::instance() || afterCurrentWaitClosed())
            return;
        afterCurrentWait([receiver, answered, answer] {
            if (receiver)
                answered(answer);
        });
    };
    Asks &all = asks();
    // The lock is held from the finished check through the push, so finishPrintSystemAsks() cannot
    // take the list in between and miss this thread.
    const std::lock_guard<std::mutex> lock(all.mutex);
    joinEnded(all.list);
    if (all.finished) {
        PrintSystemAnswer silent;
        silent.state = PrintSystemAnswer::State::Silent;
        silent.error = QStringLiteral("The program is ending.");
        // Still deferred through afterCurrentWait, so answered never runs inside this call.
        hand(silent);
        return;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own shared_ptr to the system, so the system lives until the ask ends
    // even if the registered system is replaced meanwhile.
    std::thread thread([system, ended, hand] {
        const PrintSystemAnswer answer = askNow(*system);
        hand(answer);
        // Set last: joinEnded() must not join a thread before its answer has been handed over.
        ended->store(true);
    });
    all.list.push_back({system, ended, std::move(thread)});
}

void finishPrintSystemAsks()
{
    // The list is taken under the lock and joined outside it; an ask made meanwhile sees finished
    // and is answered Silent instead of adding a thread that would never be joined.
    Asks &all = asks();
    std::vector<Ask> list;
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.finished = true;
        list.swap(all.list);
    }
    for (Ask &ask : list) {
        // Every waiting system is told to stop before any join, so the asks wind down side by side
        // rather than one after another.
        if (!ask.ended->load())
            ask.system->stopWaiting();
    }
    for (Ask &ask : list)
        ask.thread.join();
}

void reopenPrintSystemAsksForTesting()
{
    // Clears only the finished flag; the threads were already joined when the list was taken.
    Asks &all = asks();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.finished = false;
}

// Keeps the outer scope's system to restore later. The jobs system is whatever printSystem()
// answers now, which inside another scope is that scope's system.
PrintSystemAnswerScope::PrintSystemAnswerScope(const PrintSystemAnswer &answer) : m_previous(t_scope)
{
    t_scope = std::make_shared<AnsweredPrintSystem>(answer, printSystem());
}

// Restores the outer scope, so scopes on one thread must end in the reverse order of their making.
PrintSystemAnswerScope::~PrintSystemAnswerScope() { t_scope = m_previous; }

std::shared_ptr<PrintSystem> printSystemOfAnswerScope() { return t_scope; }
