/*
 * The "opener" plug-in hands URLs and files to the desktop through GIO. open_url screens the URL
 * with opener_allows_url, then launches its default handler asynchronously. reveal_item_in_dir
 * checks that the path is absolute and exists, asks the session's file manager over D-Bus to
 * select the item, and otherwise opens its folder. Each operation replies once: "null" on success
 * or an error text.
 */
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/core.h>

#include "plugins.h"

namespace tw::shell {
namespace {

// A missing key or a non-string value yields an empty string, which the callers then refuse as a
// URL or a path.
std::string text_arg(const json::Value& args, std::string_view key) {
    auto* v = args.find(key);
    return v && v->kind == json::Kind::String ? v->text : std::string();
}

void launch_uri(const std::string& uri, Reply reply) {
    // The reply moves to the heap because the C callback carries only a pointer. The callback
    // takes it back into a unique_ptr, so it is freed on both outcomes.
    auto* holder = new Reply(std::move(reply));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*reply)(std::string("null"));
            std::string text = error ? error->message : "unknown error";
            g_clear_error(&error);
            (*reply)(fail(fmt::format("Failed to open: {}", text)));
        },
        holder);
}

// The file manager selects the item; without one, its folder opens.
void reveal(const std::string& path, Reply reply) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    GFile* parent = g_file_get_parent(file);
    // For "/", which has no parent, the fallback folder is the item itself.
    char* parent_uri = parent ? g_file_get_uri(parent) : g_strdup(uri);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const char* uris[] = {uri, nullptr};
    // ShowItems gets the item's URI and an empty startup id. The call blocks for at most 2000 ms,
    // and a missing bus, an absent file manager or a timeout all leave result null.
    GVariant* result = bus ? g_dbus_connection_call_sync(
                                 bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr)
                           : nullptr;
    // The folder is copied before parent_uri is freed, because launch_uri runs after the cleanup.
    std::string folder = parent_uri;
    g_free(uri);
    g_free(parent_uri);
    if (parent) g_object_unref(parent);
    g_object_unref(file);
    if (bus) g_object_unref(bus);
    if (result) {
        g_variant_unref(result);
        return reply(std::string("null"));
    }
    launch_uri(folder, std::move(reply));
}

class OpenerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "opener"; }
    void call(ShellApp&, std::string_view op, const json::Value& args, Reply reply) override {
        if (op == "open_url") {
            auto url = text_arg(args, "url");
            if (!opener_allows_url(url))
                return reply(fail(fmt::format("Not allowed to open {}: only mailto, tel, http and https URLs", url)));
            return launch_uri(url, std::move(reply));
        }
        if (op == "reveal_item_in_dir") {
            auto path = text_arg(args, "path");
            if (path.empty() || !g_path_is_absolute(path.c_str()))
                return reply(fail(fmt::format("Not an absolute path: {}", path)));
            if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return reply(fail(fmt::format("No such file: {}", path)));
            return reveal(path, std::move(reply));
        }
        reply_unknown_operation(*this, op, reply);
    }
};

}  // namespace

bool opener_allows_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::string_view, 4> kAllowed{"mailto", "tel", "http", "https"};
    if (std::find(kAllowed.begin(), kAllowed.end(), scheme) == kAllowed.end()) return false;
    // http(s) needs a host.
    if (scheme.starts_with("http")) return url.substr(colon).starts_with("://") && url.size() > colon + 3;
    return true;
}

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace tw::shell
