/*
 * Resolves and manages the per-import download cache and snapshot folders. Every path built from
 * an import id or a snapshot file name first passes a name check, so no request reaches outside
 * those folders. The cache is described by a meta.json record that counts only while its file
 * still exists. Snapshots carry their creation seconds in their name, which orders the listing.
 */
#include "lib/store/file_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/store/text_file.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSnapshotSuffix = ".sql.gz";

// One entry name of a folder: never empty, ".", ".." or anything with a separator.
bool is_single_name(std::string_view name) {
    // The NUL check matters because the name later becomes a C string for unlink and lstat.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<fs::path> import_folder(Result<fs::path> base, std::string_view sub, std::string_view import_id) {
    // A folder that cannot be resolved passes its error through untouched.
    if (!base) return fail(std::move(base).error());
    return *base / sub / import_id;
}

Status remove_tree_if_present(const fs::path& dir) {
    std::error_code ec;
    // An error from exists reads as absent, so an unreadable folder counts as removed.
    if (!fs::exists(dir, ec)) return {};
    fs::remove_all(dir, ec);
    if (ec) return fail(ec.message());
    return {};
}

}  // namespace

Status check_import_id(std::string_view id) {
    if (!is_single_name(id)) return fail("Invalid import id: it must be one folder name");
    return {};
}

Result<fs::path> download_cache_dir(const AppHandle& app, std::string_view import_id) {
    TRY(check_import_id(import_id));
    return import_folder(app.cache_dir(), "downloads", import_id);
}

Result<fs::path> snapshots_dir(const AppHandle& app, std::string_view import_id) {
    TRY(check_import_id(import_id));
    return import_folder(app.data_dir(), "snapshots", import_id);
}

std::optional<CacheMeta> read_cache_meta(const fs::path& dir) {
    auto text = read_utf8_file(dir / kCacheMetaFile);
    if (!text) return std::nullopt;
    auto meta = read_json_text<CacheMeta>(*text);
    if (!meta) return std::nullopt;
    // The cached file lies in this folder: a record naming anything else is not ours.
    if (!is_single_name(meta->file)) return std::nullopt;
    std::error_code ec;
    // Any error, including a missing file, makes the record void.
    if (!fs::is_regular_file(dir / meta->file, ec)) return std::nullopt;
    return std::move(*meta);
}

std::string serialize_cache_meta(const CacheMeta& meta) { return write_json(meta); }

std::optional<uint64_t> listed_snapshot_secs(std::string_view name) {
    if (!name.ends_with(kSnapshotSuffix)) return std::nullopt;
    std::string_view number = name.substr(0, name.size() - kSnapshotSuffix.size());
    // "+17.sql.gz" gives 17, while ".sql.gz" and "+.sql.gz" give nothing.
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checking before multiplying keeps value*10+digit within 64 bits: 18446744073709551615 is
        // accepted, 18446744073709551616 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool is_snapshot_file_name(std::string_view name) {
    if (!name.ends_with(kSnapshotSuffix)) return false;
    std::string_view digits = name.substr(0, name.size() - kSnapshotSuffix.size());
    // Stricter than listed_snapshot_secs, with no "+" and no 64-bit limit, so "+17.sql.gz" is
    // listed but cannot be deleted or restored.
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<SnapshotInfo> list_snapshot_files(const fs::path& dir) {
    std::vector<SnapshotInfo> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An iteration error keeps what was read so far.
        if (ec) break;
        std::string name = it->path().filename().string();
        auto secs = listed_snapshot_secs(name);
        if (!secs) continue;
        struct stat st{};
        // lstat does not follow links, so a link reports its own size; an entry lstat cannot read
        // is skipped.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        out.push_back({std::move(name), static_cast<uint64_t>(st.st_size), *secs});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.created_secs > b.created_secs; });
    return out;
}

Result<std::optional<CacheMeta>> cache_info(const AppHandle& app, const std::string& config_id) {
    auto dir = TRY(download_cache_dir(app, config_id));
    return read_cache_meta(dir);
}

Status clear_cache(const AppHandle& app, const Running& running, const std::string& config_id) {
    // Refused while the id is registered in Running, before any path is resolved.
    if (running.contains(config_id)) return fail("Can't clear the cache while an import is running");
    auto dir = TRY(download_cache_dir(app, config_id));
    return remove_tree_if_present(dir);
}

Result<std::vector<SnapshotInfo>> list_snapshots(const AppHandle& app, const std::string& config_id) {
    auto dir = TRY(snapshots_dir(app, config_id));
    return list_snapshot_files(dir);
}

Status delete_snapshot(const AppHandle& app, const std::string& config_id, const std::string& file) {
    if (!is_snapshot_file_name(file)) return fail("Invalid snapshot name");
    auto dir = TRY(snapshots_dir(app, config_id));
    // unlink removes only a file; its errno text becomes the failure, for example when the file is
    // missing.
    if (::unlink((dir / file).c_str()) != 0) return fail(system_error_text(errno));
    return {};
}

Status purge_config_files(const AppHandle& app, const std::string& config_id) {
    auto downloads = TRY(download_cache_dir(app, config_id));
    // Both folders are resolved before either is removed, so a bad id removes nothing; if the
    // downloads removal fails, the snapshots stay.
    auto snapshots = TRY(snapshots_dir(app, config_id));
    TRY(remove_tree_if_present(downloads));
    return remove_tree_if_present(snapshots);
}

}  // namespace tw
