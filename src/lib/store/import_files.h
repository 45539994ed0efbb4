/*
 * Defines the on-disk shape of a shared import file and its JSON field tables. ExportFile wraps
 * one ExportedImport with a format text and a version number. ExportedImport mirrors ImportConfig
 * without its id, profile id or MySQL password. ExportedAws carries the profile's visible settings
 * in place of a reference to a profile. make_export_file fills these records from the settings,
 * export_config writes them, and read_import_file reads them back into an ImportFilePreview.
 */
#pragma once
// Shared import files: one import definition without ids or credentials, to hand to
// another user or machine.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "common/record.h"
#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/records.h"

namespace tw {

// read_import_file rejects any file whose format text differs from this one.
inline constexpr std::string_view kImportFileFormat = "tidewell/import-config";
// Written into every export; read_import_file refuses files whose version is 2 or more.
inline constexpr uint32_t kImportFileVersion = 1;

struct ExportedMysql {
    std::string mysql_path;
    std::string host;
    uint16_t port = 0;
    std::string user;
};

// Holds only the profile's visible settings; the access key id and both secrets stay behind.
struct ExportedAws {
    std::string name;
    std::string region;
    AwsProfileMode mode = AwsProfileMode::Named;
    std::string profile_name;  // empty for "keys"
};

struct ExportedImport {
    std::string name;
    std::string bucket;
    std::string prefix;
    std::string database;
    ExportedMysql mysql;
    bool cache_downloads = true;
    bool fast_mode = true;
    // Copied whole, so keep 0 travels as 0; build_import_job treats it as 1.
    SnapshotOpts snapshot;
    std::string post_import_sql;
    ExportedAws aws;
};

// Root of the file. The format and the version are checked on read before the import is used, and
// exported_at is the RFC 3339 UTC time taken by export_config.
struct ExportFile {
    std::string format;
    uint32_t version = 0;
    std::string exported_at;
    ExportedImport import;
};

// mysql_path_exists is worked out on the machine that reads the file and is not stored in the
// file.
struct ImportFilePreview {
    ExportFile file;
    bool mysql_path_exists = false;
};

// The file's content for one import of data (its profile found by awsProfileId; a
// missing profile gives empty texts and "named").
ExportFile make_export_file(const ImportConfig& config, const AppData& data, std::string exported_at);

// The commands export_config and read_import_file.
Status export_config(const AppHandle& app, const std::string& config_id, const std::string& path);
Result<ImportFilePreview> read_import_file(const std::string& path);

}  // namespace tw

// JSON names are camelCase here and in the tables below. Unlike ImportConfig's table, none of
// these gives a field a third, default argument.
template <>
struct tw::RecordInfo<tw::ExportedMysql> {
    static constexpr std::string_view name = "ExportedMysql";
    static inline const auto fields = std::make_tuple(
        tw::field("mysqlPath", &ExportedMysql::mysql_path),
        tw::field("host", &ExportedMysql::host),
        tw::field("port", &ExportedMysql::port),
        tw::field("user", &ExportedMysql::user));
};

template <>
struct tw::RecordInfo<tw::ExportedAws> {
    static constexpr std::string_view name = "ExportedAws";
    static inline const auto fields = std::make_tuple(
        tw::field("name", &ExportedAws::name),
        tw::field("region", &ExportedAws::region),
        tw::field("mode", &ExportedAws::mode),
        tw::field("profileName", &ExportedAws::profile_name));
};

template <>
struct tw::RecordInfo<tw::ExportedImport> {
    static constexpr std::string_view name = "ExportedImport";
    static inline const auto fields = std::make_tuple(
        tw::field("name", &ExportedImport::name),
        tw::field("bucket", &ExportedImport::bucket),
        tw::field("prefix", &ExportedImport::prefix),
        tw::field("database", &ExportedImport::database),
        tw::field("mysql", &ExportedImport::mysql),
        tw::field("cacheDownloads", &ExportedImport::cache_downloads),
        tw::field("fastMode", &ExportedImport::fast_mode),
        tw::field("snapshot", &ExportedImport::snapshot),
        tw::field("postImportSql", &ExportedImport::post_import_sql),
        tw::field("aws", &ExportedImport::aws));
};

template <>
struct tw::RecordInfo<tw::ExportFile> {
    static constexpr std::string_view name = "ExportFile";
    static inline const auto fields = std::make_tuple(
        tw::field("format", &ExportFile::format),
        tw::field("version", &ExportFile::version),
        tw::field("exportedAt", &ExportFile::exported_at),
        tw::field("import", &ExportFile::import));
};

template <>
struct tw::RecordInfo<tw::ImportFilePreview> {
    static constexpr std::string_view name = "ImportFilePreview";
    static inline const auto fields = std::make_tuple(
        tw::field("file", &ImportFilePreview::file),
        tw::field("mysqlPathExists", &ImportFilePreview::mysql_path_exists));
};
