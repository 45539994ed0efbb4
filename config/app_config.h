#pragma once
// The application configuration built into the executable: identity, the one window, the
// updater's two settings and the page's permission set. Nothing here is read at run time.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tw {

struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view description;
    std::string_view authors;
};

struct WindowConfig {
    std::string_view label;
    std::string_view page;  // served from "/" + page
    std::string_view title;
    int width, height;          // inner size, logical pixels
    int min_width, min_height;  // no maximum
    bool resizable, maximizable, minimizable, closable, decorations;
    bool visible, focused, fullscreen, maximized, always_on_top;
};

struct UpdaterConfig {
    std::string_view endpoint;  // release server; the manifest lies at "/releases/update.json" under it
    std::string_view pubkey;    // Base64 of the two-line public key file
};

// One embedded page file: the Brotli stream of a file of the page's build output.
struct Asset {
    std::string_view key;  // "/path" inside the build output, exact
    const uint8_t* stored;
    std::size_t stored_size;
    std::size_t size;  // the file's own size
};

struct AppConfig {
    AppIdentity identity;
    std::array<std::string_view, 5> bundle_icons;
    WindowConfig window;
    UpdaterConfig updater;
    std::span<const uint8_t> default_window_icon;  // 32 x 32 RGBA, 8 bits a channel
    std::span<const std::string_view> permissions;  // plug-in operations allowed to window "main"
};

// What the shell is built from: the configuration and the table of embedded page files.
struct AppContext {
    AppConfig config;
    std::span<const Asset> assets;
};

AppContext generate_context();
AppContext build_context();

// "plugin:<plugin>|<operation>" is allowed for the page; the program's own commands never ask.
bool permission_allows(const AppConfig& config, std::string_view plugin_command);

// Exact lookup, letter case included.
const Asset* find_asset(std::span<const Asset> assets, std::string_view key);

// Generated at build time.
std::span<const Asset> embedded_assets();
std::span<const uint8_t> default_window_icon_rgba();
std::span<const std::string_view> main_window_permissions();
UpdaterConfig built_in_updater_config();

}  // namespace tw
