// The small rules of a job that the user or the file system sees: elapsed text, local and
// part file names, cache freshness, the SQL the wipe sends, and the end of every job.
#include <gtest/gtest.h>

#include <fstream>

#include "common/json.h"
#include "import/import_task.h"
#include "import/snapshot.h"
#include "import/wipe.h"
#include "lib/store/elapsed.h"
#include "lib/store/history.h"
#include "lib/store/job_end.h"
#include "lib/store/settings_file.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

// Hours are never formed: 3725 s is 62 minutes and 5 s, giving "62m 05s". Seconds always take two
// digits.
TEST(ElapsedText, MinutesAreNeverFoldedIntoHours) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0m 00s"}, {59, "0m 59s"}, {61, "1m 01s"}, {3725, "62m 05s"}, {4500, "75m 00s"}};
    for (auto [secs, text] : cases) EXPECT_EQ(elapsed_text(secs), text) << secs;
    auto now = std::chrono::steady_clock::now();
    // The first time point is the start. An end before the start shows zero.
    EXPECT_EQ(elapsed_text(now, now - std::chrono::seconds(5)), "0m 00s");  // end before start
    // 61.999 s is cut down to 61 s, so the result is "1m 01s" and not 1m 02s.
    EXPECT_EQ(elapsed_text(now, now + std::chrono::milliseconds(61'999)), "1m 01s");
}

// The local name is the last component of the key. The part name replaces only its last extension:
// "db.sql.gz" gives "db.sql.part" and "db.zip" gives "db.part". "dump" has no extension and gains
// ".part". ".sql" counts as a stem with no extension, so it gains ".part" as well.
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

// The cache is used only when caching is on, a record exists, and the key, size and ETag all
// match. An empty ETag never counts, even when both sides are empty.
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
    // In the quoted string value, the backslash and the single quote are doubled and the backtick
    // is left as it is.
    EXPECT_EQ(database_exists_statement("a\\b'c`d"),
              "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'a\\\\b''c`d'");
    // In the backtick-quoted name, only the backtick is doubled.
    EXPECT_EQ(wipe_statement("a\\b'c`d"), "DROP DATABASE IF EXISTS `a\\b'c``d`; CREATE DATABASE `a\\b'c``d`;");
}

TEST(DumpProgram, SitsNextToTheClient) {
    // Surrounding blanks are trimmed and the last path component is swapped. A bare "mysql" gives
    // a bare "mysqldump".
    EXPECT_EQ(mysqldump_path_for("  /usr/local/bin/mysql \n"), "/usr/local/bin/mysqldump");
    EXPECT_EQ(mysqldump_path_for("mysql"), "mysqldump");
}

// One line per event: the name, then stage and message, or level and line, or the payload.
std::vector<std::string> event_lines(const test::TestAppHandle& app) {
    std::vector<std::string> out;
    for (const auto& e : app.events()) {
        auto v = json::parse(e.payload);
        std::string line = e.name;
        // Progress events show stage and message, log events show level and line. Anything else
        // shows its raw payload, such as "null" or the quoted job id.
        if (v && v->find("stage")) line += " " + v->find("stage")->text + ": " + v->find("message")->text;
        else if (v && v->find("level")) line += " " + v->find("level")->text + ": " + v->find("line")->text;
        else line += " " + e.payload;
        out.push_back(line);
    }
    return out;
}

TEST(JobEnd, FinalEventsHistoryAndRegistryInOrder) {
    // This text contains the cancel text but is not equal to it, so it must be treated as an
    // error.
    const std::string wrapped = "Import finished, but post-import SQL failed:\nImport cancelled";
    struct Case {
        const char* what;
        JobResult result;
        std::vector<std::string> first;  // the events before history-changed and files-changed
        LastImport entry;                // finishedAt aside
    } cases[] = {
        {"success", std::string("exports/db.sql.gz"),
         {"import-progress done: Imported exports/db.sql.gz in 0m 00s"},
         {"exports/db.sql.gz", "", true, "Completed in 0m 00s"}},
        {"cancelled: no error line", fail("Import cancelled"),
         {"import-progress cancelled: Import cancelled"},
         {"", "", false, "Import cancelled"}},
        {"a text that only contains the cancel text is an error", fail(wrapped),
         {"import-log error: " + wrapped, "import-progress error: " + wrapped},
         {"", "", false, wrapped}},
        {"cancel text with a trailing blank is an error", fail("Import cancelled "),
         {"import-log error: Import cancelled ", "import-progress error: Import cancelled "},
         {"", "", false, "Import cancelled "}},
    };
    for (const auto& c : cases) {
        test::TestAppHandle app;
        Running running;
        ASSERT_TRUE(running.register_running("job-1"));
        finish_job(app, running, "job-1", std::chrono::steady_clock::now(), c.result);

        auto expected = c.first;
        expected.push_back("history-changed null");
        expected.push_back("files-changed \"job-1\"");
        EXPECT_EQ(event_lines(app), expected) << c.what;
        EXPECT_FALSE(running.contains("job-1")) << c.what;
        auto history = load_history(app);
        ASSERT_TRUE(history && history->contains("job-1")) << c.what;
        LastImport got = history->at("job-1");
        EXPECT_TRUE(got.finished_at.ends_with("Z")) << c.what << ": " << got.finished_at;
        // The timestamp varies, so it is cleared after its check, and the entry is compared as
        // JSON text.
        got.finished_at.clear();
        EXPECT_EQ(write_json(got), write_json(c.entry)) << c.what;
    }
}

// An unreadable history file is left byte for byte as it was. All four events are still sent and
// the registry is still cleared.
TEST(JobEnd, CorruptHistoryCostsOnlyTheEntry) {
    test::TestAppHandle app;
    Running running;
    ASSERT_TRUE(running.register_running("job-2"));
    auto path = app_config_file(app, "history.json");
    ASSERT_TRUE(path) << path.error();
    std::ofstream(*path) << "{ not json";
    finish_job(app, running, "job-2", std::chrono::steady_clock::now(), fail("boom"));

    EXPECT_EQ(event_lines(app), (std::vector<std::string>{"import-log error: boom", "import-progress error: boom",
                                                          "history-changed null", "files-changed \"job-2\""}));
    EXPECT_FALSE(running.contains("job-2"));
    std::ifstream in(*path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ not json");
}

}  // namespace
}  // namespace tw
