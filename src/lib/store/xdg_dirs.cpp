/*
 * Finds the user's home folder and the per-application configuration, data and cache folders,
 * following the XDG variables with fallbacks under the home folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "lib/store/app_handle.h"
#include "lib/store/home_dir.h"

namespace tw {

std::optional<std::filesystem::path> user_home_dir() {
    // A HOME that is set and non-empty wins over the password database.
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to give; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero result with a null entry means the user has no record; that, like an empty home
    // field, gives nullopt.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the folder
// under the home folder is used.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_under_home) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return std::filesystem::path(value) / std::string(kBundleId);
    auto home = user_home_dir();
    if (!home) return fail("No home folder found for the current user");
    // For example, with XDG_CONFIG_HOME unset or set to "rel/dir" and the home folder "/home/u",
    // the result is "/home/u/.config/" followed by kBundleId.
    return *home / fallback_under_home / std::string(kBundleId);
}

}  // namespace

Result<std::filesystem::path> xdg_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> xdg_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> xdg_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace tw
