#pragma once
// The import job's task: locate the newest dump, take it from the cache or download it,
// hand it to the blocking job, end through finish_job.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "aws/s3_client.h"
#include "common/result.h"
#include "import/progress.h"
#include "lib/store/app_handle.h"
#include "lib/store/file_folders.h"
#include "lib/store/records.h"
#include "lib/store/running.h"

namespace tw {

// What start_import hands over: the import with its MySQL password and its AWS profile
// with its secrets filled in, and the job's registered flag.
struct ImportTaskInput {
    std::string import_id;
    ImportConfig config;
    AwsProfile profile;
    CancelFlag cancel;
};

// The task body; its outcome reaches the page and the history through finish_job.
void run_import_task(AppHandle& app, Running& running, ImportTaskInput input);

// The cached record when caching is on and it names this key, this size and this
// non-empty ETag; else nothing (the run downloads).
std::optional<CacheMeta> cached_meta_if_fresh(std::optional<CacheMeta> cached, bool cache_downloads,
                                              std::string_view key, uint64_t size, std::string_view etag);

std::filesystem::path cached_file_path(const std::filesystem::path& dir, const CacheMeta& meta);

// The text after the key's last "/" (the whole key without one).
std::string local_name_for_key(std::string_view key);

// The destination with its last extension replaced by ".part" (db.sql.gz -> db.sql.part,
// dump -> dump.part, .hidden -> .hidden.part).
std::filesystem::path part_path_for(const std::filesystem::path& destination);

// Streams the object into the part file (progress throttled, cancel tested per chunk),
// then renames it to the destination. "Download failed: {}" when the body breaks (the
// part file stays); "Import cancelled" removes the part file.
Status download_object(aws::S3Client& client, const std::string& bucket, const std::string& key,
                       const std::filesystem::path& destination, uint64_t listed_size, const CancelFlag& cancel,
                       const JobContext& ctx);

}  // namespace tw
