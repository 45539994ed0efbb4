/*
 * Runs the blocking part shared by imports and restores: the dump load through import_dump, then
 * any post-import SQL that is not blank. The restore task sends a snapshot down the same path
 * under a fixed gzip name. It wraps the outcome as a JobResult labelled with the snapshot's file
 * name and ends through finish_job; spawn_restore_task moves the request into a detached task.
 */
#include "import/job_runner.h"

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "import/dump_import.h"
#include "lib/store/job_end.h"
#include "mysql/client.h"
#include "common/text.h"

namespace tw {

namespace {
constexpr std::string_view kRestoreFileName = "snapshot.sql.gz";
}

std::string blocking_failure_text(std::string_view what) { return fmt::format("blocking job failed: {}", what); }

Status import_blocking_job(const std::filesystem::path& dump_path, const std::string& file_name,
                           const ImportJob& job, const CancelFlag& cancel, const JobContext& ctx) {
    TRY(import_dump(dump_path, file_name, job, cancel, ctx));
    // SQL that is empty or only whitespace skips the post stage and its progress event.
    if (trim(job.post_import_sql).empty()) return {};
    report_progress(ctx, stage::kPost, progress_text::kPostSql, 0, 0);
    // Once the dump is in, a cancel no longer changes the outcome: the SQL runs to its end.
    auto applied = run_mysql_sql(job.conn, job.database, job.post_import_sql);
    // The text says the dump is already loaded, so only the extra SQL failed.
    if (!applied) return fail(fmt::format("Import finished, but post-import SQL failed:\n{}", applied.error()));
    log_info(ctx, std::string(progress_text::kPostSqlApplied));
    return {};
}

void run_restore_task(AppHandle& app, Running& running, const RestoreRequest& request) {
    JobContext ctx{&app, request.import_id};
    report_progress(ctx, stage::kPrepare, progress_text::restoring_snapshot(request.file), 0, 0);
    const auto start = std::chrono::steady_clock::now();
    log_info(ctx, progress_text::restoring(request.snapshot_path.string()));

    // ctx is copied into the work; the request is taken by reference, which holds because the call
    // waits for the work to end.
    Status loaded = run_blocking_job(app.runtime(), [&request, ctx]() -> Status {
        // The fixed name makes the loader read any snapshot as gzip SQL.
        return import_blocking_job(request.snapshot_path, std::string(kRestoreFileName), request.job,
                                   request.cancel, ctx);
    });
    JobResult result = loaded ? JobResult(fmt::format("snapshot {}", request.file)) : fail(loaded.error());
    finish_job(app, running, request.import_id, start, result);
}

void spawn_restore_task(AppHandle& app, Running& running, RestoreRequest request) {
    // The request is moved into the closure, while app and running are captured by reference and
    // must outlive the detached task.
    app.runtime().spawn([&app, &running, request = std::move(request)] { run_restore_task(app, running, request); });
}

}  // namespace tw
