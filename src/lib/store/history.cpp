#include "lib/store/history.h"

#include <fmt/format.h>

#include <mutex>

#include "lib/store/settings_file.h"

namespace tw {


void insert_history_entry(History& history, const std::string& import_id, LastImport entry) {
    history.insert_or_assign(import_id, std::move(entry));
}

Result<History> read_history(const AppHandle& app) {
    auto path = TRY(app_config_file(app, "history.json"));
    auto text = TRY(read_store_file_text(path));
    if (!text) return History{};
    // A repeated id keeps its last entry.
    auto history = read_json_text<History>(*text);
    if (!history) return fail(fmt::format("Corrupt file {}: {}", path.string(), history.error()));
    return std::move(*history);
}

void record_history_entry(const AppHandle& app, const std::string& import_id, LastImport entry) {
    // Read, insert and replace as one step: jobs ending together would otherwise each
    // rewrite the file from the same old state and share the temporary file.
    static std::mutex history_lock;
    std::lock_guard lock(history_lock);
    auto history = read_history(app);
    if (!history) return;
    insert_history_entry(*history, import_id, std::move(entry));
    auto path = app_config_file(app, "history.json");
    if (!path) return;
    (void)replace_store_file(*path, write_json(*history, json::Style::Indented));
}

Result<History> load_history(const AppHandle& app) { return read_history(app); }

}  // namespace tw
