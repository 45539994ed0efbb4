/*
 * Turns byte counts into throttled progress events that carry an average rate, formats byte sizes,
 * and words the job messages. A tracker is made with start or start_at, which sends the stage's
 * zero event at once. Later update calls pass the running count, and they only emit once 200 ms
 * have passed since the last event, unless forced. Each event's rate is the count divided by the
 * time since the stage started. human_size supplies the sizes shown in the progress_text messages.
 */
#include "import/progress.h"

#include <fmt/format.h>

namespace tw {

double progress_rate(uint64_t current, std::chrono::nanoseconds elapsed) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    // Any elapsed time under 1 ms, including a negative one, counts as 1 ms, so an update right
    // after the start never divides by zero. For example, 5000 bytes after 0.2 ms gives 5000 /
    // 0.001 = 5,000,000 B/s.
    if (!(seconds >= 0.001)) seconds = 0.001;
    return static_cast<double>(current) / seconds;
}

ProgressTracker ProgressTracker::start(const JobContext& ctx, std::string_view stage, std::string message,
                                       uint64_t total) {
    return start_at(ctx, stage, std::move(message), total, Clock::now());
}

ProgressTracker ProgressTracker::start_at(const JobContext& ctx, std::string_view stage, std::string message,
                                          uint64_t total, Clock::time_point now) {
    // The zero event goes out before the tracker exists, so the stage appears even if no update
    // follows. The message is read here before it is moved into the tracker.
    report_progress(ctx, stage, message, 0, total);
    return ProgressTracker(ctx, stage, std::move(message), total, now);
}

void ProgressTracker::update(uint64_t current, bool force) { update_at(current, force, Clock::now()); }

void ProgressTracker::update_at(uint64_t current, bool force, Clock::time_point now) {
    // The window is measured from the last emitted event, not the last call. With an emit at 0 ms,
    // a call at 150 ms is dropped and one at 210 ms goes out, which starts the next window at 210
    // ms. A forced call always emits and restarts the window.
    if (!force && now - last_emit_ < kThrottle) return;
    last_emit_ = now;
    // The rate is averaged from started_, not from the previous event, so it smooths out bursts
    // over the whole stage.
    double rate = progress_rate(current, now - started_);
    emit_import_progress(*ctx_, ImportProgress{ctx_->import_id, std::string(stage_), message_, current, total_, rate});
}

std::string human_size(uint64_t bytes) {
    static constexpr std::string_view units[] = {"B", "KB", "MB", "GB", "TB"};
    double x = static_cast<double>(bytes);
    size_t unit = 0;
    // Values under 1024 stay in B with no division. The loop stops at TB, so larger values stay in
    // TB with a number above 1024. For example, 1536 divides once to 1.5 and gives "1.5 KB".
    if (bytes >= 1024) {
        x /= 1024;
        unit = 1;
        while (x >= 1024 && unit < 4) {
            x /= 1024;
            ++unit;
        }
    }
    // fmt prints the exact binary value correctly rounded, so an exact tie such as 1.25 keeps the even digit.
    return fmt::format("{:.1f} {}", x, units[unit]);
}

namespace progress_text {
std::string locate(std::string_view bucket, std::string_view prefix) {
    return fmt::format("Looking for newest .zip/.gz/.sql in s3://{}/{}", bucket, prefix);
}
std::string downloading(std::string_view key) { return fmt::format("Downloading {}", key); }
std::string restoring_snapshot(std::string_view file) { return fmt::format("Restoring snapshot {}", file); }
std::string snapshotting(std::string_view database) { return fmt::format("Snapshotting `{}` before wiping", database); }
std::string wiping(std::string_view database) { return fmt::format("Dropping and recreating `{}`", database); }
// The fast-mode suffix is the only part that changes with fast_mode.
std::string importing(std::string_view database, bool fast_mode) {
    return fmt::format("Importing into `{}`{}", database, fast_mode ? " (fast mode)" : "");
}
std::string latest(std::string_view key, uint64_t size, std::string_view last_modified) {
    return fmt::format("Latest: {} ({}, {})", key, human_size(size), last_modified);
}
std::string cache_hit(std::string_view etag) { return fmt::format("Cache hit (ETag {}), skipping download", etag); }
std::string downloaded_to(std::string_view path) { return fmt::format("Downloaded to {}", path); }
std::string restoring(std::string_view path) { return fmt::format("Restoring {}", path); }
std::string using_zip_entry(std::string_view name, uint64_t size) {
    return fmt::format("Using zip entry {} ({})", name, human_size(size));
}
std::string nothing_to_snapshot(std::string_view database) {
    return fmt::format("`{}` doesn't exist yet — nothing to snapshot", database);
}
std::string snapshot_saved(std::string_view path, uint64_t sql_bytes, uint64_t gz_bytes) {
    return fmt::format("Snapshot saved: {} ({} SQL → {} gz)", path, human_size(sql_bytes), human_size(gz_bytes));
}
std::string pruned(std::string_view file) { return fmt::format("Pruned old snapshot {}", file); }
std::string recreated(std::string_view database) { return fmt::format("Database `{}` recreated", database); }
}  // namespace progress_text

}  // namespace tw
