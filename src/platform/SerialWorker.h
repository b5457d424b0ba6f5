#pragma once
// One thread that runs the jobs handed to it one after the other, in the
// order they were posted. Work that only has to be ready by a later moment
// (the start's warm-up steps) goes here rather than to a thread of its own
// each: the steps then overlap the caller's work without competing with one
// another for the processors, the dynamic loader's lock and the memory
// they touch, and without a thread, a stack and a malloc arena made for
// every step.
//
// post() answers a handle whose wait() returns once the job has run (a job
// that threw is done; get() then throws what it threw, on the waiting
// thread). The thread is started by the first post. finish() runs every job
// posted until then, ends the thread and joins it; the destructor finishes
// too. A job posted after finish() runs at once on the posting thread, so
// that no job is lost.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class SerialWorker
{
public:
    SerialWorker() = default;
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;
    ~SerialWorker() { finish(); }

    std::shared_future<void> post(std::function<void()> job);
    void finish();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::packaged_task<void()>> m_jobs;
    bool m_finished = false;
    std::thread m_thread;
};
