#pragma once
// The per-import folders: the download cache (cache folder/downloads/{id}, with
// "meta.json") and the snapshots (data folder/snapshots/{id}/{seconds}.sql.gz).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/record.h"
#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/running.h"

namespace tw {

struct CacheMeta {
    std::string key;
    std::string etag;  // without quotes
    uint64_t size = 0;
    std::string file;  // the cached file's name inside the download folder
};

struct SnapshotInfo {
    std::string file;
    uint64_t size = 0;
    uint64_t created_secs = 0;
};

inline constexpr std::string_view kCacheMetaFile = "meta.json";

// An id names exactly one folder: empty, ".", ".." and anything with "/" are refused.
Status check_import_id(std::string_view id);

// Resolving creates nothing; the id is checked before any path is formed.
Result<std::filesystem::path> download_cache_dir(const AppHandle& app, std::string_view import_id);
Result<std::filesystem::path> snapshots_dir(const AppHandle& app, std::string_view import_id);

// The record of dir/meta.json when it parses and its file is a regular file; else nullopt.
std::optional<CacheMeta> read_cache_meta(const std::filesystem::path& dir);
// Compact JSON, fields in order: what "meta.json" holds.
std::string serialize_cache_meta(const CacheMeta& meta);

// The number of a listed snapshot name: digits (optional leading "+") that fit in 64
// bits, then ".sql.gz".
std::optional<uint64_t> listed_snapshot_secs(std::string_view name);
// A name that may be deleted or restored: one or more ASCII digits, then ".sql.gz".
bool is_snapshot_file_name(std::string_view name);

// Newest first (stable for equal numbers); a folder that cannot be read gives nothing.
std::vector<SnapshotInfo> list_snapshot_files(const std::filesystem::path& dir);

// The commands.
Result<std::optional<CacheMeta>> cache_info(const AppHandle& app, const std::string& config_id);
Status clear_cache(const AppHandle& app, const Running& running, const std::string& config_id);
Result<std::vector<SnapshotInfo>> list_snapshots(const AppHandle& app, const std::string& config_id);
Status delete_snapshot(const AppHandle& app, const std::string& config_id, const std::string& file);
Status purge_config_files(const AppHandle& app, const std::string& config_id);

}  // namespace tw

template <>
struct tw::RecordInfo<tw::CacheMeta> {
    static constexpr std::string_view name = "CacheMeta";
    static inline const auto fields = std::make_tuple(
        tw::field("key", &CacheMeta::key),
        tw::field("etag", &CacheMeta::etag),
        tw::field("size", &CacheMeta::size),
        tw::field("file", &CacheMeta::file));
};

template <>
struct tw::RecordInfo<tw::SnapshotInfo> {
    static constexpr std::string_view name = "SnapshotInfo";
    static inline const auto fields = std::make_tuple(
        tw::field("file", &SnapshotInfo::file),
        tw::field("size", &SnapshotInfo::size),
        tw::field("createdSecs", &SnapshotInfo::created_secs));
};
