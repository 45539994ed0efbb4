/*
 * Builds escaped SQL to check for and recreate a database, and runs the steps before a load. When
 * the job has a snapshot target, it checks whether the database exists and snapshots it if so.
 * Then it drops and recreates the database. Because TRY returns a snapshot error before the wipe,
 * a failed snapshot stops the job ahead of the drop.
 */
#include "import/wipe.h"

#include <fmt/format.h>

#include "import/snapshot.h"
#include "mysql/client.h"
#include "common/text.h"

namespace tw {
namespace {

std::string replace_all(std::string_view text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == from) out += to;
        else out += c;
    }
    return out;
}

}  // namespace

// For example, a\'b becomes a\\''b.
std::string sql_string_literal_body(std::string_view text) {
    // Backslashes first, so the quotes doubled afterwards are not escaped twice.
    return replace_all(replace_all(text, '\\', "\\\\"), '\'', "''");
}

// For example, my`db becomes `my``db`.
std::string sql_quoted_identifier(std::string_view name) { return "`" + replace_all(name, '`', "``") + "`"; }

std::string database_exists_statement(std::string_view database) {
    return fmt::format("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '{}'",
                       sql_string_literal_body(database));
}

std::string wipe_statement(std::string_view database) {
    auto id = sql_quoted_identifier(database);
    return fmt::format("DROP DATABASE IF EXISTS {0}; CREATE DATABASE {0};", id);
}

Status prepare_database(const ImportJob& job, const CancelFlag& cancel, const JobContext& ctx) {
    if (job.snapshot) {
        auto count = TRY(run_mysql_query(job.conn, database_exists_statement(job.database)));
        // The count is compared after trimming. Any reply other than "1" is taken as a missing
        // database, and the snapshot is skipped.
        if (trim(count) == "1") TRY(take_snapshot(job, cancel, ctx));
        else log_info(ctx, progress_text::nothing_to_snapshot(job.database));
    }
    // The wipe stage has no byte count, so it reports 0 of 0.
    report_progress(ctx, stage::kWipe, progress_text::wiping(job.database), 0, 0);
    auto wiped = run_mysql_query(job.conn, wipe_statement(job.database));
    // IF EXISTS lets the drop succeed on a database that is not there yet.
    if (!wiped) return fail(fmt::format("Failed to recreate database: {}", wiped.error()));
    log_info(ctx, progress_text::recreated(job.database));
    return {};
}

}  // namespace tw
