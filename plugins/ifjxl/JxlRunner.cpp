/*
 * Hands out the tasks of one job at a time. Run publishes the function and its range under the
 * mutex, raises the job number, wakes the workers and then draws tasks itself as thread 0. It
 * returns only once every worker has left the job, so the next call can overwrite the job's
 * fields.
 */
#include "JxlRunner.h"

TJxlRunner::~TJxlRunner()
{
    {
        // Set under the lock, or a worker that has just tested the condition but not yet gone to
        // sleep could miss the wake-up and block the join.
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

void TJxlRunner::Drain(size_t ThreadId)
{
    for (;;) {
        uint32_t task = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= end_)
                return;
            task = next_++;
        }
        // Called outside the lock, so that tasks overlap; only claiming an index is serialised.
        func_(opaque_, task, ThreadId);
        tasksDone_.fetch_add(1, std::memory_order_relaxed);
        if (ThreadId == 0)
            Report();
    }
}

void TJxlRunner::Report() const
{
    if (hook_ != nullptr)
        hook_(hookOpaque_, tasksDone_.load(std::memory_order_relaxed), end_ - start_);
}

void TJxlRunner::Work(size_t ThreadId)
{
    // Not the current job number: a thread that starts late must still join the first job, since
    // busy_ already counts it.
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || job_ != seen; });
            if (quit_)
                return;
            seen = job_;
        }
        Drain(ThreadId);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        done_.notify_one();
    }
}

JxlParallelRetCode TJxlRunner::Run(void *Runner, void *Opaque, JxlParallelRunInit Init, JxlParallelRunFunction Func,
                                   uint32_t Start, uint32_t End)
{
    auto *self = static_cast<TJxlRunner *>(Runner);
    if (self->stopped_ || !self->OnCallingThread())
        return -1;
    // libjxl keeps state per thread id, so it is told of every thread there
    // may be, serial or not.
    if (const int initialised = Init(Opaque, self->workers_ + 1); initialised != 0)
        return initialised;
    if (Start >= End)
        return 0;
    if (self->serial_ || self->workers_ == 0 || End - Start == 1) {
        self->start_ = Start;
        self->end_ = End;
        self->tasksDone_ = 0;
        for (uint32_t task = Start; task < End; ++task) {
            Func(Opaque, task, 0);
            self->tasksDone_.fetch_add(1, std::memory_order_relaxed);
            self->Report();
        }
        return 0;
    }
    if (self->threads_.empty()) {
        // No exception may cross back into libjxl: without threads the
        // calling thread takes every task.
        try {
            self->threads_.reserve(self->workers_);
            for (size_t i = 0; i < self->workers_; ++i)
                self->threads_.emplace_back(&TJxlRunner::Work, self, i + 1);
        } catch (...) {
        }
    }
    {
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->func_ = Func;
        self->opaque_ = Opaque;
        self->next_ = Start;
        self->start_ = Start;
        self->end_ = End;
        self->tasksDone_ = 0;
        // The threads that really started, perhaps fewer than workers_; counting the others would
        // leave the wait below without end.
        self->busy_ = self->threads_.size();
        ++self->job_;
    }
    self->wake_.notify_all();
    self->Drain(0);
    std::unique_lock<std::mutex> lock(self->mutex_);
    while (!self->done_.wait_for(lock, std::chrono::milliseconds(4), [self] { return self->busy_ == 0; })) {
        // The hook runs unlocked, so that finishing workers can still lower busy_.
        lock.unlock();
        self->Report();
        lock.lock();
    }
    return 0;
}
