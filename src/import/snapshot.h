#pragma once
// The gzip snapshot of a database, written by mysqldump before it is wiped.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "import/progress.h"
#include "lib/store/job_params.h"
#include "lib/store/running.h"

namespace tw {

// The mysqldump next to the client: the trimmed client path with its last component
// replaced ("mysql" alone gives "mysqldump").
std::filesystem::path mysqldump_path_for(std::string_view mysql_path);

// Saves `job.database` into "{seconds}.sql.gz" of the job's snapshot folder (through a
// ".part" file), then prunes the folder to the job's `keep` newest snapshots. The job must
// have a snapshot target. Errors: "Snapshot failed, database left untouched:\n{}", the
// "mysqldump not found at {} (needed for snapshots)" text, "Import cancelled", system texts.
Status take_snapshot(const ImportJob& job, const CancelFlag& cancel, const JobContext& ctx);

}  // namespace tw
