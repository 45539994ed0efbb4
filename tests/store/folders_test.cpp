// Download cache and snapshot folders of an import.
#include <gtest/gtest.h>
#include <dirent.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/store/file_folders.h"
#include "support/store_test_util.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class FoldersTest : public ::testing::Test {
protected:
    // The paths the store uses for import "imp": cache/<bundle id>/downloads/imp and data/<bundle
    // id>/snapshots/imp under the app root.
    fs::path downloads() const { return app.root() / "cache" / std::string(kBundleId) / "downloads" / "imp"; }
    fs::path snapshots() const { return app.root() / "data" / std::string(kBundleId) / "snapshots" / "imp"; }
    test::TestAppHandle app;
    // The registry of running imports that clear_cache consults.
    Running running;
};

TEST_F(FoldersTest, UnusableIdsAreRefusedBeforeAnyFolderIsTouched) {
    // Something to lose if a bad id reached a path: both parents and a sibling import.
    write_file(downloads() / "meta.json", "{}");
    write_file(snapshots() / "1.sql.gz", "x");
    // Records every path under the root before the calls, to compare with afterwards.
    const auto before = [&] {
        std::vector<fs::path> all;
        for (const auto& e : fs::recursive_directory_iterator(app.root())) all.push_back(e.path());
        return all;
    }();
    // Both resolvers are made to fail, so a call that resolved a folder before checking the id
    // would answer the resolver's message instead of the id error.
    app.fail_cache_dir("resolver must not be asked");
    app.fail_data_dir("resolver must not be asked");
    for (std::string id : {"", ".", "..", "a/b", "../imp", "/"}) {
        SCOPED_TRACE("id \"" + id + "\"");
        std::vector<std::string> errors = {
            download_cache_dir(app, id).error(), snapshots_dir(app, id).error(),
            cache_info(app, id).error(),         clear_cache(app, running, id).error(),
            list_snapshots(app, id).error(),     delete_snapshot(app, id, "1.sql.gz").error(),
            purge_config_files(app, id).error(),
        };
        // Every function answers exactly the message check_import_id gives for that id.
        for (const auto& e : errors) EXPECT_EQ(e, check_import_id(id).error());
    }
    std::vector<fs::path> after;
    for (const auto& e : fs::recursive_directory_iterator(app.root())) after.push_back(e.path());
    EXPECT_EQ(after, before);
    // Two dots inside a longer id are accepted.
    EXPECT_TRUE(check_import_id("3f2a-..x").has_value());
}

TEST_F(FoldersTest, CacheInfoAnswersOnlyAValidRecordWhoseFileExists) {
    // The call succeeds; the inner empty optional means no usable record.
    EXPECT_EQ(*cache_info(app, "imp"), std::nullopt);  // never downloaded

    // Field order is key, etag, size, file, as the compact JSON shows.
    CacheMeta meta{"prod/d.sql.gz", "abc", 42, "d.sql.gz"};
    const std::string compact = R"({"key":"prod/d.sql.gz","etag":"abc","size":42,"file":"d.sql.gz"})";
    EXPECT_EQ(serialize_cache_meta(meta), compact);
    write_file(downloads() / "d.sql.gz", "dump");
    struct Case {
        std::string text;
        bool valid;
    };
    // Member order and extra members do not matter, and a four-value array in that order is
    // accepted; a duplicate member, a negative or fractional size, a missing field, trailing text,
    // a file with a path or ".", and invalid UTF-8 each make the record invalid.
    const std::vector<Case> cases = {
        {compact, true},
        {R"( {"file":"d.sql.gz","size":42,"etag":"abc","key":"prod/d.sql.gz","color":[1]} )", true},
        {R"(["prod/d.sql.gz","abc",42,"d.sql.gz"])", true},
        {R"({"key":"prod/d.sql.gz","etag":"abc","etag":"abc","size":42,"file":"d.sql.gz"})", false},
        {R"({"key":"prod/d.sql.gz","etag":"abc","size":-1,"file":"d.sql.gz"})", false},
        {R"({"key":"prod/d.sql.gz","etag":"abc","size":4.5,"file":"d.sql.gz"})", false},
        {R"({"key":"prod/d.sql.gz","size":42,"file":"d.sql.gz"})", false},
        {compact + "x", false},
        {R"({"key":"k","etag":"abc","size":42,"file":"../imp/d.sql.gz"})", false},
        {R"({"key":"k","etag":"abc","size":42,"file":"."})", false},
        {"\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(downloads() / "meta.json", c.text);
        auto got = cache_info(app, "imp");
        // A bad record still gives success, only with an empty inner value.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->has_value(), c.valid);
        if (c.valid) {
            // A valid record serialises back to the compact form whatever form it was read from.
            EXPECT_EQ(serialize_cache_meta(**got), compact);
        }
    }
    write_file(downloads() / "meta.json", compact);
    fs::remove(downloads() / "d.sql.gz");
    EXPECT_EQ(*cache_info(app, "imp"), std::nullopt);  // meta.json stays, its file is gone
    fs::create_directory(downloads() / "d.sql.gz");
    EXPECT_EQ(*cache_info(app, "imp"), std::nullopt);  // not a regular file
}

TEST(SnapshotNames, ListingAndDeletionRules) {
    struct Case {
        std::string name;
        std::optional<uint64_t> listed;
        bool deletable;
    };
    // Listing needs a number that fits in 64 bits and accepts a leading '+'; deleting needs only
    // digits before ".sql.gz", so "+5" is listed but not deletable, while 2^64
    // (18446744073709551616) and thirty nines are deletable but not listed. The suffix is matched
    // case-sensitively.
    const std::vector<Case> cases = {
        {"42.sql.gz", 42, true},
        {"007.sql.gz", 7, true},
        {"+5.sql.gz", 5, false},
        {"18446744073709551615.sql.gz", UINT64_MAX, true},
        {"18446744073709551616.sql.gz", std::nullopt, true},
        {std::string(30, '9') + ".sql.gz", std::nullopt, true},
        {".sql.gz", std::nullopt, false},
        {"+.sql.gz", std::nullopt, false},
        {"abc.sql.gz", std::nullopt, false},
        {"12.sql", std::nullopt, false},
        {"123.sql.gz.part", std::nullopt, false},
        {"12.SQL.GZ", std::nullopt, false},
        {"-1.sql.gz", std::nullopt, false},
        {"../1.sql.gz", std::nullopt, false},
        {"a/1.sql.gz", std::nullopt, false},
        {" 1.sql.gz", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed_snapshot_secs(c.name), c.listed) << c.name;
        EXPECT_EQ(is_snapshot_file_name(c.name), c.deletable) << c.name;
    }
}

TEST_F(FoldersTest, SnapshotsAreListedNewestFirstInAStableOrder) {
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(list_snapshots(app, "imp")->empty());  // no folder
    write_file(snapshots() / "100.sql.gz", "12345");
    write_file(snapshots() / "0100.sql.gz", "1");
    write_file(snapshots() / "+100.sql.gz", "12");
    write_file(snapshots() / "7.sql.gz", "");
    write_file(snapshots() / "300.sql.gz.part", "partial");
    write_file(snapshots() / "notes.txt", "");
    // Entries count by name alone: a folder named like a snapshot is listed, and so is a symlink
    // to a missing target.
    fs::create_directory(snapshots() / "200.sql.gz");  // kind does not matter
    fs::create_symlink("/nonexistent", snapshots() / "150.sql.gz");

    auto got = list_snapshots(app, "imp");
    ASSERT_TRUE(got.has_value());
    std::vector<std::string> names;
    for (const auto& s : *got) names.push_back(s.file);
    // Equal numbers keep the order in which the folder lists them.
    std::vector<std::string> hundreds;
    // The three names for 100 seconds tie, so their expected order is read from readdir rather
    // than fixed.
    if (DIR* d = opendir(snapshots().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "100.sql.gz" || n == "0100.sql.gz" || n == "+100.sql.gz") hundreds.push_back(n);
        }
        closedir(d);
    }
    std::vector<std::string> expected = {"200.sql.gz", "150.sql.gz"};
    expected.insert(expected.end(), hundreds.begin(), hundreds.end());
    expected.push_back("7.sql.gz");
    EXPECT_EQ(names, expected);
    for (const auto& s : *got) {
        if (s.file == "100.sql.gz") {
            EXPECT_EQ(s.size, 5u);
        }
        if (s.file == "150.sql.gz") {
            // The size is that of the link itself, the length of its target path, since the target
            // does not exist.
            EXPECT_EQ(s.size, std::string("/nonexistent").size());  // the link itself
        }
        if (s.file == "+100.sql.gz") {
            EXPECT_EQ(s.created_secs, 100u);
        }
    }
    // The oldest entry comes last; the JSON fields are file, size and createdSecs.
    EXPECT_EQ(write_json(got->back()), R"({"file":"7.sql.gz","size":0,"createdSecs":7})");
}

TEST_F(FoldersTest, DeleteSnapshotFollowsTheDeletionRule) {
    // Thirty digits overflow 64 bits, yet the name still passes the deletion rule.
    const std::string thirty = std::string(30, '1') + ".sql.gz";
    write_file(snapshots() / "007.sql.gz", "x");
    write_file(snapshots() / thirty, "x");
    write_file(snapshots() / "+5.sql.gz", "x");
    EXPECT_TRUE(delete_snapshot(app, "imp", "007.sql.gz").has_value());
    EXPECT_TRUE(delete_snapshot(app, "imp", thirty).has_value());
    EXPECT_FALSE(fs::exists(snapshots() / "007.sql.gz"));
    EXPECT_FALSE(fs::exists(snapshots() / thirty));
    for (std::string bad : {"+5.sql.gz", ".sql.gz", "12.SQL.GZ", "../1.sql.gz", "1/2.sql.gz"})
        EXPECT_EQ(delete_snapshot(app, "imp", bad).error(), "Invalid snapshot name") << bad;
    EXPECT_TRUE(fs::exists(snapshots() / "+5.sql.gz"));
    // A valid name with no file behind it answers the system's error text.
    EXPECT_EQ(delete_snapshot(app, "imp", "9.sql.gz").error(), "No such file or directory");
}

TEST_F(FoldersTest, ClearCacheRefusesWhileTheImportRuns) {
    write_file(downloads() / "d.sql.gz", "x");
    // While "imp" is registered, clearing is refused and the cached file stays.
    auto flag = running.register_running("imp");
    ASSERT_TRUE(flag.has_value());
    EXPECT_EQ(clear_cache(app, running, "imp").error(), "Can't clear the cache while an import is running");
    EXPECT_TRUE(fs::exists(downloads() / "d.sql.gz"));
    running.remove("imp");
    EXPECT_TRUE(clear_cache(app, running, "imp").has_value());
    EXPECT_FALSE(fs::exists(downloads()));
    // Clearing a cache that is already gone still succeeds, and the parent folders are left in
    // place.
    EXPECT_TRUE(clear_cache(app, running, "imp").has_value());
    EXPECT_TRUE(fs::exists(downloads().parent_path().parent_path()));
}

TEST_F(FoldersTest, PurgeRemovesBothFoldersAndNeedsNeither) {
    // Purging with neither folder present succeeds.
    EXPECT_TRUE(purge_config_files(app, "imp").has_value());
    write_file(downloads() / "meta.json", "{}");
    write_file(snapshots() / "1.sql.gz", "x");
    write_file(snapshots().parent_path() / "other" / "2.sql.gz", "x");
    // Purge does not check whether the import is running.
    ASSERT_TRUE(running.register_running("imp").has_value());  // purge does not look
    EXPECT_TRUE(purge_config_files(app, "imp").has_value());
    EXPECT_FALSE(fs::exists(downloads()));
    EXPECT_FALSE(fs::exists(snapshots()));
    // Another import's snapshots are left untouched.
    EXPECT_TRUE(fs::exists(snapshots().parent_path() / "other" / "2.sql.gz"));

    app.fail_data_dir("data folder unknown");
    // A resolver's error is passed through unchanged.
    EXPECT_EQ(purge_config_files(app, "imp").error(), "data folder unknown");
    EXPECT_EQ(list_snapshots(app, "imp").error(), "data folder unknown");
}

}  // namespace
}  // namespace tw
