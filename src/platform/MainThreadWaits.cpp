/*
 * Keeps a count of the main thread's nested waits, and a queue of work held until that count
 * returns to zero. MainThreadWait raises and lowers the count. afterCurrentWait and
 * closeAfterCurrentWait append to the queue under g_mutex from any thread, then call schedule,
 * which posts at most one queued dispatch to the application object. dispatch drains the queue
 * from the front on the main thread and stops as soon as a wait begins; the end of the last wait
 * schedules it again. Once closed, the queue takes nothing more until it is reopened.
 */
#include "platform/MainThreadWaits.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>

namespace {

std::atomic<int> g_waits{0};

struct Pending {
    std::function<void()> work;
    QPointer<QObject> context;
    // Both a piece handed over without a context and one whose context was destroyed leave context
    // null; this flag tells them apart.
    bool hasContext = false;
};

std::mutex g_mutex;
std::deque<Pending> g_pending;
// A pass of the event loop is already asked for (under g_mutex).
bool g_scheduled = false;
// The work is being run (main thread only).
bool g_running = false;
// A stop was asked for: nothing more is taken (under g_mutex).
bool g_closed = false;

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void runGuarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &exception) {
        qWarning().noquote()
            << QStringLiteral("Work held for the end of a wait failed: %1").arg(QString::fromUtf8(exception.what()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Work held for the end of a wait failed.");
    }
}

void dispatch();

// Asks for a pass of the main thread's event loop that runs the held work.
void schedule()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_scheduled || g_pending.empty())
            return;
        g_scheduled = true;
    }
    // The call is queued, so dispatch runs on a later pass of the loop and never inside the
    // caller; g_scheduled keeps repeated calls to one posted pass.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &dispatch, Qt::QueuedConnection);
}

void dispatch()
{
    {
        std::lock_guard lock(g_mutex);
        g_scheduled = false;
    }
    // Inside a wait nothing runs: the wait's end asks for a pass again.
    if (g_running || g_waits > 0)
        return;
    // Keeps a dispatch delivered by a loop turned inside a running piece from running later pieces
    // ahead of it.
    g_running = true;
    for (;;) {
        // Checked before each piece, so pieces after one that left a wait open stay queued for the
        // pass that the wait's end asks for.
        if (g_waits > 0)
            break;
        Pending next;
        {
            std::lock_guard lock(g_mutex);
            if (g_pending.empty())
                break;
            // The piece is taken under the lock but run outside it, so that work can hand over
            // more work without blocking on g_mutex.
            next = std::move(g_pending.front());
            g_pending.pop_front();
        }
        if (next.hasContext && !next.context)
            continue;
        runGuarded(next.work);
    }
    g_running = false;
    // Asks for another pass when the loop stopped with pieces left; schedule does nothing when the
    // queue is empty or a pass is already posted.
    schedule();
}

} // namespace

MainThreadWait::MainThreadWait() : m_counted(onMainThread())
{
    if (m_counted)
        ++g_waits;
}

MainThreadWait::~MainThreadWait()
{
    // Only the end of the outermost wait posts a dispatch for the work held meanwhile.
    if (m_counted && --g_waits == 0)
        schedule();
}

bool mainThreadIsWaiting() { return g_waits > 0; }

int mainThreadWaitCount() { return g_waits; }

void afterCurrentWait(std::function<void()> work, QObject *context)
{
    if (!work)
        return;
    if (!QCoreApplication::instance()) {
        runGuarded(work);
        return;
    }
    {
        std::lock_guard lock(g_mutex);
        if (g_closed) {
            qWarning().noquote() << QStringLiteral("Work handed over after the program was asked to stop is not "
                                                   "carried out.");
            return;
        }
        g_pending.push_back({std::move(work), QPointer<QObject>(context), context != nullptr});
    }
    schedule();
}

void closeAfterCurrentWait(std::function<void()> last)
{
    if (!QCoreApplication::instance()) {
        {
            std::lock_guard lock(g_mutex);
            g_closed = true;
        }
        if (last)
            runGuarded(last);
        return;
    }
    {
        std::lock_guard lock(g_mutex);
        // A second close is ignored, and its last is dropped without running.
        if (g_closed)
            return;
        if (last)
            g_pending.push_back({std::move(last), {}, false});
        g_closed = true;
    }
    schedule();
}

bool afterCurrentWaitClosed()
{
    std::lock_guard lock(g_mutex);
    return g_closed;
}

void reopenAfterCurrentWaitForTesting()
{
    std::lock_guard lock(g_mutex);
    g_closed = false;
}

int workAfterCurrentWait()
{
    std::lock_guard lock(g_mutex);
    return int(g_pending.size());
}

void turnEventLoopUntil(const std::function<bool()> &done, QEventLoop::ProcessEventsFlags flags)
{
    // WaitForMoreEvents blocks until an event arrives, so a condition changed by another thread is
    // seen only once some event, such as wakeEventLoop's, comes in.
    while (!done())
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

void wakeEventLoop()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] {}, Qt::QueuedConnection);
}
