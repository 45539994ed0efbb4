/*
 * Turns a saved import into the inputs of a job. load_import_config copies the import out of the
 * settings and fills a missing MySQL password from the credential store. build_import_job then
 * checks the target database name and derives the snapshot folder and count.
 */
#include "lib/store/job_params.h"

#include <fmt/format.h>

#include <array>

#include "lib/store/file_folders.h"
#include "lib/store/keychain.h"
#include "lib/store/settings_file.h"
#include "common/text.h"

namespace tw {

Result<LoadedImport> load_import_config(const AppHandle& app, const std::string& import_id) {
    AppData data = TRY(load_app_data(app));
    const ImportConfig* found = nullptr;
    for (const auto& c : data.import_configs) {
        if (c.id == import_id) {
            found = &c;
            break;
        }
    }
    if (!found) return fail("Import config not found — save it first");
    ImportConfig config = *found;
    // Only an absent password is looked up. No stored item gives the empty text, and a store error
    // ends the load.
    if (!config.mysql.password) config.mysql.password = TRY(keychain_get(mysql_password_account(import_id))).value_or("");
    return LoadedImport{std::move(config), std::move(data)};
}

namespace {

// Compares case-insensitively for ASCII letters only, so "MySQL" or "SYS" is refused.
bool is_system_database(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    constexpr std::array<std::string_view, 4> system = {"information_schema", "performance_schema", "mysql", "sys"};
    for (auto s : system)
        if (lower == s) return true;
    return false;
}

}  // namespace

Result<ImportJob> build_import_job(const AppHandle& app, const ImportConfig& config) {
    std::string database(trim(config.database));
    if (database.empty()) return fail("No target database configured");
    if (is_system_database(database)) return fail(fmt::format("Refusing to wipe system database `{}`", database));
    ImportJob job;
    job.conn = config.mysql;
    job.database = std::move(database);
    if (config.snapshot.enabled) {
        auto dir = TRY(snapshots_dir(app, config.id));
        // A keep of 0 becomes 1, so at least one snapshot is kept.
        job.snapshot = SnapshotTarget{std::move(dir), config.snapshot.keep == 0 ? 1u : config.snapshot.keep};
    }
    job.post_import_sql = config.post_import_sql;
    job.fast_mode = config.fast_mode;
    return job;
}

}  // namespace tw
