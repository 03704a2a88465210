// The call workers: every job posted runs exactly once, whether it finds an idle worker or
// queues, also when jobs post more jobs and when the pool is joined with jobs still queued.
#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(WorkerPool, EveryPostedJobRunsOnceBeforeJoinReturns) {
    std::atomic<int> ran{0};
    std::atomic<int> outer{0};  // the posters' jobs, counted apart so that every 100th posts one
    {
        WorkerPool pool(4);
        std::vector<std::thread> posters;
        for (int p = 0; p < 8; ++p)
            posters.emplace_back([&] {
                for (int i = 0; i < 2000; ++i)
                    pool.post([&] {
                        ++ran;
                        if (++outer % 100 == 0)
                            pool.post([&] { ++ran; });  // a job that posts another
                    });
            });
        for (auto& t : posters) t.join();
        // Jobs still queued when the pool goes away run before it is gone.
        for (int i = 0; i < 100; ++i)
            pool.post([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 16000 + 16000 / 100 + 100);
}

// A job that works long and lets waiting jobs run between its steps does not keep them waiting
// until it ends, even when it holds the only worker.
TEST(WorkerPool, ALongJobLetsAWaitingJobRunBetweenItsSteps) {
    std::atomic<bool> longJobStarted{false}, waitingJobRan{false}, ranBeforeTheLongJobEnded{false};
    std::atomic<bool> nestedLetIn{false};
    {
        WorkerPool pool(1);
        pool.post([&] {
            longJobStarted = true;
            const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!waitingJobRan && std::chrono::steady_clock::now() < cap) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // one step
                WorkerPool::letWaitingJobRun();
            }
            ranBeforeTheLongJobEnded = waitingJobRan.load();
        });
        while (!longJobStarted) std::this_thread::yield();
        pool.post([&] {
            // A job let in does not let a further one in: it would stack without end.
            pool.post([&] { nestedLetIn = true; });
            WorkerPool::letWaitingJobRun();
            EXPECT_FALSE(nestedLetIn.load());
            waitingJobRan = true;
        });
    }
    EXPECT_TRUE(ranBeforeTheLongJobEnded.load());
    EXPECT_TRUE(nestedLetIn.load()) << "the job it posted still ran, in its turn";
}
