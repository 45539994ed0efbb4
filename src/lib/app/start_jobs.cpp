/*
 * Starts import and restore jobs. Each command runs every check that can fail, then registers the
 * config id with Running, and only then spawns the detached task, so a refused request never
 * leaves a registered id without a task. The spawned task holds app and running by reference and
 * must not outlive them.
 */
#include "lib/app/start_jobs.h"

#include <filesystem>

#include "import/import_task.h"
#include "import/job_runner.h"
#include "lib/store/file_folders.h"
#include "lib/store/job_params.h"
#include "lib/store/keychain.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

void spawn_import_task(AppHandle& app, Running& running, ImportTaskInput input) {
    app.runtime().spawn(
        [&app, &running, input = std::move(input)]() mutable { run_import_task(app, running, std::move(input)); });
}

}  // namespace

Status start_import(AppHandle& app, Running& running, const std::string& config_id) {
    LoadedImport loaded = TRY(load_import_config(app, config_id));
    // Takes the first profile whose id matches; the copy made below is what receives the secrets.
    const AwsProfile* found = nullptr;
    for (const auto& p : loaded.data.aws_profiles) {
        if (p.id == loaded.config.aws_profile_id) {
            found = &p;
            break;
        }
    }
    if (!found) return fail("The AWS profile for this import no longer exists");
    AwsProfile profile = *found;
    TRY(fill_aws_secrets(profile));
    CancelFlag cancel = TRY(running.register_running(config_id));
    // Nothing below can fail: the registered entry always has its task, whose end removes it.
    spawn_import_task(app, running, ImportTaskInput{config_id, std::move(loaded.config), std::move(profile), cancel});
    return {};
}

Status restore_snapshot(AppHandle& app, Running& running, const std::string& config_id, const std::string& file) {
    // The name is checked before any path is formed, so file cannot leave the snapshot folder.
    if (!is_snapshot_file_name(file)) return fail("Invalid snapshot name");
    LoadedImport loaded = TRY(load_import_config(app, config_id));
    ImportJob job = TRY(build_import_job(app, loaded.config));
    fs::path path = TRY(snapshots_dir(app, config_id)) / file;
    std::error_code ec;
    // fs::status follows links and an error reads as not a file, so a dangling link or unreadable
    // path fails here.
    if (!fs::is_regular_file(fs::status(path, ec))) return fail("Snapshot file no longer exists");
    CancelFlag cancel = TRY(running.register_running(config_id));
    spawn_restore_task(app, running, RestoreRequest{config_id, file, std::move(job), std::move(path), cancel});
    return {};
}

}  // namespace tw
