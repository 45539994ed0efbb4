// The permission set of window "main": the shell's standard set of plug-in operations and
// nothing else. The program's own commands have no entries; they are always allowed.
#include <algorithm>
#include <array>

#include "app_config.h"

namespace tw {
namespace {

using namespace std::string_view_literals;

constexpr std::array kMainWindowPermissions = {
    // application information
    "plugin:app|name"sv, "plugin:app|version"sv, "plugin:app|identifier"sv, "plugin:app|shell_version"sv,
    "plugin:app|bundle_type"sv, "plugin:app|supports_multiple_windows"sv, "plugin:app|register_listener"sv,
    "plugin:app|remove_listener"sv,
    // events
    "plugin:event|listen"sv, "plugin:event|unlisten"sv, "plugin:event|emit"sv, "plugin:event|emit_to"sv,
    // images
    "plugin:image|new"sv, "plugin:image|from_bytes"sv, "plugin:image|from_path"sv, "plugin:image|rgba"sv,
    "plugin:image|size"sv,
    // menus
    "plugin:menu|new"sv, "plugin:menu|create_default"sv, "plugin:menu|append"sv, "plugin:menu|prepend"sv,
    "plugin:menu|insert"sv, "plugin:menu|remove"sv, "plugin:menu|remove_at"sv, "plugin:menu|items"sv,
    "plugin:menu|get"sv, "plugin:menu|popup"sv, "plugin:menu|set_text"sv, "plugin:menu|set_enabled"sv,
    "plugin:menu|set_checked"sv, "plugin:menu|set_accelerator"sv, "plugin:menu|set_icon"sv,
    "plugin:menu|is_enabled"sv, "plugin:menu|is_checked"sv, "plugin:menu|set_as_app_menu"sv,
    "plugin:menu|set_as_window_menu"sv, "plugin:menu|set_as_windows_menu"sv, "plugin:menu|set_as_help_menu"sv,
    // paths
    "plugin:path|resolve"sv, "plugin:path|resolve_directory"sv, "plugin:path|normalize"sv, "plugin:path|join"sv,
    "plugin:path|dirname"sv, "plugin:path|extname"sv, "plugin:path|basename"sv, "plugin:path|is_absolute"sv,
    // resources
    "plugin:resources|close"sv,
    // tray
    "plugin:tray|new"sv, "plugin:tray|get_by_id"sv, "plugin:tray|remove_by_id"sv, "plugin:tray|set_icon"sv,
    "plugin:tray|set_icon_as_template"sv, "plugin:tray|set_menu"sv, "plugin:tray|set_tooltip"sv,
    "plugin:tray|set_title"sv, "plugin:tray|set_visible"sv, "plugin:tray|set_show_menu_on_left_click"sv,
    "plugin:tray|set_temp_dir_path"sv,
    // web view
    "plugin:webview|get_all_webviews"sv, "plugin:webview|webview_position"sv, "plugin:webview|webview_size"sv,
    "plugin:webview|internal_toggle_devtools"sv,
    // window
    "plugin:window|inner_position"sv, "plugin:window|outer_position"sv, "plugin:window|inner_size"sv,
    "plugin:window|outer_size"sv, "plugin:window|scale_factor"sv, "plugin:window|theme"sv, "plugin:window|title"sv,
    "plugin:window|activity_name"sv, "plugin:window|scene_identifier"sv, "plugin:window|is_always_on_top"sv,
    "plugin:window|is_closable"sv, "plugin:window|is_decorated"sv, "plugin:window|is_enabled"sv,
    "plugin:window|is_focused"sv, "plugin:window|is_fullscreen"sv, "plugin:window|is_maximizable"sv,
    "plugin:window|is_maximized"sv, "plugin:window|is_minimizable"sv, "plugin:window|is_minimized"sv,
    "plugin:window|is_resizable"sv, "plugin:window|is_visible"sv, "plugin:window|current_monitor"sv,
    "plugin:window|primary_monitor"sv, "plugin:window|available_monitors"sv, "plugin:window|monitor_from_point"sv,
    "plugin:window|cursor_position"sv, "plugin:window|get_all_windows"sv, "plugin:window|start_dragging"sv,
    "plugin:window|internal_toggle_maximize"sv,
    // dialogs (message, ask and confirm are the three forms of a message)
    "plugin:dialog|message"sv, "plugin:dialog|ask"sv, "plugin:dialog|confirm"sv, "plugin:dialog|open"sv,
    "plugin:dialog|save"sv,
    // URL opener (URL schemes limited in the plug-in: mailto, tel, http, https)
    "plugin:opener|open_url"sv, "plugin:opener|reveal_item_in_dir"sv,
    // updater
    "plugin:updater|check"sv, "plugin:updater|download"sv, "plugin:updater|install"sv,
    "plugin:updater|download_and_install"sv,
    // process
    "plugin:process|exit"sv, "plugin:process|restart"sv,
};
static_assert(kMainWindowPermissions.size() == 104);

}  // namespace

std::span<const std::string_view> main_window_permissions() { return kMainWindowPermissions; }

bool permission_allows(const AppConfig& config, std::string_view plugin_command) {
    return std::find(config.permissions.begin(), config.permissions.end(), plugin_command) !=
           config.permissions.end();
}

}  // namespace tw
