#include "lib/store/job_end.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/time_text.h"
#include "lib/store/app_handle.h"
#include "lib/store/elapsed.h"
#include "lib/store/history.h"
#include "lib/store/running.h"

namespace tw {
namespace {

// The job events leave from the layer above; this end sits below it, so it writes the
// two payloads with the same field order ("import-progress", "import-log") itself.
void emit_final_progress(AppHandle& app, const std::string& id, std::string_view stage, const std::string& message) {
    auto v = json::Value::object();
    v.add("configId", json::Value::from_string(id));
    v.add("stage", json::Value::from_string(std::string(stage)));
    v.add("message", json::Value::from_string(message));
    v.add("current", json::Value::from_u64(0));
    v.add("total", json::Value::from_u64(0));
    v.add("rate", json::Value::from_f64(0.0));
    app.emit("import-progress", json::write(v));
}

void emit_error_line(AppHandle& app, const std::string& id, const std::string& line) {
    auto v = json::Value::object();
    v.add("configId", json::Value::from_string(id));
    v.add("level", json::Value::from_string("error"));
    v.add("line", json::Value::from_string(line));
    app.emit("import-log", json::write(v));
}

}  // namespace

void finish_job(AppHandle& app, Running& running, const std::string& import_id,
                std::chrono::steady_clock::time_point start, const JobResult& result) {
    const std::string elapsed = elapsed_text(start, std::chrono::steady_clock::now());

    LastImport entry;
    if (result) {
        emit_final_progress(app, import_id, "done", fmt::format("Imported {} in {}", *result, elapsed));
        entry.key = *result;
        entry.ok = true;
        entry.message = fmt::format("Completed in {}", elapsed);
    } else if (result.error() == kImportCancelled) {
        emit_final_progress(app, import_id, "cancelled", result.error());
        entry.message = result.error();
    } else {
        emit_error_line(app, import_id, result.error());
        emit_final_progress(app, import_id, "error", result.error());
        entry.message = result.error();
    }
    entry.finished_at = rfc3339_utc(std::chrono::system_clock::now());
    record_history_entry(app, import_id, std::move(entry));

    app.emit("history-changed", "null");
    std::string id_json;
    json::write_string(id_json, import_id);
    app.emit("files-changed", std::move(id_json));

    running.remove(import_id);
}

}  // namespace tw
