#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The threads that run the calls. A job goes to the worker that became idle last, so that a
// load of N calls at a time keeps using the same N workers: their database connections, with
// the statements and pages they cache, stay warm, and the rest stay unused. Jobs that find no
// idle worker wait in a queue of at most maxQueued; past it post() refuses the job at once, so
// that a client is told the server is busy instead of waiting behind every call before it.
class WorkerPool {
public:
    explicit WorkerPool(size_t workers, size_t maxQueued = SIZE_MAX);
    ~WorkerPool();  // runs the queued jobs, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False, the job dropped unrun, when the queue is full.
    bool post(std::function<void()> job);
    // Jobs waiting for a worker.
    size_t queued() const;
    size_t maxQueued() const { return maxQueued_; }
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

    const size_t maxQueued_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;  // jobs that found no idle worker
    std::vector<Worker*> idle_;                // most recently idle last
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};
