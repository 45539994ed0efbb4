#pragma once
// The real application behind ShellApp: GTK window, WebKit view, IPC and events.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "shell.h"

namespace tw::shell {

class ShellAppImpl;

// The program's AppHandle: XDG folders, events to the page, the shared runtime.
class ShellAppHandle final : public AppHandle {
public:
    explicit ShellAppHandle(ShellAppImpl& app) : app_(app) {}
    Result<std::filesystem::path> config_dir() const override;
    Result<std::filesystem::path> data_dir() const override;
    Result<std::filesystem::path> cache_dir() const override;
    void emit(std::string_view event, std::string payload_json) override;
    Runtime& runtime() override { return runtime_; }

private:
    ShellAppImpl& app_;
    Runtime runtime_;
};

struct LaunchOptions {
    std::string executable;  // resolved at start, so a restart runs the file now at that path
    std::vector<std::string> args;  // argv, argv[0] included
    bool automation = false;
    bool report_first_frame = false;
};

LaunchOptions read_launch_options();

class ShellAppImpl final : public ShellApp {
public:
    ShellAppImpl(AppContext context, std::string invoke_key, StateStore state, CommandHandler handler,
                 LaunchOptions launch);

    Status create_window();

    const AppConfig& config() const override { return context_.config; }
    AppHandle& handle() override { return handle_; }
    StateStore& state() override { return state_; }
    Status register_plugin(std::unique_ptr<Plugin> plugin) override;
    void send_to_channel(uint64_t channel, std::string message_json) override;
    void emit(std::string_view event, std::string payload_json) override;
    void* gtk_window() override { return window_; }
    Status start_dragging() override;
    void toggle_maximize() override;
    [[noreturn]] void exit(int code) override;
    Status restart() override;
    std::string executable_path() const override { return launch_.executable; }
    int run() override;

    // IPC (main thread).
    void on_message(JSCValue* message, WebKitScriptMessageReply* reply);
    void route(std::string command, json::Value args, Reply reply);
    void core_call(std::string_view plugin, std::string_view operation, const json::Value& args, Reply reply);
    void evaluate(std::string script);
    // A new document has no listeners yet.
    void page_changed() { listeners_.clear(); }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    LaunchOptions launch_;
    // The last button press on the view, which a drag starts from.
    GdkEventButton last_press_{};
    bool have_press_ = false;

private:
    AppContext context_;
    std::string invoke_key_;
    StateStore state_;
    CommandHandler handler_;
    ShellAppHandle handle_;
    std::map<std::string, std::unique_ptr<Plugin>, std::less<>> plugins_;
    std::map<std::string, std::set<uint64_t>, std::less<>> listeners_;  // event -> listener ids (main thread)
    int exit_code_ = 0;
};

}  // namespace tw::shell
