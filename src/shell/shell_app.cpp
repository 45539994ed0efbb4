#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <fmt/core.h>

#include "appearance.h"
#include "asset_server.h"
#include "invoke_key.h"
#include "shell_app_impl.h"

namespace tw {
std::span<const uint8_t> ipc_bridge_js();  // generated from ipc_bridge.js
}

namespace tw::shell {

void fatal(std::string_view message) {
    // The message is printed with an explicit length because a string_view need not be
    // NUL-terminated. The flush matters because _exit skips stdio's buffers and any exit handlers.
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    std::fflush(stderr);
    _exit(101);
}

void reply_unknown_operation(const Plugin& plugin, std::string_view operation, const Reply& reply) {
    reply(fail(fmt::format("plugin {} has no operation {}", plugin.name(), operation)));
}

// ---- builder

ShellBuilder::ShellBuilder() {
    auto key = make_invoke_key();
    if (!key) fatal(fmt::format("failed to make the invoke key: {}", key.error()));
    invoke_key_ = std::move(*key);
}

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Result<std::unique_ptr<ShellApp>> ShellBuilder::build(AppContext context) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    // The key, state and handler are moved out, so one builder yields one application. The
    // plug-ins follow one by one below.
    auto app = std::make_unique<ShellAppImpl>(context, std::move(invoke_key_), std::move(state_),
                                              std::move(handler_), read_launch_options());
    // A duplicate plug-in name aborts build with that error.
    for (auto& p : plugins_) TRY(app->register_plugin(std::move(p)));
    plugins_.clear();
    // The hook runs after the builder's plug-ins are registered, so a plug-in it adds is refused
    // if it reuses one of their names. A failing hook is fatal rather than returned.
    if (setup_) {
        if (auto st = setup_(*app); !st) fatal(fmt::format("failed to set up the application: {}", st.error()));
    }
    TRY(app->create_window());
    return std::unique_ptr<ShellApp>(std::move(app));
}

// ---- launch options

LaunchOptions read_launch_options() {
    LaunchOptions o;
    char buf[4096];
    // readlink does not NUL-terminate, so its length n sizes the string. On failure the literal
    // /proc/self/exe is kept.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    o.executable = n > 0 ? std::string(buf, size_t(n)) : "/proc/self/exe";
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), {}};
    // /proc/self/cmdline holds NUL-terminated arguments, so "app\0--x\0" becomes {"app", "--x"}.
    // The final NUL moves pos to the end, so no empty trailing argument appears, while an empty
    // argument in the middle stays as "".
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\0', pos);
        if (end == std::string::npos) end = all.size();
        o.args.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
#if TW_AUTOMATION
    // Both flags are recognised only in builds with TW_AUTOMATION; in other builds they stay
    // false.
    for (auto& a : o.args) {
        if (a == "--automation") o.automation = true;
        if (a == "--report-first-frame") o.report_first_frame = true;
    }
#endif
    return o;
}

// ---- the application

ShellAppImpl::ShellAppImpl(AppContext context, std::string invoke_key, StateStore state, CommandHandler handler,
                           LaunchOptions launch)
    : launch_(std::move(launch)),
      context_(context),
      invoke_key_(std::move(invoke_key)),
      state_(std::move(state)),
      handler_(std::move(handler)),
      handle_(*this) {}

Status ShellAppImpl::register_plugin(std::unique_ptr<Plugin> plugin) {
    std::string name(plugin->name());
    // A second plug-in with the same name is refused, and the first stays registered.
    if (plugins_.contains(name)) return fail(fmt::format("plugin {} is already registered", name));
    plugins_.emplace(std::move(name), std::move(plugin));
    return {};
}

namespace {

std::string bridge_script(std::string_view key) {
    auto js = ipc_bridge_js();
    // The bridge source is followed by ("<key>");, so it must evaluate to a function, which is
    // then called with the session's invoke key.
    return std::string(reinterpret_cast<const char*>(js.data()), js.size()) + "(\"" + std::string(key) + "\");";
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* app = static_cast<ShellAppImpl*>(self);
    app->last_press_ = *event;
    app->have_press_ = true;
    // Returning FALSE lets the view handle the press as usual; only a copy is kept for
    // start_dragging.
    return FALSE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) {
    static_cast<ShellAppImpl*>(self)->on_message(value, reply);
    // TRUE tells WebKit the message is handled here; on_message answers it through reply.
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* app = static_cast<ShellAppImpl*>(self);
    // This runs only on a finished load with report_first_frame set. The callback exits the
    // process, so only the first finished load is measured.
    if (event != WEBKIT_LOAD_FINISHED || !app->launch_.report_first_frame) return;
    // Benchmarks only: the page's first painted frame with content in #root.
    static constexpr char kWaitFrame[] =
        "const t0 = Date.now();"
        "await new Promise(r => { const check = () => (document.getElementById('root')?.firstChild"
        " || Date.now() - t0 > 5000) ? requestAnimationFrame(() => requestAnimationFrame(r)) : setTimeout(check, 2);"
        " check(); });"
        "return !!document.getElementById('root')?.firstChild;";
    // The script polls every 2 ms until #root has a child or 5000 ms have passed, then waits two
    // animation frames. The callback prints "first-frame content" or "first-frame empty" and exits
    // with status 0.
    webkit_web_view_call_async_javascript_function(
        view, kWaitFrame, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            bool content = v && jsc_value_to_boolean(v);
            std::printf("first-frame %s\n", content ? "content" : "empty");
            std::fflush(stdout);
            _exit(0);
        },
        nullptr);
}

#if TW_AUTOMATION
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
    // Automation sessions get the existing view instead of a new one, so they drive the
    // application's own page.
    return static_cast<ShellAppImpl*>(self)->view_;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}
#endif

}  // namespace

Status ShellAppImpl::create_window() {
    const auto& w = context_.config.window;
    // An ephemeral context keeps no website data on disk. The asset scheme is registered on it
    // before any view can load from it.
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    register_asset_scheme(web_context, context_.assets);
    bool automation = false;
#if TW_AUTOMATION
    if (launch_.automation) {
        automation = true;
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* allow[] = {"tidewell://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(invoke_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The signal detail and the registered handler name are both "tidewell", so messages posted to
    // that handler reach on_script_message.
    g_signal_connect(content, "script-message-with-reply-received::tidewell", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tidewell", nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         content, "is-controlled-by-automation", gboolean(automation), nullptr));
    // The view holds its own reference to the content manager, so this one can be dropped.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                         // On commit a new document replaces the old one, so listeners registered
                         // by the previous page are discarded.
                         if (e == WEBKIT_LOAD_COMMITTED) static_cast<ShellAppImpl*>(self)->page_changed();
                     }),
                     this);
    // Loading starts WebKit's network and web processes; the rest of the window is built
    // while they come up.
    std::string url = fmt::format("{}/{}", kOrigin, w.page);
    webkit_web_view_load_uri(view_, url.c_str());

    auto icon = context_.config.default_window_icon;
    // Only a 32x32 RGBA image is used: 32 * 32 * 4 = 4096 bytes with a row stride of 32 * 4 = 128.
    // Any other size leaves the default icon unset.
    if (icon.size() == 32 * 32 * 4) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                                     nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, std::string(w.title).c_str());
    gtk_window_set_role(window, std::string(w.label).c_str());
    gtk_window_set_default_size(window, w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    // The minimum size is set both as a window hint and as the view's size request.
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), w.min_width, w.min_height);
    gtk_window_set_resizable(window, w.resizable);
    gtk_window_set_deletable(window, w.closable);
    gtk_window_set_decorated(window, w.decorations);
    gtk_window_set_keep_above(window, w.always_on_top);
    gtk_window_set_focus_on_map(window, w.focused);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Destroying the window ends gtk_main, which lets run return.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    // Automation ends its session by closing the view.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer win) {
                         gtk_widget_destroy(GTK_WIDGET(win));
                     }),
                     window_);
    follow_system_appearance();

    gtk_widget_grab_focus(GTK_WIDGET(view_));
    if (w.maximized) gtk_window_maximize(window);
    // With visible false, the window is built but not shown here.
    if (w.visible) gtk_widget_show_all(window_);
    return {};
}

int ShellAppImpl::run() {
    gtk_main();
    // exit_code_ is returned once the loop ends; exit() leaves the process without coming back
    // here.
    return exit_code_;
}

void ShellAppImpl::exit(int code) {
    // As in fatal, the flush comes first because _exit neither flushes stdio nor runs destructors
    // or exit handlers.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

Status ShellAppImpl::restart() {
    std::vector<char*> argv;
    // execv needs a null-terminated char* array. The pointers point into the member launch_.args,
    // so they stay valid through the call.
    for (auto& a : launch_.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // On success execv does not return, so reaching the next line means it failed, with errno
    // giving the reason.
    execv(launch_.executable.c_str(), argv.data());
    return fail(fmt::format("Failed to restart {}: {}", launch_.executable, g_strerror(errno)));
}

Status ShellAppImpl::start_dragging() {
    // A drag needs the button, root coordinates and timestamp of a real press, so it fails if
    // there has been no press on the view.
    if (!have_press_) return fail("No mouse press to drag the window from");
    gtk_window_begin_move_drag(GTK_WINDOW(window_), int(last_press_.button), int(last_press_.x_root),
                               int(last_press_.y_root), last_press_.time);
    return {};
}

void ShellAppImpl::toggle_maximize() {
    GtkWindow* window = GTK_WINDOW(window_);
    if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
    else gtk_window_maximize(window);
}

void ShellAppImpl::evaluate(std::string script) {
    // No callback is given, so the script's result and any error are discarded.
    webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

// ---- AppHandle

Result<std::filesystem::path> ShellAppHandle::config_dir() const { return xdg_config_dir(); }
Result<std::filesystem::path> ShellAppHandle::data_dir() const { return xdg_data_dir(); }
Result<std::filesystem::path> ShellAppHandle::cache_dir() const { return xdg_cache_dir(); }
void ShellAppHandle::emit(std::string_view event, std::string payload_json) { app_.emit(event, std::move(payload_json)); }

}  // namespace tw::shell
