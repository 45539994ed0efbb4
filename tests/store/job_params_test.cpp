/*
 * Tests build_import_job, which turns a saved import configuration into job parameters, and
 * load_import_config, which finds an import by id in the stored data. Job building is checked for
 * the database guard, the snapshot folder and keep count, and which failures appear only when
 * snapshots are on. Loading is checked for the not-found text, the first match among duplicate
 * ids, and a password still written in the settings file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/store/job_params.h"
#include "lib/store/settings_file.h"
#include "support/store_test_util.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

TEST(BuildImportJob, ProtectsTheTargetDatabase) {
    test::TestAppHandle app;
    struct Case {
        std::string database;
        bool snapshots;
        // The expected database is the name after trimming; it is only checked when the build
        // succeeds.
        std::string error;  // empty: accepted
        std::string trimmed;
    };
    // System names are refused after trimming, including the ideographic space, and regardless of
    // case. The error keeps the user's case. Names that only contain a system name pass, and the
    // snapshot flag varies to show the guard holds either way.
    const std::vector<Case> cases = {
        {" Mysql ", true, "Refusing to wipe system database `Mysql`", ""},
        {"\tINFORMATION_SCHEMA\u3000", true, "Refusing to wipe system database `INFORMATION_SCHEMA`", ""},
        {"performance_schema", false, "Refusing to wipe system database `performance_schema`", ""},
        {"sys", true, "Refusing to wipe system database `sys`", ""},
        {"  \n", false, "No target database configured", ""},
        {"", true, "No target database configured", ""},
        {"mysql2", true, "", "mysql2"},
        {"my_sys_db", true, "", "my_sys_db"},
        {" xsys ", true, "", "xsys"},
        {"Shop Ü", true, "", "Shop Ü"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        // The import is rebuilt for each case so that only the database and snapshot flag differ.
        ImportConfig config = test::import_config("imp", "p", "pw");
        config.database = c.database;
        config.snapshot.enabled = c.snapshots;
        auto job = build_import_job(app, config);
        if (!c.error.empty()) {
            ASSERT_FALSE(job.has_value());
            EXPECT_EQ(job.error(), c.error);
            continue;
        }
        ASSERT_TRUE(job.has_value()) << job.error();
        EXPECT_EQ(job->database, c.trimmed);
        // The MySQL connection settings reach the job unchanged.
        EXPECT_EQ(job->conn, config.mysql);
    }
}

TEST(BuildImportJob, SnapshotTarget) {
    test::TestAppHandle app;
    ImportConfig config = test::import_config("imp", "p", std::nullopt);
    config.post_import_sql = "  SELECT 1; ";
    config.fast_mode = false;
    // A keep of 0 with snapshots on is raised to 1, while 7 stays 7, as checked below.
    config.snapshot = {true, 0};
    auto job = build_import_job(app, config);
    ASSERT_TRUE(job.has_value());
    ASSERT_TRUE(job->snapshot.has_value());
    EXPECT_EQ(job->snapshot->keep, 1u);
    // The folder is the data directory, then the bundle id, then "snapshots", then the import id.
    EXPECT_EQ(job->snapshot->dir, app.root() / "data" / std::string(kBundleId) / "snapshots" / "imp");
    // Building the job only names the folder; nothing is created on disk.
    EXPECT_FALSE(std::filesystem::exists(job->snapshot->dir));
    // Unlike the database, the post-import SQL keeps its blanks.
    EXPECT_EQ(job->post_import_sql, "  SELECT 1; ");
    EXPECT_FALSE(job->fast_mode);

    config.snapshot = {true, 7};
    EXPECT_EQ(build_import_job(app, config)->snapshot->keep, 7u);
    config.snapshot = {false, 0};
    EXPECT_FALSE(build_import_job(app, config)->snapshot.has_value());
    app.fail_data_dir("no data folder");
    // With snapshots off the data directory is never asked for, so its failure does not stop the
    // build.
    EXPECT_EQ(build_import_job(app, config)->snapshot, std::nullopt);  // not resolved when off
    config.snapshot.enabled = true;
    // Once snapshots are on, the data directory's error text is passed through as it stands.
    EXPECT_EQ(build_import_job(app, config).error(), "no data folder");
    config.id = "..";
    EXPECT_FALSE(build_import_job(app, config).has_value());
}

TEST(LoadImportConfig, FindsTheImportAndKeepsAPasswordAlreadyThere) {
    test::TestAppHandle app;
    // Nothing is saved yet, so the lookup fails with the "save it first" text.
    EXPECT_EQ(load_import_config(app, "imp").error(), "Import config not found — save it first");
    AppData data;
    // Two imports share the id "imp", so the lookup must pick one in a defined way.
    data.import_configs = {test::import_config("imp", "p", std::nullopt), test::import_config("imp", "p2", std::nullopt)};
    ASSERT_TRUE(save_app_data(app, data).has_value());
    // A file still holding a password (not migrated yet): used as it is, no store look-up.
    std::string text = test::read_file(app.root() / "config" / std::string(kBundleId) / "data.json");
    // Inserts a password after the user field of the saved file; 14 is the length of "\"user\":
    // \"root\"", which the import helper's user produces.
    text.replace(text.find("\"user\": \"root\""), 14, "\"user\": \"root\", \"password\": \"in-file\"");
    test::write_file(app.root() / "config" / std::string(kBundleId) / "data.json", text);
    auto loaded = load_import_config(app, "imp");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // The first import with the id wins, in saved order.
    EXPECT_EQ(loaded->config.aws_profile_id, "p");  // the first match
    EXPECT_EQ(loaded->config.mysql.password, "in-file");
    // The whole loaded data is returned along with the chosen import.
    EXPECT_EQ(loaded->data.import_configs.size(), 2u);
    // Ids are compared exactly, so a different case finds nothing.
    EXPECT_EQ(load_import_config(app, "IMP").error(), "Import config not found — save it first");
}

}  // namespace
}  // namespace tw
