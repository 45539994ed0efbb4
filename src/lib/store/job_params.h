#pragma once
// What a job needs of a saved import, after the checks that protect the target database.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/records.h"

namespace tw {

struct SnapshotTarget {
    std::filesystem::path dir;  // the import's snapshot folder; not created here
    uint32_t keep = 1;          // at least 1
};

struct ImportJob {
    MysqlConn conn;                         // as saved, password filled in
    std::string database;                   // trimmed, letter case as typed
    std::string post_import_sql;            // unchanged
    std::optional<SnapshotTarget> snapshot; // absent when snapshots are off
    bool fast_mode = true;
};

struct LoadedImport {
    ImportConfig config;  // a copy, MySQL password filled in
    AppData data;         // the settings as loaded
};

// "Import config not found — save it first" when no import has the id.
Result<LoadedImport> load_import_config(const AppHandle& app, const std::string& import_id);

// "No target database configured", "Refusing to wipe system database `{}`", or the
// snapshot folder's error.
Result<ImportJob> build_import_job(const AppHandle& app, const ImportConfig& config);

}  // namespace tw
