#include "platform/RequestQueue.h"

#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"

#include <QDebug>
#include <QTimer>

#include <exception>

namespace {

constexpr int kBlockedPollMilliseconds = 100;

// Runs a job; what it throws is written to the console and goes no further,
// so that the queue never stays taken by a request that failed.
void runGuarded(const RequestQueue::Job &job, const char *what)
{
    try {
        job();
    } catch (const std::exception &exception) {
        qWarning().noquote()
            << QStringLiteral("A %1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(exception.what()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("A %1 failed.").arg(QLatin1String(what));
    }
}

// Tells the caller that its request will not run.
void tellNotCarriedOut(const RequestCaller &caller, const QString &reason)
{
    if (caller.notCarriedOut)
        runGuarded([&caller, &reason] { caller.notCarriedOut(reason); }, "refusal of a request");
}

} // namespace

QString requestNotCarriedOutAtStopReason()
{
    return QStringLiteral("Not carried out: Tolvane was asked to stop before this request's turn came. Nothing of "
                          "it was printed or bought; send it again once Tolvane runs.");
}

RequestQueue::RequestQueue(QObject *parent) : QObject(parent) {}

RequestQueue::~RequestQueue() = default;

RequestQueue &RequestQueue::shared()
{
    static RequestQueue *queue = new RequestQueue; // never destroyed (see the header)
    return *queue;
}

RequestQueue::Ticket RequestQueue::enqueue(Job job, RequestCaller caller)
{
    if (!job)
        return 0;
    if (!m_refusal.isEmpty()) {
        qWarning().noquote() << QStringLiteral("A request of %1 was not carried out: %2")
                                    .arg(caller.name.isEmpty() ? QStringLiteral("another program") : caller.name,
                                         m_refusal);
        tellNotCarriedOut(caller, m_refusal);
        return 0;
    }
    if (programExitRequested()) {
        qWarning().noquote() << QStringLiteral("A request of %1 was not carried out: the program was asked to stop "
                                               "before it came.")
                                    .arg(caller.name.isEmpty() ? QStringLiteral("another program") : caller.name);
        tellNotCarriedOut(caller, requestNotCarriedOutAtStopReason());
        return 0;
    }
    const Ticket ticket = ++m_lastTicket;
    m_jobs.push_back({std::move(job), std::move(caller), ticket});
    schedule();
    return ticket;
}

bool RequestQueue::withdraw(Ticket ticket)
{
    if (ticket == 0)
        return false;
    for (auto request = m_jobs.begin(); request != m_jobs.end(); ++request) {
        if (request->ticket == ticket) {
            m_jobs.erase(request);
            return true;
        }
    }
    return false;
}

void RequestQueue::setReady(bool ready)
{
    m_ready = ready;
    if (ready)
        schedule();
}

void RequestQueue::afterAnswer(const QString &key, Job job)
{
    if (!job)
        return;
    if (!m_running) {
        runGuarded(job, "follow-up of a request");
        return;
    }
    for (const auto &[waitingKey, waitingJob] : m_after) {
        if (!key.isEmpty() && waitingKey == key)
            return;
    }
    m_after.emplace_back(key, std::move(job));
}

void RequestQueue::dropWaiting()
{
    if (m_jobs.empty())
        return;
    // Taken out first: telling a caller may queue nothing more, but runs
    // code of its own.
    std::deque<Request> dropped;
    dropped.swap(m_jobs);
    qWarning().noquote() << QStringLiteral("%1 waiting request(s) were not carried out: the program was asked "
                                           "to stop before their turn came.")
                                .arg(dropped.size());
    for (const Request &request : dropped)
        tellNotCarriedOut(request.caller, requestNotCarriedOutAtStopReason());
}

void RequestQueue::refuseAll(const QString &reason)
{
    if (reason.isEmpty() || !m_refusal.isEmpty())
        return;
    m_refusal = reason;
    std::deque<Request> dropped;
    dropped.swap(m_jobs);
    if (!dropped.empty())
        qWarning().noquote()
            << QStringLiteral("%1 waiting request(s) were not carried out: %2").arg(dropped.size()).arg(reason);
    for (const Request &request : dropped)
        tellNotCarriedOut(request.caller, reason);
}

bool RequestQueue::blocked() const { return m_blocked && m_blocked(); }

void RequestQueue::schedule(int milliseconds)
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(milliseconds, this, [this] {
        m_scheduled = false;
        dispatch();
    });
}

void RequestQueue::dispatch()
{
    // A request that runs the event loop (an alert, a print) brings us here
    // again: the next one waits until it has returned.
    if (m_running || !m_ready || m_jobs.empty())
        return;
    // The program is stopping: no request starts any more (one that started
    // ran to its end).
    if (programExitRequested()) {
        dropWaiting();
        return;
    }
    // The main thread waits (a server's reply, an alert): a request started
    // now would run inside that wait (a purchase inside a print's), so the
    // queue goes on once it has returned.
    if (mainThreadIsWaiting()) {
        if (!m_heldForWait) {
            m_heldForWait = true;
            afterCurrentWait(
                [this] {
                    m_heldForWait = false;
                    schedule();
                },
                this);
        }
        return;
    }
    if (blocked()) {
        schedule(kBlockedPollMilliseconds);
        return;
    }
    Request request = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (request.caller.isPresent && !request.caller.isPresent()) {
        qWarning().noquote() << QStringLiteral("A request of %1 was not carried out: its caller had gone before its "
                                               "turn came.")
                                    .arg(request.caller.name.isEmpty() ? QStringLiteral("another program")
                                                                       : request.caller.name);
        if (!m_jobs.empty())
            schedule();
        return;
    }
    m_running = true;
    m_runningFromProgram = request.caller.isProgram;
    runGuarded(request.job, "request");
    // What the request left for after its answer, in order; work it leaves
    // in turn is done in the same round.
    while (!m_after.empty()) {
        Job after = std::move(m_after.front().second);
        m_after.erase(m_after.begin());
        runGuarded(after, "follow-up of a request");
    }
    m_running = false;
    m_runningFromProgram = false;
    if (!m_jobs.empty())
        schedule();
}
