// Two thread pools that grow whenever every thread is busy, so no task waits behind a
// blocked one. Idle threads stay and take the next task.
#include "common/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tw {
namespace {

class GrowingPool {
public:
    GrowingPool() = default;
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    ~GrowingPool() {
        std::unique_lock lock(mutex_);
        stop_ = true;
        wake_.notify_all();
        gone_.wait(lock, [this] { return live_ == 0; });
    }

    void submit(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        // Every queued job needs a thread of its own that is free to take it.
        if (queue_.size() > idle_) {
            ++live_;
            std::thread([this] { work(); }).detach();
        } else {
            wake_.notify_one();
        }
    }

private:
    // Threads idle this long go, except the last few, which stay ready.
    static constexpr auto kIdleExit = std::chrono::seconds(30);
    static constexpr size_t kKeepIdle = 4;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable gone_;
    std::deque<std::function<void()>> queue_;
    size_t live_ = 0;
    size_t idle_ = 0;
    bool stop_ = false;

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                if (stop_) break;
                ++idle_;
                bool woken = wake_.wait_for(lock, kIdleExit, [this] { return stop_ || !queue_.empty(); });
                --idle_;
                if (!woken && idle_ >= kKeepIdle) break;
                continue;
            }
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
        if (--live_ == 0) gone_.notify_all();
    }
};

}  // namespace

struct Runtime::Impl {
    std::mutex mutex;
    std::condition_variable done;
    size_t outstanding = 0;  // queued or running, on both pools
    // Declared last: destroyed (and joined) first, while the counters above still exist.
    GrowingPool blocking;
    GrowingPool workers;

    std::function<void()> counted(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex);
            ++outstanding;
        }
        return [this, fn = std::move(fn)]() mutable {
            fn();
            fn = nullptr;  // its captures go before wait_idle can return
            std::lock_guard lock(mutex);
            if (--outstanding == 0) done.notify_all();
        };
    }
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime::~Runtime() { wait_idle(); }

void Runtime::spawn(std::function<void()> task) { impl_->workers.submit(impl_->counted(std::move(task))); }

void Runtime::submit_blocking(std::function<void()> fn) { impl_->blocking.submit(impl_->counted(std::move(fn))); }

void Runtime::wait_idle() {
    std::unique_lock lock(impl_->mutex);
    impl_->done.wait(lock, [this] { return impl_->outstanding == 0; });
}

}  // namespace tw
