#pragma once
// The history file "history.json": the outcome of the last job of each import.
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "common/record.h"
#include "common/result.h"
#include "lib/store/app_handle.h"

namespace tw {

struct LastImport {
    std::string key;          // imported S3 key or "snapshot {file}"; empty after a failure
    std::string finished_at;  // time text of the end
    bool ok = false;
    std::string message;      // "Completed in …" or the error text
};

// Import id -> last outcome. The order of the members in the file carries no meaning.
using History = std::map<std::string, LastImport>;

Result<History> read_history(const AppHandle& app);
void insert_history_entry(History& history, const std::string& import_id, LastImport entry);

// Reads, inserts and rewrites the history under one process-wide lock, so two jobs that
// end together both keep their entry. Every failure is dropped (the entry is lost).
void record_history_entry(const AppHandle& app, const std::string& import_id, LastImport entry);

// The command load_history.
Result<History> load_history(const AppHandle& app);

}  // namespace tw

template <>
struct tw::RecordInfo<tw::LastImport> {
    static constexpr std::string_view name = "LastImport";
    static inline const auto fields = std::make_tuple(
        tw::field("key", &LastImport::key),
        tw::field("finishedAt", &LastImport::finished_at),
        tw::field("ok", &LastImport::ok),
        tw::field("message", &LastImport::message));
};
