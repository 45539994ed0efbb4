#pragma once
// The settings file "data.json" in the configuration folder, and the write scheme that
// the history file shares: indented JSON to a "json.tmp" sibling, mode 0600, flushed to
// disk, then renamed over the file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/records.h"

namespace tw {

// The file's path in the configuration folder, after creating the folder.
Result<std::filesystem::path> app_config_file(const AppHandle& app, std::string_view name);

// The whole file as UTF-8 text; nullopt when the path cannot be looked up (missing, or a
// folder on the way unreadable); the system's error text when it cannot be read.
Result<std::optional<std::string>> read_store_file_text(const std::filesystem::path& path);

// Writes text to the "json.tmp" sibling of path, sets 0600, syncs it and renames it over path.
Status replace_store_file(const std::filesystem::path& path, std::string_view text);

// Empty data when "data.json" does not exist; "Corrupt file {}: {}" when it does not parse.
Result<AppData> load_app_data(const AppHandle& app);
Status save_app_data(const AppHandle& app, const AppData& data);

// The commands load_data (secrets migrated out of an old file, markers in the reply)
// and save_data (secrets synced to the store, then the file written without them).
Result<AppData> load_data(const AppHandle& app);
Status save_data(const AppHandle& app, AppData data);

}  // namespace tw
