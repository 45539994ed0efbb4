#pragma once
// The plug-ins the program carries. Each has its default settings; the updater's come from
// the built-in configuration.
#include <memory>

#include "shell.h"

namespace tw::shell {

std::unique_ptr<Plugin> make_opener_plugin();   // "opener": open_url, reveal_item_in_dir
std::unique_ptr<Plugin> make_dialog_plugin();   // "dialog": open, save, message, ask, confirm
std::unique_ptr<Plugin> make_process_plugin();  // "process": exit, restart
std::unique_ptr<Plugin> make_updater_plugin(const AppConfig& config);  // "updater": check, download_and_install

// The URL schemes the opener hands to the desktop.
bool opener_allows_url(std::string_view url);

}  // namespace tw::shell
