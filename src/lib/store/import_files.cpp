/*
 * Turns one saved import into a shareable export record and back. export_config loads the
 * settings, finds the import by id, builds the record with make_export_file and the current UTC
 * time, and writes it as indented JSON. read_import_file parses such a file, checks its format
 * text and version, and tells whether the MySQL client path it names exists on this machine. The
 * exported records have no fields for an id, a password or a secret, so none travels.
 */
#include "lib/store/import_files.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <chrono>

#include "common/time_text.h"
#include "lib/store/settings_file.h"
#include "lib/store/text_file.h"

namespace tw {

namespace {

// Takes the first profile whose id matches. For a "keys" profile the profile name is blanked, and
// no mode carries the access key id.
ExportedAws exported_aws(const ImportConfig& config, const AppData& data) {
    for (const auto& p : data.aws_profiles) {
        if (p.id != config.aws_profile_id) continue;
        return {p.name, p.region, p.mode, p.mode == AwsProfileMode::Named ? p.profile_name : std::string()};
    }
    return {"", "", AwsProfileMode::Named, ""};
}

}  // namespace

ExportFile make_export_file(const ImportConfig& config, const AppData& data, std::string exported_at) {
    ExportedImport import{
        .name = config.name,
        .bucket = config.bucket,
        .prefix = config.prefix,
        .database = config.database,
        .mysql = {config.mysql.mysql_path, config.mysql.host, config.mysql.port, config.mysql.user},
        .cache_downloads = config.cache_downloads,
        .fast_mode = config.fast_mode,
        .snapshot = config.snapshot,
        .post_import_sql = config.post_import_sql,
        .aws = exported_aws(config, data),
    };
    return {std::string(kImportFileFormat), kImportFileVersion, std::move(exported_at), std::move(import)};
}

Status export_config(const AppHandle& app, const std::string& config_id, const std::string& path) {
    AppData data = TRY(load_app_data(app));
    const ImportConfig* config = nullptr;
    for (const auto& c : data.import_configs) {
        if (c.id == config_id) {
            config = &c;
            break;
        }
    }
    if (!config) return fail("Import config not found");
    std::string text = write_json(make_export_file(*config, data, rfc3339_utc(std::chrono::system_clock::now())), json::Style::Indented);
    auto written = write_whole_file(path, text);
    if (!written) return fail(fmt::format("Couldn't write {}: {}", path, written.error()));
    return {};
}

Result<ImportFilePreview> read_import_file(const std::string& path) {
    auto text = read_utf8_file(path);
    if (!text) return fail(fmt::format("Couldn't read {}: {}", path, text.error()));
    auto file = read_json_text<ExportFile>(*text);
    if (!file) return fail(fmt::format("Not a Tidewell import file: {}", file.error()));
    if (file->format != kImportFileFormat) return fail(fmt::format("Not a Tidewell import file (format \"{}\")", file->format));
    // Versions 0 and 1 pass, and 2 or more is refused. The checks run in the order read, parse,
    // format, version, so the first one that fails decides the message.
    if (file->version >= 2) return fail(fmt::format("File was made by a newer Tidewell (version {})", file->version));
    struct stat st{};
    // stat succeeds for any existing entry, folders included, so true only means that something is
    // at that path.
    bool exists = ::stat(file->import.mysql.mysql_path.c_str(), &st) == 0;
    return ImportFilePreview{std::move(*file), exists};
}

}  // namespace tw
