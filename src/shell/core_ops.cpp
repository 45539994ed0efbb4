// The shell's own operations: application information, events and the window.
#include <fmt/core.h>

#include "shell_app_impl.h"

namespace tw::shell {
namespace {

// Returns a JSON string literal with quotes and escapes, since every reply is JSON text.
std::string quoted(std::string_view s) {
    std::string out;
    json::write_string(out, s);
    return out;
}

// For example, size_json(800, 600) gives {"width":800,"height":600}.
std::string size_json(int w, int h) { return fmt::format("{{\"width\":{},\"height\":{}}}", w, h); }

// Empty when the key is absent or when as_u64 gives no value.
std::optional<uint64_t> u64_arg(const json::Value& args, std::string_view key) {
    auto* v = args.find(key);
    return v ? v->as_u64() : std::nullopt;
}

}  // namespace

// Handles the built-in app, event and window plug-ins, which route passes here after the
// permission check. Each reply is JSON text or a failure, and any op not listed below gets the
// unknown-operation failure.
void ShellAppImpl::core_call(std::string_view plugin, std::string_view op, const json::Value& args, Reply reply) {
    const auto& id = context_.config.identity;
    auto unknown = [&] { reply(fail(fmt::format("plugin {} has no operation {}", plugin, op))); };
    if (plugin == "app") {
        if (op == "name") return reply(quoted(id.product_name));
        if (op == "version") return reply(quoted(id.version));
        if (op == "identifier") return reply(quoted(id.identifier));
        // shell_version reports the same application version as version.
        if (op == "shell_version") return reply(quoted(id.version));
        if (op == "bundle_type") return reply(std::string("null"));
        if (op == "supports_multiple_windows") return reply(std::string("false"));
        return unknown();
    }
    if (plugin == "event") {
        auto* event = args.find("event");
        // The event name is checked before the op, so even an unknown event op without a name
        // fails with "event name missing".
        if (!event || event->kind != json::Kind::String) return reply(fail("event name missing"));
        if (op == "listen") {
            auto handler = u64_arg(args, "handler");
            if (!handler) return reply(fail("listener id missing"));
            // Listener ids are stored per event name in a set, so listening twice with the same id
            // keeps one entry. emit evaluates its script only when the event's set is non-empty.
            listeners_[event->text].insert(*handler);
            return reply(fmt::format("{}", *handler));
        }
        if (op == "unlisten") {
            auto handler = u64_arg(args, "eventId");
            if (!handler) return reply(fail("listener id missing"));
            // Unlistening an unknown event or id is not an error and still answers null.
            if (auto it = listeners_.find(event->text); it != listeners_.end()) it->second.erase(*handler);
            return reply(std::string("null"));
        }
        if (op == "emit" || op == "emit_to") {
            auto* payload = args.find("payload");
            // emit and emit_to both go through emit with no target distinction, and a missing
            // payload is sent as null.
            emit(event->text, payload ? json::write(*payload) : "null");
            return reply(std::string("null"));
        }
        return unknown();
    }
    // window
    GtkWindow* window = GTK_WINDOW(window_);
    if (op == "start_dragging") {
        auto st = start_dragging();
        return reply(st ? Result<std::string>("null") : fail(st.error()));
    }
    if (op == "internal_toggle_maximize") {
        toggle_maximize();
        return reply(std::string("null"));
    }
    if (op == "title") return reply(quoted(gtk_window_get_title(window)));
    if (op == "is_maximized") return reply(std::string(gtk_window_is_maximized(window) ? "true" : "false"));
    if (op == "scale_factor") return reply(fmt::format("{}", gtk_widget_get_scale_factor(window_)));
    if (op == "inner_size") {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        int s = gtk_widget_get_scale_factor(window_);
        // gtk_window_get_size gives logical pixels, so both values are multiplied by the scale
        // factor. For example, 800x600 at scale 2 reports 1600x1200.
        return reply(size_json(w * s, h * s));
    }
    return unknown();
}

}  // namespace tw::shell
