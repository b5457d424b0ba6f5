/*
 * A mutex-guarded deque of packaged tasks is drained in order by one lazily started thread.
 * m_finished, set once by finish(), turns later posts into direct calls.
 */
#include "platform/SerialWorker.h"

std::shared_future<void> SerialWorker::post(std::function<void()> job)
{
    std::packaged_task<void()> task(std::move(job));
    std::shared_future<void> done = task.get_future().share();
    {
        const std::lock_guard lock(m_mutex);
        // After finish(), the job runs inline below instead, and its exception is still stored in
        // the future.
        if (!m_finished) {
            m_jobs.push_back(std::move(task));
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_posted.notify_one();
            return done;
        }
    }
    task();
    return done;
}

void SerialWorker::run()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_posted.wait(lock, [this] { return m_finished || !m_jobs.empty(); });
            // Empty is reached here only once finished, so jobs queued before finish() still run
            // first.
            if (m_jobs.empty())
                return;
            task = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // What the job throws is kept for the one who waits for it.
        task();
    }
}

void SerialWorker::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_posted.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}
