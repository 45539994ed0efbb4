/*
 * Builds the import-progress and import-log payloads, writes them as JSON and sends them through
 * the job's application handle. Any exception is dropped, so event delivery never ends a job.
 */
#include "lib/store/job_events.h"

#include <cmath>

namespace tw {

void emit_import_progress(const JobContext& ctx, ImportProgress progress) {
    if (!ctx.app) return;
    // A NaN or infinite rate is cleared, so the payload writes null instead of a number JSON can't
    // hold.
    if (progress.rate && !std::isfinite(*progress.rate)) progress.rate.reset();
    try {
        ctx.app->emit(kImportProgressEvent, write_json(progress));
    } catch (...) {
        // A lost event never stops the job.
    }
}

void emit_import_log(const JobContext& ctx, ImportLogLine line) {
    if (!ctx.app) return;
    try {
        ctx.app->emit(kImportLogEvent, write_json(line));
    } catch (...) {
    }
}

void report_progress(const JobContext& ctx, std::string_view stage, std::string_view message, uint64_t current,
                     uint64_t total) {
    // The rate is fixed at 0.
    emit_import_progress(ctx, ImportProgress{ctx.import_id, std::string(stage), std::string(message), current, total, 0.0});
}

void log_info(const JobContext& ctx, std::string line) {
    emit_import_log(ctx, ImportLogLine{ctx.import_id, std::string(kLevelInfo), std::move(line)});
}

void log_error(const JobContext& ctx, std::string line) {
    emit_import_log(ctx, ImportLogLine{ctx.import_id, std::string(kLevelError), std::move(line)});
}

}  // namespace tw
