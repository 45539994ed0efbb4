/*
 * Keeps the settings file in the configuration folder: it is read as UTF-8 and rewritten through a
 * temporary sibling that is synced and then renamed over it. Saving works on a copy whose secret
 * key, session token and password fields are cleared, so the file on disk never holds them.
 * Loading checks whether an older file still carries any of those secrets. If it does, it passes
 * them to sync_secrets, rewrites the file without them, and then applies the secret markers.
 * save_data reads the stored file before syncing, so the sync receives both the new data and what
 * is on disk.
 */
#include "lib/store/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "common/record.h"
#include "lib/store/keychain.h"
#include "lib/store/text_file.h"

namespace tw {

namespace fs = std::filesystem;

Result<fs::path> app_config_file(const AppHandle& app, std::string_view name) {
    auto dir = TRY(app.config_dir());
    std::error_code ec;
    // Creates any missing folders; a folder that already exists is not an error.
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    return dir / name;
}

Result<std::optional<std::string>> read_store_file_text(const fs::path& path) {
    struct stat st{};
    // Any failed stat counts as an absent file, so load_app_data then starts from empty data.
    if (::stat(path.c_str(), &st) != 0) return std::optional<std::string>();
    return std::optional<std::string>(TRY(read_utf8_file(path)));
}

namespace {

Status fail_errno(int fd) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    return fail(system_error_text(e));
}

}  // namespace

Status replace_store_file(const fs::path& path, std::string_view text) {
    fs::path tmp = path;
    // For "data.json" the temporary file is "data.json.tmp", in the same folder, so the rename
    // never crosses file systems.
    tmp.replace_extension("json.tmp");
    // Created owner-only, so the file is never readable by others, not even briefly.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail_errno(-1);
    (void)::fchmod(fd, 0600);  // an older temporary file may have other bits; a failure is harmless
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            // A write may be partial or interrupted by a signal; the loop resumes from the first
            // byte not yet written.
            if (errno == EINTR) continue;
            return fail_errno(fd);
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    // On disk before the rename, so a crash leaves the old file or the whole new one.
    if (::fsync(fd) != 0) return fail_errno(fd);
    if (::close(fd) != 0) return fail_errno(-1);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail_errno(-1);
    // Syncs the folder so the rename itself reaches the disk; a folder that cannot be opened is
    // simply skipped.
    if (int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<AppData> load_app_data(const AppHandle& app) {
    auto path = TRY(app_config_file(app, "data.json"));
    auto text = TRY(read_store_file_text(path));
    if (!text) return AppData{};
    auto data = read_json_text<AppData>(*text);
    if (!data) return fail(fmt::format("Corrupt file {}: {}", path.string(), data.error()));
    return std::move(*data);
}

Status save_app_data(const AppHandle& app, const AppData& data) {
    auto path = TRY(app_config_file(app, "data.json"));
    // The file never holds a secret, whatever the caller left in the records.
    AppData clean = data;
    for (auto& p : clean.aws_profiles) p.secret_access_key.reset(), p.session_token.reset();
    for (auto& c : clean.import_configs) c.mysql.password.reset();
    return replace_store_file(path, write_json(clean, json::Style::Indented));
}

namespace {

// An empty string counts as no secret, so it alone never triggers a migration.
bool holds_secret(const std::optional<std::string>& field) { return field && !field->empty(); }

bool needs_migration(const AppData& data) {
    for (const auto& p : data.aws_profiles)
        if (holds_secret(p.secret_access_key) || holds_secret(p.session_token)) return true;
    for (const auto& c : data.import_configs)
        if (holds_secret(c.mysql.password)) return true;
    return false;
}

}  // namespace

Result<AppData> load_data(const AppHandle& app) {
    AppData data = TRY(load_app_data(app));
    if (needs_migration(data)) {
        const AppData previous = data;
        TRY(sync_secrets(data, previous));
        TRY(save_app_data(app, data));
    }
    TRY(apply_secret_markers(data));
    return data;
}

Status save_data(const AppHandle& app, AppData data) {
    const AppData current = TRY(load_app_data(app));
    TRY(sync_secrets(data, current));
    return save_app_data(app, data);
}

}  // namespace tw
