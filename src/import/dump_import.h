#pragma once
// Loading a dump file into the target database: plain SQL, gzip, or one entry of a zip.
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "lib/store/running.h"

namespace tw {

struct ImportJob;
struct JobContext;

// The whole load of one job, on the blocking pool: "prepare" event, the dump opened and
// checked (kind by `file_name` alone), then prepare_database (snapshot and wipe), then the
// client started and the dump's SQL streamed into it. Nothing touches the database when
// the file cannot be read ("Not a valid gzip file: {}", "Invalid zip: {}", "Zip archive
// contains no files", the zip reader's or the system's text). "Import cancelled" on cancel.
Status import_dump(const std::filesystem::path& path, std::string_view file_name, const ImportJob& job,
                   const CancelFlag& cancel, const JobContext& ctx);

// True when the name ends with ".gz", ASCII letters compared without case.
bool is_gz_name(std::string_view name);

}  // namespace tw
