#pragma once

namespace tw::shell {

// Follows the desktop's light or dark preference (the settings portal's color-scheme), now and
// when it changes; GTK and the web view's prefers-color-scheme follow GTK's dark-theme setting.
// Without a portal the GTK theme's own choice stays.
void follow_system_appearance();

}  // namespace tw::shell
