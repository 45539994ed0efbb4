#pragma once
// Byte-counting progress of a job stage, and the wording of the job messages and log lines
// (the final ones are worded by the job end).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/store/job_events.h"

namespace tw {

// One byte-counting stage: at most one event per 200 ms, rate averaged over the whole stage.
// Belongs to the thread of the loop that drives the stage.
class ProgressTracker {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kThrottle = std::chrono::milliseconds(200);

    // Sends the stage's first event {current 0, total, rate 0}.
    static ProgressTracker start(const JobContext& ctx, std::string_view stage, std::string message, uint64_t total);

    // Sends {current, total, rate} unless force is false and less than 200 ms passed since the last event.
    void update(uint64_t current, bool force);
    // The same with the clock reading supplied (the clock the tracker was started on).
    void update_at(uint64_t current, bool force, Clock::time_point now);

    // As start, with the stage's start instant supplied.
    static ProgressTracker start_at(const JobContext& ctx, std::string_view stage, std::string message,
                                    uint64_t total, Clock::time_point now);

    uint64_t total() const { return total_; }

private:
    ProgressTracker(const JobContext& ctx, std::string_view stage, std::string message, uint64_t total,
                    Clock::time_point t0)
        : message_(std::move(message)), stage_(stage), started_(t0), last_emit_(t0), ctx_(&ctx), total_(total) {}

    std::string message_;
    std::string_view stage_;
    Clock::time_point started_;
    Clock::time_point last_emit_;
    const JobContext* ctx_;
    uint64_t total_;
};

// Bytes per second of `current` bytes over `elapsed`, the time raised to at least 1 ms.
double progress_rate(uint64_t current, std::chrono::nanoseconds elapsed);

// "1.2 KB": bytes in B/KB/MB/GB/TB with one decimal, ties to the even digit.
std::string human_size(uint64_t bytes);

// Messages and log lines of the jobs, worded in one place.
namespace progress_text {
std::string locate(std::string_view bucket, std::string_view prefix);       // "Looking for newest ..."
inline constexpr std::string_view kCachedDownload = "Unchanged in S3 — using cached download";
std::string downloading(std::string_view key);                               // "Downloading {}"
std::string restoring_snapshot(std::string_view file);                       // "Restoring snapshot {}"
inline constexpr std::string_view kInspecting = "Inspecting archive";
std::string snapshotting(std::string_view database);                         // "Snapshotting `{}` before wiping"
std::string wiping(std::string_view database);                               // "Dropping and recreating `{}`"
std::string importing(std::string_view database, bool fast_mode);            // "Importing into `{}`{}"
inline constexpr std::string_view kPostSql = "Running post-import SQL";

std::string latest(std::string_view key, uint64_t size, std::string_view last_modified);  // "Latest: {} ({}, {})"
std::string cache_hit(std::string_view etag);                                // "Cache hit (ETag {}), skipping download"
std::string downloaded_to(std::string_view path);                            // "Downloaded to {}"
std::string restoring(std::string_view path);                                // "Restoring {}"
std::string using_zip_entry(std::string_view name, uint64_t size);           // "Using zip entry {} ({})"
std::string nothing_to_snapshot(std::string_view database);                  // "`{}` doesn't exist yet — nothing to snapshot"
std::string snapshot_saved(std::string_view path, uint64_t sql_bytes, uint64_t gz_bytes);  // "Snapshot saved: ..."
std::string pruned(std::string_view file);                                   // "Pruned old snapshot {}"
std::string recreated(std::string_view database);                            // "Database `{}` recreated"
inline constexpr std::string_view kPostSqlApplied = "Post-import SQL applied";
}  // namespace progress_text

}  // namespace tw
