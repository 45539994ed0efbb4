// The small rules of a job that the user or the file system sees: elapsed text, local and
// part file names, cache freshness, and the SQL the wipe sends.
#include <gtest/gtest.h>

#include "import/import_task.h"
#include "import/snapshot.h"
#include "import/wipe.h"
#include "lib/store/elapsed.h"

namespace tw {
namespace {

TEST(ElapsedText, MinutesAreNeverFoldedIntoHours) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0m 00s"}, {59, "0m 59s"}, {61, "1m 01s"}, {3725, "62m 05s"}, {4500, "75m 00s"}};
    for (auto [secs, text] : cases) EXPECT_EQ(elapsed_text(secs), text) << secs;
    auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(elapsed_text(now, now - std::chrono::seconds(5)), "0m 00s");  // end before start
    EXPECT_EQ(elapsed_text(now, now + std::chrono::milliseconds(61'999)), "1m 01s");
}

TEST(DownloadNames, LocalAndPartFiles) {
    struct Case { const char* key; const char* local; const char* part; };
    const Case cases[] = {
        {"exports/2024/db.sql.gz", "db.sql.gz", "db.sql.part"},
        {"db.zip", "db.zip", "db.part"},
        {"a/dump", "dump", "dump.part"},
        {"a/.sql", ".sql", ".sql.part"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(local_name_for_key(c.key), c.local) << c.key;
        EXPECT_EQ(part_path_for(std::filesystem::path("/d") / c.local), std::filesystem::path("/d") / c.part) << c.key;
    }
}

TEST(CacheFreshness, EveryFieldMustMatchAndTheEtagMustBeSet) {
    const CacheMeta meta{"k/db.sql.gz", "abc", 10, "db.sql.gz"};
    struct Case { const char* what; bool cache_on; std::optional<CacheMeta> cached; std::string key; uint64_t size; std::string etag; bool used; };
    const Case cases[] = {
        {"same object", true, meta, "k/db.sql.gz", 10, "abc", true},
        {"caching off", false, meta, "k/db.sql.gz", 10, "abc", false},
        {"no record", true, std::nullopt, "k/db.sql.gz", 10, "abc", false},
        {"other etag", true, meta, "k/db.sql.gz", 10, "abd", false},
        {"other key", true, meta, "k/db2.sql.gz", 10, "abc", false},
        {"other size", true, meta, "k/db.sql.gz", 11, "abc", false},
        {"empty etag on both", true, CacheMeta{"k/db.sql.gz", "", 10, "db.sql.gz"}, "k/db.sql.gz", 10, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cached_meta_if_fresh(c.cached, c.cache_on, c.key, c.size, c.etag).has_value(), c.used) << c.what;
}

TEST(WipeSql, NamesAreEscapedForTheirPlace) {
    EXPECT_EQ(database_exists_statement("a\\b'c`d"),
              "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'a\\\\b''c`d'");
    EXPECT_EQ(wipe_statement("a\\b'c`d"), "DROP DATABASE IF EXISTS `a\\b'c``d`; CREATE DATABASE `a\\b'c``d`;");
}

TEST(DumpProgram, SitsNextToTheClient) {
    EXPECT_EQ(mysqldump_path_for("  /usr/local/bin/mysql \n"), "/usr/local/bin/mysqldump");
    EXPECT_EQ(mysqldump_path_for("mysql"), "mysqldump");
}

}  // namespace
}  // namespace tw
