/*
 * Closes an import or restore job. It reports the final stage, records the outcome in the history,
 * tells listeners that the history and the import's files changed, and frees the id in Running.
 */
#include "lib/store/job_end.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/time_text.h"
#include "lib/store/app_handle.h"
#include "lib/store/elapsed.h"
#include "lib/store/history.h"
#include "lib/store/job_events.h"
#include "lib/store/running.h"

namespace tw {

void finish_job(AppHandle& app, Running& running, const std::string& import_id,
                std::chrono::steady_clock::time_point start, const JobResult& result) {
    const std::string elapsed = elapsed_text(start, std::chrono::steady_clock::now());
    const JobContext ctx{&app, import_id};

    LastImport entry;
    // A success carries the loaded label, which becomes the history key. A cancel or an error
    // leaves the key empty and ok false.
    if (result) {
        report_progress(ctx, stage::kDone, fmt::format("Imported {} in {}", *result, elapsed), 0, 0);
        entry.key = *result;
        entry.ok = true;
        entry.message = fmt::format("Completed in {}", elapsed);
    } else if (result.error() == kImportCancelled) {
        report_progress(ctx, stage::kCancelled, result.error(), 0, 0);
        entry.message = result.error();
    } else {
        log_error(ctx, result.error());
        report_progress(ctx, stage::kError, result.error(), 0, 0);
        entry.message = result.error();
    }
    // Wall-clock UTC time for the history. The elapsed time uses the steady clock instead, so
    // clock changes don't skew it.
    entry.finished_at = rfc3339_utc(std::chrono::system_clock::now());
    record_history_entry(app, import_id, std::move(entry));

    app.emit("history-changed", "null");
    std::string id_json;
    json::write_string(id_json, import_id);
    app.emit("files-changed", std::move(id_json));

    // Last, so register_running keeps refusing a new job for this id until the history entry and
    // the events are out.
    running.remove(import_id);
}

}  // namespace tw
