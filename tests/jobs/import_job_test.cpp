// Whole import and restore jobs through the commands that start them: the real S3 server,
// MariaDB with its client programs and the keyring of the test environment.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "import/import_task.h"
#include "jobs/support/jobs_env.h"
#include "lib/app/start_jobs.h"
#include "lib/store/file_folders.h"
#include "lib/store/history.h"
#include "lib/store/settings_file.h"
#include "mysql/support/mysql_server.h"
#include "stubs/stub_process.h"
#include "support/temp_tmpdir.h"

namespace tw {
namespace {
namespace fs = std::filesystem;
using test::admin_sql;
using Strings = std::vector<std::string>;

// Each test gets its own bucket, a unique database name, a folder for option files, a folder for
// dump files, an app handle that records events and a registry of running jobs.
class ImportJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // as the program's start-up does
        test::s3_endpoint();
        bucket_ = test::unique_bucket("jobs");
        test::s3_make_bucket(bucket_);
        db_ = test::unique_database("job");
    }
    void TearDown() override {
        // Also drops the "_ref" twin, into which some tests load a dump directly for checksum
        // comparison.
        for (const auto& db : {db_, db_ + "_ref"}) admin_sql(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
        // Every job, including failed and cancelled ones, must delete the option files it wrote to
        // the test's temporary folder.
        EXPECT_TRUE(test::option_files_in(tmp_.path()).empty()) << "an option file was left behind";
    }

    // Starts the import and waits for its end; the command's reply must be null.
    void run_import(const std::string& id) {
        // Only the success of the start is checked here. wait_job_end then blocks until the job
        // reports its end.
        auto started = start_import(app_, running_, id);
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(test::wait_job_end(app_, running_, id));
    }
    LastImport history_of(const std::string& id) {
        auto history = load_history(app_);
        EXPECT_TRUE(history) << history.error();
        // A missing history or entry gives a default LastImport, so the caller's expectations fail
        // rather than the helper throwing.
        return history && history->contains(id) ? history->at(id) : LastImport{};
    }
    Strings event_names() {
        Strings out;
        for (const auto& e : app_.events()) out.push_back(e.name);
        return out;
    }
    // The hand-over of start_import, built directly so a test can set the flag first.
    ImportTaskInput task_input(const test::Setup& s, bool cache, bool snapshots) {
        ImportConfig config{.id = s.import_id, .name = "direct", .aws_profile_id = "p", .bucket = s.bucket,
                            .prefix = "", .mysql = test::server_conn(), .database = s.database,
                            .cache_downloads = cache, .snapshot = {snapshots, 3}};
        AwsProfile profile{.id = "p", .name = "p", .region = "us-east-1", .mode = AwsProfileMode::Keys,
                           .access_key_id = "S3RVER", .secret_access_key = "S3RVER", .session_token = ""};
        // Building the input calls TRY_CANCEL, which registers the id as running as a side effect.
        return {s.import_id, config, profile, TRY_CANCEL(s.import_id)};
    }
    // If registration fails, the failure is recorded and a null flag is handed to the task.
    CancelFlag TRY_CANCEL(const std::string& id) {
        auto flag = running_.register_running(id);
        EXPECT_TRUE(flag) << flag.error();
        return flag ? *flag : nullptr;
    }

    // The jobs' option files go to a folder of this test, so leftovers can be counted.
    test::TempTmpdir tmp_{"tw-jobs-tmp"};
    test::TempDir files_{"tw-jobs-files"};
    test::TestAppHandle app_;
    Running running_;
    std::string bucket_;
    std::string db_;
};

// Loads the same gzip dump through the whole job and directly into a reference database, then runs
// the import a second time to check that the download cache is reused.
TEST_F(ImportJobTest, GzipDumpLandsLikeADirectLoadAndTheSecondRunUsesTheCache) {
    fs::path dump = test::world_dump_gz(files_.path());
    test::s3_put(bucket_, "exports/2024/world.sql.gz", dump);
    test::direct_gz_load(dump, db_ + "_ref");
    // A pre-existing table "old" must not survive. Once post_marker is removed, the landed
    // checksums must equal those of the reference.
    admin_sql(fmt::format("CREATE DATABASE `{0}`; CREATE TABLE `{0}`.old (id INT)", db_));
    auto s = test::save_import(app_, bucket_, "exports/", db_, [](ImportConfig& c) {
        // The post-import SQL creates post_marker, which shows that the post stage ran in the
        // target database.
        c.post_import_sql = "CREATE TABLE post_marker (x INT);";
    });

    run_import(s.import_id);
    EXPECT_EQ(test::progress_stages(app_, s.import_id),
              (Strings{"locate", "download", "prepare", "snapshot", "wipe", "import", "post", "done"}));
    EXPECT_TRUE(test::log_lines(app_, s.import_id, "error").empty());
    // The download's last update is forced: it carries the whole object.
    std::string last_download;
    for (const auto& e : app_.events_named("import-progress"))
        if (e.payload.find("\"stage\":\"download\"") != std::string::npos) last_download = e.payload;
    const auto size = fs::file_size(dump);
    // The last download update must report current == total == the object's size in bytes.
    EXPECT_NE(last_download.find(fmt::format("\"current\":{},\"total\":{}", size, size)), std::string::npos)
        << last_download;
    auto landed = test::checksums(db_);
    // erase returns the number of keys removed, so 1 means the post-import table was there.
    ASSERT_EQ(landed.erase("post_marker"), 1u);
    EXPECT_EQ(landed, test::checksums(db_ + "_ref"));

    // The end: final stage, then history-changed, then files-changed.
    Strings names = event_names();
    ASSERT_GE(names.size(), 3u);
    // The last three events must be the final progress event, then history-changed, then
    // files-changed.
    EXPECT_EQ(Strings(names.end() - 3, names.end()), (Strings{"import-progress", "history-changed", "files-changed"}));
    EXPECT_EQ(app_.events_named("history-changed").back().payload, "null");
    // The job end writes the final payload itself: it must be the record's own form.
    const std::string done_payload = app_.events_named("import-progress").back().payload;
    // Parsing the final payload and writing it back must give the same text. The job end must
    // therefore use the same field order and form as write_json.
    auto done = read_json_text<ImportProgress>(done_payload);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(write_json(*done), done_payload);
    EXPECT_TRUE(test::last_progress_message(app_, s.import_id).starts_with("Imported exports/2024/world.sql.gz in 0m "));
    LastImport entry = history_of(s.import_id);
    EXPECT_EQ(entry.key, "exports/2024/world.sql.gz");
    EXPECT_TRUE(entry.ok);
    EXPECT_TRUE(entry.message.starts_with("Completed in 0m ")) << entry.message;
    // The finish time is expected in UTC, written with a trailing "Z".
    EXPECT_TRUE(entry.finished_at.ends_with("Z")) << entry.finished_at;

    // The cache holds a meta.json and the dump under the last component of its key.
    fs::path cache = *download_cache_dir(app_, s.import_id);
    EXPECT_EQ(test::files_in(cache), (Strings{"meta.json", "world.sql.gz"}));
    // The inode is recorded so the second run can show the cached file was reused, not written
    // again.
    struct stat before{};
    ::stat((cache / "world.sql.gz").c_str(), &before);

    app_.clear_events();
    run_import(s.import_id);
    auto infos = test::log_lines(app_, s.import_id, "info");
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const std::string& l) {
        // The second run must log a cache hit that names the ETag, and it must send no progress
        // event with "Downloading".
        return l.starts_with("Cache hit (ETag ") && l.ends_with("), skipping download");
    }));
    for (const auto& e : app_.events_named("import-progress"))
        EXPECT_EQ(e.payload.find("Downloading"), std::string::npos) << e.payload;
    struct stat after{};
    ::stat((cache / "world.sql.gz").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the cached file was not replaced
    EXPECT_TRUE(history_of(s.import_id).ok);
}

TEST_F(ImportJobTest, RestoreBringsBackTheSnapshotEvenWhenItsOwnSnapshotPrunesIt) {
    fs::path world = test::world_dump_gz(files_.path());
    // The database first holds the world data. old_sums records it, and the import then replaces
    // it with the bulk dump.
    test::direct_gz_load(world, db_);
    const auto old_sums = test::checksums(db_);
    test::s3_put(bucket_, "bulk.sql.gz", test::bulk_dump_gz(files_.path(), 3000));
    // Keep only one snapshot, so the restore's own snapshot prunes the file being restored.
    auto s = test::save_import(app_, bucket_, "", db_, [](ImportConfig& c) { c.snapshot = {true, 1}; });

    run_import(s.import_id);
    // The import's snapshot was taken before its wipe, so the single file holds the world data.
    ASSERT_TRUE(history_of(s.import_id).ok) << history_of(s.import_id).message;
    ASSERT_NE(test::checksums(db_), old_sums);
    fs::path snaps = *snapshots_dir(app_, s.import_id);
    Strings taken = test::files_in(snaps);
    ASSERT_EQ(taken.size(), 1u);

    // A new second, so the restore's own snapshot gets a name of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    app_.clear_events();
    // Restoring the snapshot runs as a job under the same import id.
    auto restored = restore_snapshot(app_, running_, s.import_id, taken[0]);
    ASSERT_TRUE(restored) << restored.error();
    ASSERT_TRUE(test::wait_job_end(app_, running_, s.import_id));

    EXPECT_EQ(test::checksums(db_), old_sums);
    // A restore has no locate or download stage. It still takes its own snapshot before the wipe.
    EXPECT_EQ(test::progress_stages(app_, s.import_id), (Strings{"prepare", "snapshot", "wipe", "import", "done"}));
    Strings now = test::files_in(snaps);
    ASSERT_EQ(now.size(), 1u);  // keep 1: the restored file was pruned after it was opened
    EXPECT_NE(now[0], taken[0]);
    LastImport entry = history_of(s.import_id);
    // The history key names the restored snapshot file, not an S3 key.
    EXPECT_EQ(entry.key, "snapshot " + taken[0]);
    EXPECT_TRUE(test::last_progress_message(app_, s.import_id).starts_with("Imported snapshot " + taken[0] + " in "));
    // The first info line gives the full path of the file being restored.
    EXPECT_EQ(test::log_lines(app_, s.import_id, "info").front(), "Restoring " + (snaps / taken[0]).string());
}

TEST_F(ImportJobTest, CancelLeavesThePromisedState) {
    test::s3_put(bucket_, "bulk.sql.gz", test::bulk_dump_gz(files_.path(), 2000));
    admin_sql(fmt::format("CREATE DATABASE `{0}`; CREATE TABLE `{0}`.keep_me (id INT)", db_));
    // This setup is never saved. task_input builds the config directly and hands it to
    // run_import_task.
    test::Setup s{"cancel-" + db_, bucket_, db_};
    fs::path cache = *download_cache_dir(app_, s.import_id);

    // During the download: the first chunk is dropped, the part file removed, the folder kept.
    auto input = task_input(s, true, true);
    // The flag is set before the task starts, so the download stops after its first chunk, as the
    // expected stages show.
    input.cancel->store(true);
    run_import_task(app_, running_, input);
    EXPECT_EQ(test::progress_stages(app_, s.import_id), (Strings{"locate", "download", "cancelled"}));
    // The cache folder stays but is empty: no part file and no meta.json.
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(test::files_in(cache).empty());
    EXPECT_EQ(history_of(s.import_id).message, "Import cancelled");
    EXPECT_TRUE(test::log_lines(app_, s.import_id, "error").empty());

    // During the load (snapshots off, dump from the cache): the client is killed first thing.
    run_import_task(app_, running_, task_input(s, true, false));
    ASSERT_TRUE(history_of(s.import_id).ok);
    // The previous import wiped the database, so keep_me is created again before the cancelled
    // load.
    admin_sql(fmt::format("CREATE TABLE `{}`.keep_me (id INT)", db_));
    app_.clear_events();
    input = task_input(s, true, false);
    input.cancel->store(true);
    run_import_task(app_, running_, input);
    // Snapshots are off, so there is no snapshot stage. Cancellation shows up during the import
    // stage.
    EXPECT_EQ(test::progress_stages(app_, s.import_id),
              (Strings{"locate", "download", "prepare", "wipe", "import", "cancelled"}));

    LastImport entry = history_of(s.import_id);
    // A cancelled job leaves an empty key and a failed entry.
    EXPECT_EQ(entry.key, "");
    EXPECT_FALSE(entry.ok);
    EXPECT_EQ(entry.message, "Import cancelled");
    EXPECT_TRUE(test::log_lines(app_, s.import_id, "error").empty());
    // The job end removes the id from the registry even when the job was cancelled.
    EXPECT_FALSE(running_.contains(s.import_id));
}

TEST_F(ImportJobTest, CachingOffRemovesTheFolderAlsoWhenThePostSqlFails) {
    test::s3_put(bucket_, "d/world.sql.gz", test::world_dump_gz(files_.path()));
    auto s = test::save_import(app_, bucket_, "d/", db_, [](ImportConfig& c) {
        c.cache_downloads = false;
        c.snapshot.enabled = false;
        c.post_import_sql = "THIS IS NOT SQL";
    });
    fs::path cache = *download_cache_dir(app_, s.import_id);
    bool folder_at_files_changed = true;
    // Waits up to 120 s for files-changed and notes whether the cache folder still existed at that
    // moment. The folder must be gone before the event is sent. The flag is read only after join.
    std::thread watcher([&] {
        app_.wait_for_event("files-changed", std::nullopt, std::chrono::seconds(120));
        folder_at_files_changed = fs::exists(cache);
    });
    run_import(s.import_id);
    watcher.join();
    EXPECT_FALSE(folder_at_files_changed);

    auto errors = test::log_lines(app_, s.import_id, "error");
    ASSERT_FALSE(errors.empty());
    // The error wraps the client's output, and the test expects MariaDB's syntax error number in
    // it.
    EXPECT_TRUE(errors.back().starts_with("Import finished, but post-import SQL failed:\n")) << errors.back();
    EXPECT_NE(errors.back().find("ERROR 1064"), std::string::npos) << errors.back();
    EXPECT_EQ(test::progress_stages(app_, s.import_id).back(), "error");
    // The history message is exactly the last error line.
    EXPECT_EQ(history_of(s.import_id).message, errors.back());
}

TEST_F(ImportJobTest, TwoImportsEndingTogetherBothKeepTheirHistory) {
    // Both setups point at the same bucket, each with its own target database.
    test::s3_put(bucket_, "world.sql.gz", test::world_dump_gz(files_.path()));
    std::vector<test::Setup> setups;
    AppData all;
    for (int i = 0; i < 2; ++i) {
        setups.push_back(test::new_setup(bucket_, fmt::format("{}_{}", db_, i)));
        AppData one = test::import_data(setups.back(), "");
        all.aws_profiles.push_back(one.aws_profiles[0]);
        all.import_configs.push_back(one.import_configs[0]);
    }
    // Both configs are saved in one call, so both exist before either job starts.
    ASSERT_TRUE(save_data(app_, all));
    // Both jobs are started before either is awaited, so their ends can overlap, and both history
    // entries must survive.
    for (const auto& s : setups) ASSERT_TRUE(start_import(app_, running_, s.import_id));
    for (const auto& s : setups) ASSERT_TRUE(test::wait_job_end(app_, running_, s.import_id));
    for (const auto& s : setups) {
        LastImport entry = history_of(s.import_id);
        EXPECT_TRUE(entry.ok) << s.import_id << ": " << entry.message;
        // TearDown drops only db_ and its "_ref" twin, so these per-setup databases are dropped
        // here.
        admin_sql(fmt::format("DROP DATABASE IF EXISTS `{}`", s.database));
    }
}

TEST_F(ImportJobTest, EmptyPrefixWithoutDumpsAndACutBodyAreReportedByTheJobEnd) {
    auto s = test::save_import(app_, bucket_, "", db_);
    run_import(s.import_id);
    // An empty bucket under an empty prefix fails with this message, which names the whole bucket.
    EXPECT_EQ(history_of(s.import_id).message, fmt::format("No .zip, .gz or .sql files found under s3://{}/", bucket_));

    // A body cut after 64 KiB: the part file stays; the next download clears it first.
    test::Setup cut{"cut-" + db_, "cut-body", db_};
    fs::path cache = *download_cache_dir(app_, cut.import_id);
    {
        test::AwsStub stub;
        ::setenv("AWS_ENDPOINT_URL_S3", stub.url().c_str(), 1);
        auto input = task_input(cut, true, false);
        input.profile.access_key_id = "AKIDSTATIC";
        input.profile.secret_access_key = "static-secret";
        run_import_task(app_, running_, input);
        ::setenv("AWS_ENDPOINT_URL_S3", test::s3_endpoint().c_str(), 1);
    }
    LastImport failed = history_of(cut.import_id);
    EXPECT_TRUE(failed.message.starts_with("Download failed: ")) << failed.message;
    Strings left = test::files_in(cache);
    ASSERT_EQ(left.size(), 1u);
    // A failed download leaves its ".part" file in the cache.
    EXPECT_TRUE(left[0].ends_with(".part")) << left[0];

    test::s3_put(bucket_, "world.sql.gz", test::world_dump_gz(files_.path()));
    auto input = task_input(cut, true, false);
    // Against the real bucket, the next download must clear the old part file, leaving only
    // meta.json and the dump.
    input.config.bucket = bucket_;
    run_import_task(app_, running_, input);
    EXPECT_TRUE(history_of(cut.import_id).ok) << history_of(cut.import_id).message;
    EXPECT_EQ(test::files_in(cache), (Strings{"meta.json", "world.sql.gz"}));
}

TEST_F(ImportJobTest, StartChecksComeInOrderAndRegisterNothingOnFailure) {
    auto s = test::save_import(app_, bucket_, "", db_);
    // The rejected names cover a part suffix, a non-numeric stem, an empty stem, a parent folder,
    // an uppercase suffix and a subfolder. The import id does not exist, so the name is checked
    // before the config is looked up.
    for (const char* name : {"1.sql.gz.part", "a1.sql.gz", ".sql.gz", "../1.sql.gz", "1.SQL.GZ", "1/2.sql.gz"}) {
        auto r = restore_snapshot(app_, running_, "no-such-import", name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Invalid snapshot name") << name;
    }
    // A well-formed name whose file is missing gets its own message.
    EXPECT_EQ(restore_snapshot(app_, running_, s.import_id, "0.sql.gz").error(), "Snapshot file no longer exists");
    EXPECT_EQ(start_import(app_, running_, "no-such-import").error(), "Import config not found — save it first");

    // A running job of the id: every other check first, then the refusal.
    fs::path snaps = *snapshots_dir(app_, s.import_id);
    fs::create_directories(snaps);
    // The snapshot file is created so that every earlier check passes. Only the running job can
    // then cause the refusal.
    std::ofstream(snaps / "5.sql.gz") << "x";
    // Registering the id by hand makes it look as if a job were already running.
    ASSERT_TRUE(running_.register_running(s.import_id));
    EXPECT_EQ(restore_snapshot(app_, running_, s.import_id, "5.sql.gz").error(),
              "An import or restore is already running for this config");
    running_.remove(s.import_id);

    // A blank target: the restore refuses it; the import registers and its job reports it.
    auto blank = test::save_import(app_, bucket_, "", "  ");
    EXPECT_EQ(restore_snapshot(app_, running_, blank.import_id, "5.sql.gz").error(), "No target database configured");
    // start_import accepts the blank target. The job then fails at once with a single "error"
    // stage.
    run_import(blank.import_id);
    EXPECT_EQ(test::progress_stages(app_, blank.import_id), (Strings{"error"}));
    EXPECT_EQ(history_of(blank.import_id).message, "No target database configured");

    // The profile deleted: refused before anything is registered.
    auto data = load_app_data(app_);
    // With every profile removed, the start must fail before anything is registered in running_.
    data->aws_profiles.clear();
    data->import_configs[0].mysql.password = "";
    ASSERT_TRUE(save_data(app_, *data));
    EXPECT_EQ(start_import(app_, running_, blank.import_id).error(), "The AWS profile for this import no longer exists");
    EXPECT_TRUE(running_.ids().empty());
}

}  // namespace
}  // namespace tw
