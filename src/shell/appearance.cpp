/*
 * Keeps GTK's prefer-dark-theme setting in step with the desktop settings portal's color-scheme,
 * both at start and on later changes. follow_system_appearance connects to the session bus and
 * subscribes to SettingChanged, then starts an asynchronous Read. The Read reply goes to on_read
 * and signals go to on_changed, and both pass the value to apply. If the bus is missing, the Read
 * fails, or the value is not a uint32, no setting is changed.
 */
#include "appearance.h"

#include <gtk/gtk.h>

namespace tw::shell {
namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";

// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
void apply(GVariant* value) {
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) value = g_variant_get_variant(value);
    // If the value is still not a uint32 after the unwrapping above, the current GTK setting stays
    // as it is.
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
    // Only value 1 selects dark. Both 0 and 2 clear prefer-dark, so moving from dark to no
    // preference returns to the light variant.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 gboolean(g_variant_get_uint32(value) == 1), nullptr);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer) {
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The signal parameters are namespace, key and a variant value. Changes to any other namespace
    // or key are ignored.
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) apply(value);
    if (value) g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!reply) return;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
}

}  // namespace

void follow_system_appearance() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
    // Subscribing comes before the Read, so a change that arrives while the Read is pending is
    // still applied. NO_AUTO_START and the 1000 ms timeout keep the call from waiting on a portal
    // that is not running.
    g_dbus_connection_call(bus, kPortal, kPath, kSettings, "Read",
                           g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, on_read, nullptr);
}

}  // namespace tw::shell
