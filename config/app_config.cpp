#include "app_config.h"

#include <algorithm>

namespace tw {

AppContext generate_context() {
    AppConfig config{
        .identity = {.product_name = "Tidewell",
                     .version = "0.1.3",
                     .identifier = "com.orvanta.tidewell",
                     .package_name = "tidewell",
                     .description = "S3 → MySQL importer",
                     .authors = "you"},
        .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"},
        .window = {.label = "main",
                   .page = "index.html",
                   .title = "Tidewell",
                   .width = 1100,
                   .height = 760,
                   .min_width = 860,
                   .min_height = 600,
                   .resizable = true,
                   .maximizable = true,
                   .minimizable = true,
                   .closable = true,
                   .decorations = true,
                   .visible = true,
                   .focused = true,
                   .fullscreen = false,
                   .maximized = false,
                   .always_on_top = false},
        .updater = built_in_updater_config(),
        .default_window_icon = default_window_icon_rgba(),
        .permissions = main_window_permissions(),
    };
    return AppContext{.config = config, .assets = embedded_assets()};
}

AppContext build_context() { return generate_context(); }

const Asset* find_asset(std::span<const Asset> assets, std::string_view key) {
    // The generator writes the table sorted by key.
    auto it = std::lower_bound(assets.begin(), assets.end(), key,
                               [](const Asset& a, std::string_view k) { return a.key < k; });
    return it != assets.end() && it->key == key ? &*it : nullptr;
}

}  // namespace tw
