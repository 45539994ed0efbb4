#pragma once
// The shared async runtime: worker threads for tasks and a blocking pool for calls
// that block (network, files of a job, child processes). Both pools grow when every
// thread is busy, so twenty jobs and a burst of commands at once all make progress.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tw {

class Runtime {
public:
    Runtime();
    ~Runtime();  // waits for every task and blocking call to finish
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts a task on the worker pool; detached, it always runs to its end.
    void spawn(std::function<void()> task);

    // Runs f on the blocking pool and waits for its result on the calling thread.
    template <class F>
    auto run_blocking(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        std::packaged_task<R()> job(std::forward<F>(f));
        auto fut = job.get_future();
        submit_blocking([j = std::make_shared<std::packaged_task<R()>>(std::move(job))] { (*j)(); });
        return fut.get();
    }

    // Waits until no task and no blocking call is running or queued.
    void wait_idle();

private:
    void submit_blocking(std::function<void()> fn);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tw
