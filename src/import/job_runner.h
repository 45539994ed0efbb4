#pragma once
// The blocking work shared by imports and restores, and the restore task.
#include <filesystem>
#include <exception>
#include <string_view>
#include <type_traits>
#include <string>

#include "common/result.h"
#include "import/progress.h"
#include "lib/store/app_handle.h"
#include "lib/store/job_params.h"
#include "lib/store/running.h"

namespace tw {

// On the blocking pool: loads the dump (snapshot and wipe included), then runs the
// post-import SQL when it is not blank. The file name decides the dump's kind.
Status import_blocking_job(const std::filesystem::path& dump_path, const std::string& file_name,
                           const ImportJob& job, const CancelFlag& cancel, const JobContext& ctx);

// Runs the work on the runtime's blocking pool and waits for it. Work that ends without
// a result (it threw) gives the pool's description of that failure.
std::string blocking_failure_text(std::string_view what);
template <class F>
auto run_blocking_job(Runtime& runtime, F&& work) -> std::invoke_result_t<F> {
    try {
        return runtime.run_blocking(std::forward<F>(work));
    } catch (const std::exception& e) {
        return fail(blocking_failure_text(e.what()));
    } catch (...) {
        return fail(blocking_failure_text("unknown failure"));
    }
}

// The hand-over of restore_snapshot: the import id, the accepted snapshot file name, the
// job built from the saved import and the snapshot's full path.
struct RestoreRequest {
    std::string import_id;
    std::string file;
    ImportJob job;
    std::filesystem::path snapshot_path;
    CancelFlag cancel;
};

// Announces the restore, loads the snapshot as gzip SQL with the import's own options
// and ends through finish_job. Runs on a worker of the runtime.
void run_restore_task(AppHandle& app, Running& running, const RestoreRequest& request);

// Starts run_restore_task detached on the runtime.
void spawn_restore_task(AppHandle& app, Running& running, RestoreRequest request);

}  // namespace tw
