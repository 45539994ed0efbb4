/*
 * Routes a named call from the page to its handler and replies with the handler's result as JSON.
 * invoke_handler looks the name up in a fixed table. Main entries run and reply on the calling
 * thread; Task entries are handed to the runtime and reply from there. Each body binds its
 * arguments from the payload one at a time through CommandContext::arg and turns its result into
 * the reply with to_reply. An unknown name returns false without a reply.
 */
#include "lib/app/commands.h"

#include <algorithm>
#include <array>
#include <memory>

#include "lib/app/command_args.h"
#include "lib/app/mysql_commands.h"
#include "lib/app/s3_commands.h"
#include "lib/app/start_jobs.h"
#include "lib/store/aws_profile_names.h"
#include "lib/store/file_folders.h"
#include "lib/store/history.h"
#include "lib/store/import_files.h"
#include "lib/store/settings_file.h"

namespace tw {
namespace {

// Main bodies run on the calling thread before invoke_handler returns; Task bodies run later on
// the runtime.
enum class Runs { Main, Task };

// Holds references only, valid while one body runs. For Task entries, the invocation lives in a
// shared_ptr for that time.
struct CommandContext {
    AppHandle& app;
    Running& running;
    const Invocation& call;

    // A binding error comes back as the error text, and the body's TRY makes it the reply.
    template <class T>
    Result<T> arg(std::string_view key) const { return bind_arg<T>(call, key); }
};

using Body = Result<std::string> (*)(const CommandContext&);

struct Command {
    std::string_view name;
    Runs runs;
    Body body;
};

// Every command of the page. Arguments are bound in the order each body takes them; the
// first one that cannot be bound is the reply and the body does not run.
using Text = std::string;

// Every lambda captures nothing, so it converts to the Body function pointer and the array can be
// constexpr. Each body gets everything through the context.
constexpr std::array kCommands = {
    Command{"load_data", Runs::Main, [](const CommandContext& c) { return to_reply(load_data(c.app)); }},
    Command{"save_data", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                // If "data" is missing or malformed, the reply is that error and save_data never
                // runs.
                auto data = TRY(c.arg<AppData>("data"));
                return to_reply(save_data(c.app, std::move(data)));
            }},
    Command{"load_history", Runs::Main, [](const CommandContext& c) { return to_reply(load_history(c.app)); }},
    Command{"list_local_aws_profiles", Runs::Main,
            [](const CommandContext&) { return to_reply(Result<std::vector<Text>>(list_local_aws_profiles())); }},
    Command{"export_config", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                auto path = TRY(c.arg<Text>("path"));
                return to_reply(export_config(c.app, id, path));
            }},
    Command{"read_import_file", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto path = TRY(c.arg<Text>("path"));
                return to_reply(read_import_file(path));
            }},
    Command{"cache_info", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                return to_reply(cache_info(c.app, id));
            }},
    Command{"clear_cache", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                return to_reply(clear_cache(c.app, c.running, id));
            }},
    Command{"list_snapshots", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                return to_reply(list_snapshots(c.app, id));
            }},
    Command{"delete_snapshot", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                auto file = TRY(c.arg<Text>("file"));
                return to_reply(delete_snapshot(c.app, id, file));
            }},
    Command{"purge_config_files", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                return to_reply(purge_config_files(c.app, id));
            }},
    Command{"start_import", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                return to_reply(start_import(c.app, c.running, id));
            }},
    Command{"restore_snapshot", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                auto file = TRY(c.arg<Text>("file"));
                return to_reply(restore_snapshot(c.app, c.running, id, file));
            }},
    Command{"cancel_import", Runs::Main,
            [](const CommandContext& c) -> Result<std::string> {
                auto id = TRY(c.arg<Text>("configId"));
                // The reply is null whatever cancel does, since its result is not used.
                c.running.cancel(id);
                return to_reply(Status{});
            }},
    Command{"running_imports", Runs::Main,
            [](const CommandContext& c) { return to_reply(Result<std::vector<Text>>(c.running.ids())); }},
    Command{"find_latest", Runs::Task,
            [](const CommandContext& c) -> Result<std::string> {
                // The profile is bound first. If it fails, the bucket and prefix are never read
                // and the reply names the profile key.
                auto profile = TRY(c.arg<AwsProfile>("profile"));
                auto bucket = TRY(c.arg<Text>("bucket"));
                auto prefix = TRY(c.arg<Text>("prefix"));
                return to_reply(find_latest(c.app, std::move(profile), bucket, prefix));
            }},
    Command{"list_s3_folder", Runs::Task,
            [](const CommandContext& c) -> Result<std::string> {
                auto profile = TRY(c.arg<AwsProfile>("profile"));
                auto bucket = TRY(c.arg<Text>("bucket"));
                auto prefix = TRY(c.arg<Text>("prefix"));
                return to_reply(list_s3_folder(c.app, std::move(profile), bucket, prefix));
            }},
    Command{"list_buckets", Runs::Task,
            [](const CommandContext& c) -> Result<std::string> {
                auto profile = TRY(c.arg<AwsProfile>("profile"));
                return to_reply(list_buckets(c.app, std::move(profile)));
            }},
    Command{"verify_aws_profile", Runs::Task,
            [](const CommandContext& c) -> Result<std::string> {
                auto profile = TRY(c.arg<AwsProfile>("profile"));
                return to_reply(verify_aws_profile(c.app, std::move(profile)));
            }},
    Command{"detect_mysql", Runs::Task, [](const CommandContext& c) { return to_reply(detect_mysql(c.app)); }},
    Command{"list_databases", Runs::Task,
            [](const CommandContext& c) -> Result<std::string> {
                auto conn = TRY(c.arg<MysqlConn>("conn"));
                auto id = TRY(c.arg<Text>("configId"));
                return to_reply(list_databases(c.app, std::move(conn), id));
            }},
    Command{"run_post_sql", Runs::Task,
            [](const CommandContext& c) -> Result<std::string> {
                auto conn = TRY(c.arg<MysqlConn>("conn"));
                auto id = TRY(c.arg<Text>("configId"));
                auto database = TRY(c.arg<Text>("database"));
                auto sql = TRY(c.arg<Text>("sql"));
                return to_reply(run_post_sql(c.app, std::move(conn), id, database, sql));
            }},
};
// Adding or removing an entry requires changing this count.
static_assert(kCommands.size() == 22);

const Command* find_command(std::string_view name) {
    // The scan is linear and the first match wins, so a duplicate name would never reach its later
    // entry.
    auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == name; });
    return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace

bool invoke_handler(AppHandle& app, Running& running, Invocation invocation) {
    const Command* command = find_command(invocation.command);
    // The caller decides what to do with an unknown name, since nothing has been replied here.
    if (!command) return false;
    if (command->runs == Runs::Main) {
        CommandContext context{app, running, invocation};
        invocation.reply(command->body(context));
        return true;
    }
    // The invocation moves to the heap so it outlives this call. The task captures app and running
    // by reference, so both must outlive it. command points into the static table.
    auto call = std::make_shared<Invocation>(std::move(invocation));
    app.runtime().spawn([&app, &running, command, call] {
        CommandContext context{app, running, *call};
        call->reply(command->body(context));
    });
    return true;
}

}  // namespace tw
