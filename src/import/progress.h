#pragma once
// Progress and log events of import and restore jobs ("import-progress", "import-log").
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/record.h"
#include "lib/store/app_handle.h"

namespace tw {

inline constexpr std::string_view kImportProgressEvent = "import-progress";
inline constexpr std::string_view kImportLogEvent = "import-log";

// Stage names, in the order a job passes them; a run ends with exactly one of the last three.
namespace stage {
inline constexpr std::string_view kLocate = "locate";
inline constexpr std::string_view kDownload = "download";
inline constexpr std::string_view kPrepare = "prepare";
inline constexpr std::string_view kSnapshot = "snapshot";
inline constexpr std::string_view kWipe = "wipe";
inline constexpr std::string_view kImport = "import";
inline constexpr std::string_view kPost = "post";
inline constexpr std::string_view kDone = "done";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kCancelled = "cancelled";
}  // namespace stage

inline constexpr std::string_view kLevelInfo = "info";
inline constexpr std::string_view kLevelError = "error";

// Payload of "import-progress". rate is empty (written as null) when it is not finite.
struct ImportProgress {
    std::string config_id;
    std::string stage;
    std::string message;
    uint64_t current = 0;
    uint64_t total = 0;
    std::optional<double> rate = 0.0;
};

// Payload of "import-log": one line without a line break, level "info" or "error".
struct ImportLogLine {
    std::string config_id;
    std::string level;
    std::string line;
};

// What every sender of a job's events carries. Without an application handle nothing is sent.
// Cheap to copy: every thread of a job that sends events takes its own copy.
struct JobContext {
    AppHandle* app = nullptr;
    std::string import_id;
};

// Raw senders; failures to deliver are ignored.
void emit_import_progress(const JobContext& ctx, ImportProgress progress);
void emit_import_log(const JobContext& ctx, ImportLogLine line);

// One-shot progress with rate 0, for stages that count nothing (or report once).
void report_progress(const JobContext& ctx, std::string_view stage, std::string_view message, uint64_t current,
                     uint64_t total);
void log_info(const JobContext& ctx, std::string line);
void log_error(const JobContext& ctx, std::string line);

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
std::string done(std::string_view label, std::string_view elapsed);          // "Imported {} in {}"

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

template <>
struct tw::RecordInfo<tw::ImportProgress> {
    static constexpr std::string_view name = "ImportProgress";
    static inline const auto fields = std::make_tuple(
        tw::field("configId", &ImportProgress::config_id), tw::field("stage", &ImportProgress::stage),
        tw::field("message", &ImportProgress::message), tw::field("current", &ImportProgress::current),
        tw::field("total", &ImportProgress::total), tw::nullable("rate", &ImportProgress::rate));
};

template <>
struct tw::RecordInfo<tw::ImportLogLine> {
    static constexpr std::string_view name = "ImportLogLine";
    static inline const auto fields =
        std::make_tuple(tw::field("configId", &ImportLogLine::config_id), tw::field("level", &ImportLogLine::level),
                        tw::field("line", &ImportLogLine::line));
};
