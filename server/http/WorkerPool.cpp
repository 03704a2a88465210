/*
 * Runs jobs on a fixed set of threads, with one mutex over the queue and the idle list, released
 * while a job runs. post() hands a job to an idle worker or else queues it, and a worker takes
 * from the queue before going idle, so no job waits while a worker is listed idle.
 */
#include "WorkerPool.h"

#include <memory>

namespace {

// The pool whose worker this thread is, and whether it runs a job let in by letWaitingJobRun.
thread_local WorkerPool* ownPool = nullptr;
thread_local bool runningWaitingJob = false;

}  // namespace

WorkerPool::WorkerPool(size_t workers, size_t maxQueued) : maxQueued_(maxQueued) {
    for (size_t i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>());
    for (auto& w : workers_) threads_.emplace_back([this, worker = w.get()] { run(*worker); });
}

WorkerPool::~WorkerPool() {
    join();
}

bool WorkerPool::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
        Worker* w = idle_.back();
        idle_.pop_back();
        w->job = std::move(job);
        w->wake.notify_one();
        return true;
    }
    // With every worker busy and maxQueued_ at 2, two jobs wait and a third is refused.
    if (queue_.size() >= maxQueued_)
        return false;
    queue_.push_back(std::move(job));
    return true;
}

size_t WorkerPool::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void WorkerPool::letWaitingJobRun() {
    if (!ownPool || runningWaitingJob)
        return;
    std::function<void()> job;
    {
        std::lock_guard lock(ownPool->mutex_);
        if (ownPool->queue_.empty())
            return;
        job = std::move(ownPool->queue_.front());
        ownPool->queue_.pop_front();
    }
    // Keeps the nested job from taking another, so the stack holds at most one extra job.
    runningWaitingJob = true;
    job();
    runningWaitingJob = false;
}

void WorkerPool::join() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty())
            return;
        stopping_ = true;
        for (Worker* w : idle_) w->wake.notify_one();
    }
    // Joined without the mutex, which the workers need to finish.
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

void WorkerPool::run(Worker& self) {
    ownPool = this;
    std::unique_lock lock(mutex_);
    while (true) {
        std::function<void()> job;
        if (!queue_.empty()) {
            job = std::move(queue_.front());
            queue_.pop_front();
        } else if (stopping_) {
            return;
        } else {
            idle_.push_back(&self);
            self.wake.wait(lock, [&] { return self.job || stopping_; });
            // Without a job this worker is still in idle_: it must leave, or post() could hand a
            // job to an ended thread.
            if (!self.job) {
                std::erase(idle_, &self);
                continue;  // stopping: run what is still queued, then end
            }
            job = std::move(self.job);
            self.job = nullptr;
        }
        lock.unlock();
        job();
        lock.lock();
    }
}
