/*
 * Tests progress reporting: human_size formatting, the exact JSON of import-progress and
 * import-log events, ProgressTracker's throttling and rate, and the fixed message texts. A
 * test::TestAppHandle captures each event so it can be read back by name. The *_at variants of
 * ProgressTracker take an explicit Clock time point, so throttling and rate are checked without
 * waiting.
 */
#include "import/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressTracker::Clock;

// Records a non-fatal failure and returns an empty value when a payload is not JSON.
json::Value payload(const test::EmittedEvent& e) {
    auto v = json::parse(e.payload);
    EXPECT_TRUE(v) << e.payload;
    return v ? *v : json::Value{};
}

// Units step by 1024 up to TB, the top unit, with one decimal. 1048575 is 1023.999 KB, which
// rounds to 1024.0 KB without moving up to MB. 2^50 stays at 1024.0 TB.
TEST(HumanSize, FormatsWithOneDecimalTiesToEven) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 B"},
        {512, "512.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},  // 1.25 exactly: the even digit stays
        {1792, "1.8 KB"},  // 1.75 exactly
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {uint64_t{1} << 40, "1.0 TB"},
        {uint64_t{1} << 50, "1024.0 TB"},
        {std::numeric_limits<uint64_t>::max(), "16777216.0 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}

TEST(ProgressEvents, PayloadsAreCompactJsonInFieldOrder) {
    test::TestAppHandle app;
    JobContext ctx{&app, "imp-1"};
    // The database name is backquoted in the message, and its embedded quote is escaped as \" in
    // the payload.
    report_progress(ctx, stage::kWipe, progress_text::wiping("a\"b"), 0, 0);
    log_info(ctx, progress_text::using_zip_entry("dumps/db.sql", 1280));
    // An infinite rate is written as null, while the zero rate of the first event is written as
    // 0.0, keeping its decimal point.
    emit_import_progress(ctx, ImportProgress{"imp-1", "import", "m", 1, 2, std::numeric_limits<double>::infinity()});

    auto events = app.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "import-progress");
    EXPECT_EQ(events[0].payload,
              R"j({"configId":"imp-1","stage":"wipe","message":"Dropping and recreating `a\"b`","current":0,"total":0,"rate":0.0})j");
    EXPECT_EQ(events[1].name, "import-log");
    EXPECT_EQ(events[1].payload, R"j({"configId":"imp-1","level":"info","line":"Using zip entry dumps/db.sql (1.2 KB)"})j");
    EXPECT_EQ(events[2].payload, R"j({"configId":"imp-1","stage":"import","message":"m","current":1,"total":2,"rate":null})j");

    // With no handle, log_info sends nothing and the count stays at 3.
    JobContext silent{nullptr, "imp-2"};
    log_info(silent, "dropped");  // no handle: nothing to send, nothing to fail
    EXPECT_EQ(app.events().size(), 3u);
}

TEST(ProgressTracker, ThrottlesUnforcedUpdatesTo200ms) {
    test::TestAppHandle app;
    JobContext ctx{&app, "imp"};
    Clock::time_point t0{};
    // start_at sends an event at once, with current 0 and rate 0.
    auto tracker = ProgressTracker::start_at(ctx, stage::kImport, "Importing into `db`", 1000, t0);
    tracker.update_at(10, false, t0 + 199ms);  // held back
    tracker.update_at(20, false, t0 + 200ms);  // exactly 200 ms: sent
    // The 200 ms window runs from the last sent event, not the last call, so this update counts
    // from the send at 200 ms.
    tracker.update_at(30, false, t0 + 399ms);  // 199 ms after the last send: held back
    tracker.update_at(40, true, t0 + 401ms);   // forced: sent however soon

    auto events = app.events_named("import-progress");
    ASSERT_EQ(events.size(), 3u);
    std::vector<uint64_t> currents;
    for (const auto& e : events) {
        auto v = payload(e);
        currents.push_back(*v.find("current")->as_u64());
        EXPECT_EQ(v.find("message")->text, "Importing into `db`");
        EXPECT_EQ(*v.find("total")->as_u64(), 1000u);
        EXPECT_EQ(v.find("stage")->text, "import");
    }
    EXPECT_EQ(currents, (std::vector<uint64_t>{0, 20, 40}));
    EXPECT_EQ(*payload(events[0]).find("rate")->as_f64(), 0.0);
}

// Rate is bytes over all the time since the stage started, with the elapsed time floored at 1 ms.
// So 5000 bytes after 200 µs gives 5000 / 0.001 = 5,000,000, and 1000 bytes after 4 s gives 250.
TEST(ProgressTracker, RateIsTheWholeStageAverageWithAMillisecondFloor) {
    struct Case {
        uint64_t bytes;
        Clock::duration after;
        double rate;
    } cases[] = {
        {5000, 200us, 5'000'000.0},  // raised to 1 ms
        {0, 200us, 0.0},
        {1000, 2s, 500.0},
        {1000, 4s, 250.0},  // a stalled stage shows a falling rate
    };
    for (const auto& c : cases) {
        test::TestAppHandle app;
        JobContext ctx{&app, "imp"};
        Clock::time_point t0{};
        // Each case uses a fresh tracker, so the start event and one forced update make exactly
        // two events.
        auto tracker = ProgressTracker::start_at(ctx, stage::kDownload, "Downloading k", 0, t0);
        tracker.update_at(c.bytes, true, t0 + c.after);
        auto events = app.events_named("import-progress");
        ASSERT_EQ(events.size(), 2u);
        EXPECT_DOUBLE_EQ(*payload(events[1]).find("rate")->as_f64(), c.rate) << c.bytes;
    }
    // A clock reading before the start counts as the floor, not as a negative rate.
    EXPECT_DOUBLE_EQ(progress_rate(10, -5ms), 10'000.0);
}

TEST(ProgressTracker, RealClockFirstForcedUpdateIsSent) {
    test::TestAppHandle app;
    JobContext ctx{&app, "imp"};
    auto tracker = ProgressTracker::start(ctx, stage::kSnapshot, progress_text::snapshotting("db"), 0);
    tracker.update(5, false);  // right after the start: throttled
    tracker.update(5, true);
    // The count is the start event plus the forced update, because a forced update is sent however
    // soon it comes.
    EXPECT_EQ(app.events_named("import-progress").size(), 2u);
}

TEST(ProgressText, MessagesAndLogLines) {
    EXPECT_EQ(progress_text::locate("bkt", "dumps/"), "Looking for newest .zip/.gz/.sql in s3://bkt/dumps/");
    EXPECT_EQ(progress_text::importing("db", true), "Importing into `db` (fast mode)");
    EXPECT_EQ(progress_text::importing("db", false), "Importing into `db`");
    EXPECT_EQ(progress_text::latest("a/b.sql.gz", 2048, "2024-01-02T03:04:05Z"),
              "Latest: a/b.sql.gz (2.0 KB, 2024-01-02T03:04:05Z)");
    // Both sizes go through human_size: 1048576 becomes 1.0 MB and 1024 becomes 1.0 KB.
    EXPECT_EQ(progress_text::snapshot_saved("/s/1.sql.gz", 1048576, 1024), "Snapshot saved: /s/1.sql.gz (1.0 MB SQL → 1.0 KB gz)");
    EXPECT_EQ(progress_text::nothing_to_snapshot("db"), "`db` doesn't exist yet — nothing to snapshot");
}

}  // namespace
}  // namespace tw
