/*
 * Runs one import from start to finish. It finds the newest dump object under the bucket and
 * prefix on the blocking pool. It reuses the cached file when the stored record matches the
 * object's key, size and ETag; otherwise it recreates the download folder and streams the object
 * into a part file that is renamed on success. The file then goes through import_blocking_job, and
 * with caching off the folder is removed once that job returns. The run's result, a failure text
 * or the object's key, goes to finish_job with the time since the task began.
 */
#include "import/import_task.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "import/job_runner.h"
#include "lib/store/job_end.h"
#include "lib/store/job_params.h"
#include "mysql/fd.h"
#include "s3/bucket_region.h"
#include "s3/error_text.h"
#include "s3/listing.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// Removes the download folder when the run leaves scope, once armed (caching off).
class DownloadDirCleanup {
public:
    DownloadDirCleanup() = default;
    DownloadDirCleanup(const DownloadDirCleanup&) = delete;
    DownloadDirCleanup& operator=(const DownloadDirCleanup&) = delete;
    ~DownloadDirCleanup() {
        if (!dir_) return;
        // The error code keeps remove_all from throwing inside a destructor; a failed removal is
        // passed over.
        std::error_code ec;
        fs::remove_all(*dir_, ec);
    }
    void arm(fs::path dir) { dir_ = std::move(dir); }

private:
    std::optional<fs::path> dir_;
};

Status recreate_download_dir(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);  // also when it does not exist
    // Only a failure of create_directories is reported; whatever the removal left behind shows up
    // there or is ignored.
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return fail(error_text(ec));
    return {};
}

// Writes a whole file in place, replacing it.
Status write_file_bytes(const fs::path& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return fail(io_error_text(errno));
    TRY(write_all(fd.get(), bytes));
    // close's own result is checked, since a write error can first appear there; release hands the
    // descriptor to close so Fd does not close it again.
    if (::close(fd.release()) != 0) return fail(io_error_text(errno));
    return {};
}

struct Located {
    aws::S3Client client;
    std::optional<ObjectInfo> latest;
};

// The import's steps up to and including the blocking job; the label is the S3 key.
JobResult run_import(AppHandle& app, const ImportTaskInput& in, const JobContext& ctx) {
    const ImportConfig& config = in.config;
    ImportJob job = TRY(build_import_job(app, config));
    const std::string location = fmt::format("s3://{}/{}", config.bucket, config.prefix);
    report_progress(ctx, stage::kLocate, progress_text::locate(config.bucket, config.prefix), 0, 0);

    Runtime& runtime = app.runtime();
    // The client is kept for the download, so listing and transfer use the same client built for
    // this bucket.
    Located located = TRY(run_blocking_job(runtime, [&]() -> Result<Located> {
        aws::S3Client client = client_for_bucket(in.profile, config.bucket);
        auto latest = TRY(find_latest_object(client, config.bucket, config.prefix));
        return Located{std::move(client), std::move(latest)};
    }));
    if (!located.latest) return fail(fmt::format("No .zip, .gz or .sql files found under {}", location));
    const ObjectInfo& latest = *located.latest;
    log_info(ctx, progress_text::latest(latest.key, latest.size, latest.last_modified));

    const fs::path dir = TRY(download_cache_dir(app, in.import_id));
    const std::string local_name = local_name_for_key(latest.key);
    // Caching off, no record, or a record for another key, size or ETag sends the run to the
    // download branch.
    auto cached = cached_meta_if_fresh(read_cache_meta(dir), config.cache_downloads, latest.key, latest.size,
                                       latest.etag);
    fs::path local_path;
    if (cached) {
        report_progress(ctx, stage::kDownload, progress_text::kCachedDownload, cached->size, cached->size);
        log_info(ctx, progress_text::cache_hit(cached->etag));
        local_path = cached_file_path(dir, *cached);
    } else {
        // The folder is emptied before every download, so a stale record and its file go away
        // together.
        TRY(run_blocking_job(runtime, [&] { return recreate_download_dir(dir); }));
        local_path = dir / local_name;
        TRY(run_blocking_job(runtime, [&] {
            return download_object(located.client, config.bucket, latest.key, local_path, latest.size, in.cancel,
                                   ctx);
        }));
        log_info(ctx, progress_text::downloaded_to(local_path.string()));
        if (config.cache_downloads) {
            CacheMeta meta{latest.key, latest.etag, latest.size, local_name};
            // A missing record only costs the next run a download.
            (void)write_file_bytes(dir / std::string(kCacheMetaFile), serialize_cache_meta(meta));
        }
    }

    // Armed only after the download, so a failed download leaves the folder in place; with caching
    // off it is removed when the import job returns, whether it succeeded or failed.
    DownloadDirCleanup cleanup;
    if (!config.cache_downloads) cleanup.arm(dir);
    JobContext job_ctx = ctx;
    TRY(run_blocking_job(runtime, [&] { return import_blocking_job(local_path, local_name, job, in.cancel, job_ctx); }));
    return latest.key;
}

}  // namespace

void run_import_task(AppHandle& app, Running& running, ImportTaskInput input) {
    // Taken before any step, so the duration covers locating and downloading too.
    const auto start = std::chrono::steady_clock::now();
    JobContext ctx{&app, input.import_id};
    JobResult result = run_import(app, input, ctx);
    finish_job(app, running, input.import_id, start, result);
}

std::optional<CacheMeta> cached_meta_if_fresh(std::optional<CacheMeta> cached, bool cache_downloads,
                                              std::string_view key, uint64_t size, std::string_view etag) {
    if (!cache_downloads || !cached) return std::nullopt;
    // An object uploaded again under the same key with the same size but a new ETag is downloaded
    // again.
    if (cached->etag.empty() || cached->etag != etag || cached->key != key || cached->size != size)
        return std::nullopt;
    return cached;
}

fs::path cached_file_path(const fs::path& dir, const CacheMeta& meta) { return dir / meta.file; }

std::string local_name_for_key(std::string_view key) {
    auto slash = key.rfind('/');
    // "dumps/db.sql.gz" gives "db.sql.gz"; a key that ends in "/" gives an empty name.
    return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

fs::path part_path_for(const fs::path& destination) {
    std::string name = destination.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) name += ".part";
    else name = name.substr(0, dot) + ".part";
    // The part file sits next to the destination, so the final rename stays inside one folder.
    return destination.parent_path() / name;
}

Status download_object(aws::S3Client& client, const std::string& bucket, const std::string& key,
                       const fs::path& destination, uint64_t listed_size, const CancelFlag& cancel,
                       const JobContext& ctx) {
    const fs::path part = part_path_for(destination);
    Fd file;
    std::optional<ProgressTracker> tracker;
    std::optional<std::string> local_error;  // what stopped the transfer on our side
    uint64_t downloaded = 0;

    auto on_headers = [&](const aws::ObjectHeaders& headers) {
        uint64_t total = listed_size;
        // A Content-Length header overrides the listed size, and a negative one gives a total of
        // 0.
        if (headers.content_length) total = *headers.content_length < 0 ? 0 : static_cast<uint64_t>(*headers.content_length);
        // The part file is opened only when headers arrive, so `file` stays empty if they never
        // come, and the check after the transfer relies on that.
        file.reset(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file) {
            local_error = io_error_text(errno);
            // Returning false stops the transfer, and local_error then wins over the client's own
            // error.
            return false;
        }
        tracker.emplace(ProgressTracker::start(ctx, stage::kDownload, progress_text::downloading(key), total));
        return true;
    };
    auto on_chunk = [&](std::string_view chunk) {
        if (is_cancelled(cancel)) {
            // The descriptor is closed before the part file is removed.
            file.reset();
            std::error_code ec;
            fs::remove(part, ec);
            local_error = std::string(kImportCancelled);
            return false;
        }
        if (auto written = write_all(file.get(), chunk); !written) {
            local_error = written.error();
            return false;
        }
        downloaded += chunk.size();
        // The tracker, like `file`, is set in on_headers, which has to run before the first chunk.
        tracker->update(downloaded, false);
        return true;
    };

    auto transfer = client.get_object_streaming(bucket, key, on_headers, on_chunk);
    // Checked first, so a stop from our callbacks (cancel, open or write failure) wins over the
    // transfer's error.
    if (local_error) return fail(std::move(*local_error));
    if (!transfer) {
        // A broken body keeps the part file; other failures use the S3 error text.
        if (transfer.error().kind == aws::ErrorKind::Body)
            return fail(fmt::format("Download failed: {}", transfer.error().chain_text()));
        return fail(aws_error_text(transfer.error()));
    }
    if (!file) {  // no headers came through: nothing was written
        return fail("Download failed: the response ended before its headers");
    }
    if (::close(file.release()) != 0) return fail(io_error_text(errno));
    std::error_code ec;
    // Renamed only after a successful close, so the destination name only ever holds a finished
    // download.
    fs::rename(part, destination, ec);
    if (ec) return fail(error_text(ec));
    // The last update is forced, so progress ends at the downloaded total.
    tracker->update(downloaded, true);
    return {};
}

}  // namespace tw
