#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The threads that run the calls. A job goes to the worker that became idle last, so that a
// load of N calls at a time keeps using the same N workers: their database connections, with
// the statements and pages they cache, stay warm, and the rest stay unused.
class WorkerPool {
public:
    explicit WorkerPool(size_t workers);
    ~WorkerPool();  // runs the queued jobs, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);
    // Called by a job between two steps of a long work (the calls of a batch): when jobs wait
    // for a worker because every one is busy, the oldest of them runs here and now, so that a
    // few long works cannot keep everyone else waiting. A job run this way does not let others
    // run in turn. Does nothing outside a worker of a pool or when nobody waits.
    static void letWaitingJobRun();
    // Waits until every job posted so far has run and the workers have ended.
    void join();

private:
    struct Worker {
        std::condition_variable wake;
        std::function<void()> job;  // handed over while idle
    };

    void run(Worker& self);

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;  // jobs that found no idle worker
    std::vector<Worker*> idle_;                // most recently idle last
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};
