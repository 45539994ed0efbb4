/*
 * Start-up builds the generated application context on a dedicated thread and then assembles the
 * shell. The opener, dialog and process plug-ins are registered directly; the updater is
 * registered through the set-up hook, which needs the built application's configuration. A shared
 * Running object is passed to every command invocation. The built application is released from its
 * owner, and its event loop runs to the end.
 */
#include "run.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <optional>

#include <fmt/core.h>

#include "lib/store/running.h"
#include "plugins.h"

namespace tw {

Status setup_hook(shell::ShellApp& app) { return app.register_plugin(shell::make_updater_plugin(app.config())); }

void context_thread_main(AppContext* out) { *out = build_context(); }

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

AppContext build_context_on_thread() {
    // The slot lives on the caller's stack. The join below ensures the thread has finished writing
    // it before it is read.
    struct Slot {
        std::optional<AppContext> context;
    } slot;
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        shell::fatal(fmt::format("failed to create the context thread with an 8 MiB stack: {}", std::strerror(rc)));
    // kContextStack is 8 * 1024 * 1024 bytes, so build_context runs on an 8 MiB stack.
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            pthread_setname_np(pthread_self(), "generated-ctx");
            AppContext context{};
            context_thread_main(&context);
            static_cast<Slot*>(p)->context = context;
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        shell::fatal(fmt::format("failed to create the context thread with an 8 MiB stack: {}", std::strerror(rc)));
    if (int jrc = pthread_join(thread, nullptr); jrc != 0)
        shell::fatal(fmt::format("failed to join the context thread: {}", std::strerror(jrc)));
    // An empty slot after a successful join means the thread never stored its result, which is
    // fatal like any other thread failure.
    if (!slot.context) shell::fatal("the generated context failed during creation");
    return *slot.context;
}

}  // namespace

int run() {
    shell::ShellBuilder builder;
    builder.plugin(shell::make_opener_plugin())
        .plugin(shell::make_dialog_plugin())
        .plugin(shell::make_process_plugin())
        .setup(setup_hook)
        .manage(std::make_shared<Running>())
        .invoke_handler([](shell::ShellApp& app, Invocation invocation) {
            // get<Running> finds an object here because manage above stored a Running under that
            // type.
            return invoke_handler(app.handle(), *app.state().get<Running>(), std::move(invocation));
        });
    // The context must exist before build, which takes it by value.
    AppContext context = build_context_on_thread();
    auto app = builder.build(context);
    if (!app) shell::fatal(fmt::format("error while running the application: {}", app.error()));
    // The application lives until the process exits.
    return app->release()->run();
}

}  // namespace tw
