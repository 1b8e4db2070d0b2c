// libjxl's parallel work spread over worker threads and the calling thread.
// libjxl's own runner leaves the calling thread waiting; here it takes its
// share of the tasks and, between them, reports progress to the host, which
// only it may call.
#pragma once

#include <jxl/parallel_runner.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TJxlRunner {
public:
    // The workers start with the first job that is not run serially.
    explicit TJxlRunner(size_t Workers) : caller_(std::this_thread::get_id()), workers_(Workers) {}
    TJxlRunner(const TJxlRunner &) = delete;
    TJxlRunner &operator=(const TJxlRunner &) = delete;
    ~TJxlRunner();

    // JxlParallelRunner, with the runner as its opaque.
    static JxlParallelRetCode Run(void *Runner, void *Opaque, JxlParallelRunInit Init, JxlParallelRunFunction Func,
                                  uint32_t Start, uint32_t End);
    // Makes every later Run fail, so that libjxl gives up.
    void Stop() { stopped_ = true; }
    // Every task on the calling thread: for small pictures, where threads
    // cost more than they give, and progress then comes row by row.
    void SetSerial(bool Serial) { serial_ = Serial; }
    // Called on the calling thread after each task it ran and every few
    // milliseconds while it waits for the workers' last tasks, with how many
    // of the current job's tasks are done.
    void SetProgressHook(void (*Hook)(void *, uint32_t Done, uint32_t Tasks), void *Opaque)
    {
        hook_ = Hook;
        hookOpaque_ = Opaque;
    }
    bool OnCallingThread() const { return std::this_thread::get_id() == caller_; }

private:
    void Work(size_t ThreadId);
    // Takes tasks of the current job until none is left.
    void Drain(size_t ThreadId);
    void Report() const;

    std::thread::id caller_;
    size_t workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    JxlParallelRunFunction func_ = nullptr;
    void *opaque_ = nullptr;
    uint32_t start_ = 0;
    uint32_t end_ = 0;
    uint32_t next_ = 0;  // under mutex_
    std::atomic<uint32_t> tasksDone_{0};
    uint64_t job_ = 0;   // counts jobs, so that a worker knows a new one
    size_t busy_ = 0;    // workers still in the current job
    bool quit_ = false;
    bool stopped_ = false;
    bool serial_ = false;
    void (*hook_)(void *, uint32_t, uint32_t) = nullptr;
    void *hookOpaque_ = nullptr;
};
