#pragma once
// The window shell: one GTK window with a WebKit view showing the embedded page, the IPC
// layer between page and native side, events to the page and the plug-ins.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "app_config.h"
#include "common/json.h"
#include "common/result.h"
#include "lib/app/commands.h"
#include "lib/store/app_handle.h"

namespace tw::shell {

class ShellApp;

// One reply to the page: compact JSON text, or the error text. Called exactly once, from any thread.
using Reply = std::function<void(Result<std::string>)>;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Handles "plugin:<name>|<operation>" (already allowed by the permission set).
    virtual void call(ShellApp& app, std::string_view operation, const json::Value& args, Reply reply) = 0;
};

// Replies "plugin {name} has no operation {operation}".
void reply_unknown_operation(const Plugin& plugin, std::string_view operation, const Reply& reply);

using SetupHook = std::function<Status(ShellApp&)>;
using CommandHandler = std::function<bool(ShellApp&, Invocation)>;

// Objects shared with the command layer, found by their type.
class StateStore {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) { values_[typeid(T)] = std::move(value); }
    template <class T>
    T* get() const {
        auto it = values_.find(typeid(T));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

class ShellBuilder {
public:
    ShellBuilder();  // makes the session's invoke key; a failing random source is fatal
    ShellBuilder& plugin(std::unique_ptr<Plugin> plugin);
    ShellBuilder& setup(SetupHook hook);
    template <class T>
    ShellBuilder& manage(std::shared_ptr<T> value) {
        state_.manage(std::move(value));
        return *this;
    }
    ShellBuilder& invoke_handler(CommandHandler handler);
    // Opens the display, runs the set-up hook, creates the window and loads the page.
    Result<std::unique_ptr<ShellApp>> build(AppContext context);

private:
    std::string invoke_key_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    StateStore state_;
    CommandHandler handler_;
};

// Runs fn on the main thread, after everything posted before it (from any thread).
void post_to_main(std::function<void()> fn);

// The built application. Lives until the process exits.
class ShellApp {
public:
    virtual ~ShellApp() = default;
    virtual const AppConfig& config() const = 0;
    virtual AppHandle& handle() = 0;
    virtual StateStore& state() = 0;
    virtual Status register_plugin(std::unique_ptr<Plugin> plugin) = 0;

    // Sends a message to a page callback made by __TW_IPC__.channel (any thread; in order).
    virtual void send_to_channel(uint64_t channel, std::string message_json) = 0;
    // Sends an event to the page's listeners (any thread; in order per thread).
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // Main thread only.
    virtual void* gtk_window() = 0;  // GtkWindow*
    virtual Status start_dragging() = 0;
    virtual void toggle_maximize() = 0;
    [[noreturn]] virtual void exit(int code) = 0;
    // Replaces the process by a new start of the executable with the same arguments.
    virtual Status restart() = 0;
    // The executable's path as resolved at start.
    virtual std::string executable_path() const = 0;

    // Runs the event loop; returns its exit code.
    virtual int run() = 0;
};

// Writes the message to standard error and ends the process at once with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tw::shell
