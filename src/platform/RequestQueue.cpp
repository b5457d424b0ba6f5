#include "platform/RequestQueue.h"

#include "platform/HttpClient.h"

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

} // namespace

RequestQueue::RequestQueue(QObject *parent) : QObject(parent) {}

RequestQueue::~RequestQueue() = default;

RequestQueue &RequestQueue::shared()
{
    static RequestQueue *queue = new RequestQueue; // never destroyed (see the header)
    return *queue;
}

void RequestQueue::enqueue(Job job)
{
    if (!job)
        return;
    m_jobs.push_back(std::move(job));
    schedule();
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

bool RequestQueue::blocked() const
{
    // A server request of the main thread waits in a local event loop: a
    // request started now would run inside its wait (a purchase inside a
    // print's), so the queue holds until the reply is in.
    if (httpRequestInProgress())
        return true;
    return m_blocked && m_blocked();
}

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
    if (blocked()) {
        schedule(kBlockedPollMilliseconds);
        return;
    }
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_running = true;
    runGuarded(job, "request");
    // What the request left for after its answer, in order; work it leaves
    // in turn is done in the same round.
    while (!m_after.empty()) {
        Job after = std::move(m_after.front().second);
        m_after.erase(m_after.begin());
        runGuarded(after, "follow-up of a request");
    }
    m_running = false;
    if (!m_jobs.empty())
        schedule();
}
