// SerialWorker: jobs run one after the other on one thread of their own, each
// can be waited for alone, what a job throws reaches the one who waits, and
// finishing runs what was posted and ends the thread.
#include "platform/SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

// Five jobs each record their number and thread id, so one run shows both the order and that a
// single worker thread, not the test's own thread, ran them all.
TEST(SerialWorker, JobsRunInTheOrderPostedOnOneThreadBesideThePoster)
{
    SerialWorker worker;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<std::shared_future<void>> done;
    for (int job = 0; job < 5; ++job) {
        done.push_back(worker.post([&, job] {
            // The vectors are written on the worker thread and read here after the wait, so both
            // sides take the same mutex.
            const std::lock_guard lock(mutex);
            order.push_back(job);
            threads.push_back(std::this_thread::get_id());
        }));
    }
    // Waiting on the last future alone is enough only because jobs run one after the other: job 4
    // done means 0 to 3 are done too.
    done.back().wait();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(threads.size(), 5u);
    for (const std::thread::id id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(SerialWorker, AJobIsWaitedForAloneWhileALaterOneStillRuns)
{
    SerialWorker worker;
    std::atomic<bool> release{false};
    std::atomic<bool> firstRan{false};
    const std::shared_future<void> first = worker.post([&] { firstRan = true; });
    // This job spins until released, so it is still running while the first job's future is
    // checked.
    const std::shared_future<void> second = worker.post([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    first.wait();
    EXPECT_TRUE(firstRan);
    // A timeout here shows that the first future was ready without waiting for the later job.
    EXPECT_EQ(second.wait_for(20ms), std::future_status::timeout);
    release = true;
    second.wait();
}

TEST(SerialWorker, WhatAJobThrowsReachesItsWaiterAndTheNextJobStillRuns)
{
    SerialWorker worker;
    const std::shared_future<void> failing = worker.post([] { throw std::runtime_error("no tables"); });
    std::atomic<bool> nextRan{false};
    const std::shared_future<void> next = worker.post([&] { nextRan = true; });
    try {
        failing.get();
        ADD_FAILURE() << "the job's exception was not handed on";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "no tables");
    }
    // The failing job did not stop the worker, so this future completes normally.
    next.get();
    EXPECT_TRUE(nextRan);
}

TEST(SerialWorker, FinishingRunsEveryJobPostedThenLaterJobsRunOnThePoster)
{
    std::atomic<int> ran{0};
    std::thread::id lateThread;
    {
        SerialWorker worker;
        for (int job = 0; job < 20; ++job) {
            // Each job sleeps 1ms, so most of the 20 are likely still queued when finish is
            // called; the count of 20 then shows finish ran them rather than dropping them.
            worker.post([&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
        }
        worker.finish();
        EXPECT_EQ(ran.load(), 20);
        const std::shared_future<void> late = worker.post([&] {
            lateThread = std::this_thread::get_id();
            ++ran;
        });
        // A zero wait already ready means post ran the job before returning.
        EXPECT_EQ(late.wait_for(0ms), std::future_status::ready);
        EXPECT_EQ(lateThread, std::this_thread::get_id());
        EXPECT_EQ(ran.load(), 21);
        // Finishing again (the destructor) changes nothing.
        worker.finish();
    }
    // The second finish and the destructor ran no further job, so the count stays 21.
    EXPECT_EQ(ran.load(), 21);
}

TEST(SerialWorker, AWorkerGivenNothingStartsNoThreadAndEndsAtOnce)
{
    SerialWorker worker;
    worker.finish();
    std::atomic<bool> ran{false};
    // After finish, get returns here with the job already run, as in the late post above.
    worker.post([&] { ran = true; }).get();
    EXPECT_TRUE(ran);
}
