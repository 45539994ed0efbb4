#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/runtime.h"

namespace tw {
namespace {

// Twenty jobs each hold a blocking call open until a burst of short tasks, started
// after them, has finished. With pools that do not grow the burst would wait for the
// jobs, which give up after a bounded time and count as starved.
TEST(Runtime, BlockedJobsDoNotStarveOtherTasks) {
    Runtime rt;
    constexpr int kJobs = 20, kBurst = 200;
    std::mutex mutex;
    std::condition_variable cv;
    int burst_left = kBurst;
    std::atomic<int> starved{0};
    std::atomic<int> results{0};
    for (int j = 0; j < kJobs; ++j) {
        rt.spawn([&, j] {
            results += rt.run_blocking([&, j] {
                std::unique_lock lock(mutex);
                if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return burst_left == 0; })) ++starved;
                return j;
            });
        });
    }
    for (int i = 0; i < kBurst; ++i) {
        rt.spawn([&] {
            if (rt.run_blocking([] { return 1; }) != 1) return;
            std::lock_guard lock(mutex);
            if (--burst_left == 0) cv.notify_all();
        });
    }
    rt.wait_idle();
    EXPECT_EQ(starved.load(), 0);
    EXPECT_EQ(burst_left, 0);
    EXPECT_EQ(results.load(), kJobs * (kJobs - 1) / 2);
}

TEST(Runtime, WaitIdleCoversTasksStartedByTasksAndRethrowsBlockingErrors) {
    Runtime rt;
    std::atomic<int> count{0};
    for (int i = 0; i < 10; ++i) {
        rt.spawn([&] {
            rt.spawn([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++count;
            });
            ++count;
        });
    }
    rt.wait_idle();
    EXPECT_EQ(count.load(), 20);
    EXPECT_THROW(rt.run_blocking([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

}  // namespace
}  // namespace tw
