// The registry of running jobs: one job per import id, cancel flags shared with the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lib/store/running.h"

namespace tw {
namespace {

TEST(Running, OneJobPerImportUntilItsEntryIsRemoved) {
    Running running;
    EXPECT_TRUE(running.ids().empty());
    auto first = running.register_running("a");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(running.register_running("b").has_value());
    EXPECT_EQ(running.register_running("a").error(), "An import or restore is already running for this config");
    EXPECT_TRUE(running.register_running("A").has_value());  // ids compare byte for byte
    running.remove("A");

    auto ids = running.ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

    // Cancelling reaches the job's own flag; twice is harmless; an unknown id changes nothing.
    running.cancel("nobody");
    EXPECT_FALSE(is_cancelled(*first));
    running.cancel("a");
    running.cancel("a");
    EXPECT_TRUE(is_cancelled(*first));
    EXPECT_TRUE(running.contains("a"));  // the job's end removes it, not the cancel

    CancelFlag held = *first;
    running.remove("a");
    EXPECT_TRUE(is_cancelled(held));  // the job still holds its flag
    auto again = running.register_running("a");
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(is_cancelled(*again));  // a new job starts with a fresh flag
}

TEST(Running, RacingRegistrationsForOneIdLetExactlyOneThrough) {
    Running running;
    std::atomic<int> accepted{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 16; ++i)
        callers.emplace_back([&] {
            if (running.register_running("same")) ++accepted;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(running.ids(), std::vector<std::string>{"same"});
}

}  // namespace
}  // namespace tw
