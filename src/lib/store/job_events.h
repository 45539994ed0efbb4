#pragma once
// Progress and log events of import and restore jobs ("import-progress", "import-log"). They sit
// in this layer because the job end, which every job passes, sends the last of them.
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
