// Page calls: checked for the invoke key and the page's origin, then routed to a plug-in
// (after the permission set allows it) or to the command handler. Each call is answered
// exactly once, on the main thread.
#include <atomic>

#include <fmt/core.h>

#include "asset_server.h"
#include "invoke_key.h"
#include "shell_app_impl.h"

namespace tw::shell {
namespace {

// Owns the page's pending promise; answers it once, and with "No reply" if dropped unanswered.
class PendingReply {
public:
    // Takes its own references to the WebKit reply and the JS context; the destructor releases
    // them on the main thread.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    // The last owner may be on any thread, so the unref is posted to the main queue. That queue is
    // FIFO, so an answer posted earlier still runs first.
    ~PendingReply() {
        if (!answered_.load()) answer(fail("No reply"));
        auto* reply = reply_;
        auto* context = context_;
        post_to_main([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    // May be called from any thread. The atomic exchange lets only the first call through, and
    // later calls are ignored.
    void answer(Result<std::string> result) {
        if (answered_.exchange(true)) return;
        std::string text;
        if (result) {
            // An empty success text means no value and becomes null, so "" gives
            // {"ok":true,"value":null}. Any other text is inserted as raw JSON.
            text = "{\"ok\":true,\"value\":" + (result->empty() ? std::string("null") : *result) + "}";
        } else {
            text = "{\"ok\":false,\"error\":";
            json::write_string(text, result.error());
            text += "}";
        }
        auto* reply = reply_;
        auto* context = context_;
        // Extra references for the posted task, so it stays valid even if this object is destroyed
        // before the task runs.
        webkit_script_message_reply_ref(reply);
        g_object_ref(context);
        post_to_main([reply, context, text = std::move(text)] {
            JSCValue* value = jsc_value_new_from_json(context, text.c_str());
            // A result that is not valid JSON reaches the page as the string "invalid reply".
            if (!value) value = jsc_value_new_string(context, "invalid reply");
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    std::atomic<bool> answered_{false};
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

std::string origin_of(const char* uri) {
    if (!uri) return "";
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return "";
    std::string origin = fmt::format("{}://{}", g_uri_get_scheme(parsed), g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "");
    if (g_uri_get_port(parsed) >= 0) origin += fmt::format(":{}", g_uri_get_port(parsed));
    g_uri_unref(parsed);
    return origin;
}

std::string_view text_of(const json::Value* v) {
    return v && v->kind == json::Kind::String ? std::string_view(v->text) : std::string_view();
}

}  // namespace

void ShellAppImpl::on_message(JSCValue* message, WebKitScriptMessageReply* webkit_reply) {
    // Shared by every copy of the Reply. If the last copy is dropped without an answer, the
    // destructor answers "No reply".
    auto pending = std::make_shared<PendingReply>(webkit_reply, jsc_value_get_context(message));
    Reply reply = [pending](Result<std::string> r) { pending->answer(std::move(r)); };

    std::string origin = origin_of(webkit_web_view_get_uri(view_));
    // The origin comes from the view's current URI, not from the message, and is checked before
    // anything is parsed.
    if (origin != kOrigin) return reply(fail(fmt::format("Calls from {} are not allowed", origin)));

    char* text = jsc_value_to_json(message, 0);
    auto parsed = text ? json::parse(text) : Result<json::Value>(fail("not JSON"));
    g_free(text);
    if (!parsed || parsed->kind != json::Kind::Object) return reply(fail("Malformed IPC message"));
    // A missing or non-string key is compared as empty text.
    if (!same_key(invoke_key_, text_of(parsed->find("key")))) return reply(fail("Invalid invoke key"));
    auto* cmd = parsed->find("cmd");
    if (!cmd || cmd->kind != json::Kind::String) return reply(fail("Malformed IPC message"));
    const json::Value* args = parsed->find("args");
    // Missing args become an empty object.
    route(cmd->text, args ? *args : json::Value::object(), std::move(reply));
}

void ShellAppImpl::route(std::string command, json::Value args, Reply reply) {
    // Commands of the form plugin:NAME|OP pass the permission check first. For example,
    // "plugin:dialog|open" gives plugin "dialog" and operation "open".
    if (std::string_view(command).starts_with("plugin:")) {
        if (!permission_allows(context_.config, command))
            return reply(fail(fmt::format("{} not allowed on window \"{}\": it is not in the permission set",
                                          command, context_.config.window.label)));
        std::string_view rest = std::string_view(command).substr(7);
        auto bar = rest.find('|');
        std::string_view plugin = rest.substr(0, bar), operation = rest.substr(bar + 1);
        // The built-in plug-ins go to core_call instead of the plugins_ map.
        if (plugin == "app" || plugin == "event" || plugin == "window")
            return core_call(plugin, operation, args, std::move(reply));
        auto it = plugins_.find(plugin);
        if (it == plugins_.end()) return reply(fail(fmt::format("plugin {} not found", plugin)));
        return it->second->call(*this, operation, args, std::move(reply));
    }
    // reply is copied, not moved, so it stays usable for the not-found answer when the handler
    // returns false.
    Invocation invocation{.command = command, .payload = std::move(args), .reply = reply};
    if (!handler_ || !handler_(*this, std::move(invocation)))
        reply(fail(fmt::format("Command {} not found", command)));
}

// May be called from any thread. The script is built here, but the listener check runs on the main
// thread, so an event with no listeners at that moment is dropped.
void ShellAppImpl::emit(std::string_view event, std::string payload_json) {
    std::string script = "window.__TW_IPC__&&window.__TW_IPC__.__event(";
    json::write_string(script, event);
    script += ",";
    script += payload_json.empty() ? "null" : payload_json;
    script += ");";
    post_to_main([this, name = std::string(event), script = std::move(script)]() mutable {
        auto it = listeners_.find(name);
        if (it != listeners_.end() && !it->second.empty()) evaluate(std::move(script));
    });
}

void ShellAppImpl::send_to_channel(uint64_t channel, std::string message_json) {
    // message_json is inserted verbatim into the script, and nothing is delivered unless the page
    // defines __TW_IPC__.
    std::string script = fmt::format("window.__TW_IPC__&&window.__TW_IPC__.__channel({},{});", channel, message_json);
    post_to_main([this, script = std::move(script)]() mutable { evaluate(std::move(script)); });
}

}  // namespace tw::shell
