/*
 * Runs dump imports against a live MySQL server, using either the real mysql client or a shell
 * script set as conn.mysql_path in its place. LoadTest's SetUp takes a connection and a unique
 * database name, which TearDown drops. job() builds the ImportJob that each case passes to
 * import_dump or load_into_client. The tests compare loaded data by CHECKSUM TABLE against a load
 * done by hand, capture the bytes a client receives and check the errors and import-log events
 * that come back. They also check that cancelling or a read failure ends the client, and that no
 * tidewell-* option file is left in option_dir_. EndlessInserts and FailingBody are ByteReaders
 * that drive the cancel and read-failure paths.
 */
#include "import/load_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/json.h"
#include "dump/support/dump_fixtures.h"
#include "import/dump_import.h"
#include "import/dump_source.h"
#include "import/progress.h"
#include "lib/store/job_params.h"
#include "mysql/client.h"
#include "mysql/option_file.h"
#include "mysql/support/mysql_server.h"
#include "support/test_app_handle.h"
#include "support/temp_tmpdir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The first test reads its world and dbt3 datasets from this directory of the MySQL test suite.
constexpr const char* kTestData = "/usr/share/mysql/mysql-test/include";

// Parses the JSON payload of every event with the given name, in the order the events were sent.
std::vector<json::Value> payloads(const test::TestAppHandle& app, std::string_view event) {
    std::vector<json::Value> out;
    for (const auto& e : app.events_named(event)) out.push_back(*json::parse(e.payload));
    return out;
}

// Endless INSERTs into t after its CREATE; raises the cancel flag after `cancel_after` reads.
class EndlessInserts final : public ByteReader {
public:
    // left_ is tested and then decremented, so with cancel_after 15 the flag is raised during the
    // 16th read, and that read still returns data.
    EndlessInserts(CancelFlag cancel, int cancel_after) : cancel_(std::move(cancel)), left_(cancel_after) {}
    Result<size_t> read(std::span<char> dst) override {
        if (left_-- == 0) cancel_->store(true);
        // The first chunk starts with the CREATE so the table exists before any insert. The loop
        // then adds 38-byte INSERT lines while 64 spare bytes remain in dst and the chunk is under
        // 200,000 bytes. A chunk thus never overruns dst, and 15 reads come to about 3 MB.
        std::string chunk = first_ ? "CREATE TABLE t (a INT);\n" : "";
        first_ = false;
        while (chunk.size() + 64 < dst.size() && chunk.size() < 200000) chunk += "INSERT INTO t VALUES (1),(2),(3),(4);\n";
        std::copy(chunk.begin(), chunk.end(), dst.begin());
        return chunk.size();
    }

private:
    CancelFlag cancel_;
    int left_;
    bool first_ = true;
};

// Two good chunks, then a failure.
class FailingBody final : public ByteReader {
public:
    // reads_ is tested and then incremented, so reads 1 and 2 each return 1000 '-' bytes and read
    // 3 fails. Each read needs a dst of at least 1000 bytes.
    Result<size_t> read(std::span<char> dst) override {
        if (reads_++ == 2) return fail("disk on fire");
        std::fill(dst.begin(), dst.begin() + 1000, '-');
        return size_t{1000};
    }

private:
    int reads_ = 0;
};

class LoadTest : public ::testing::Test {
protected:
    // Ends SetUp if server_conn recorded a failure, so db_ stays empty and TearDown drops nothing.
    void SetUp() override {
        conn_ = test::server_conn();
        ASSERT_FALSE(HasFailure());
        db_ = test::unique_database("dump");
    }
    void TearDown() override {
        // The result is discarded so that cleanup never fails a test, even when the database was
        // never created.
        if (!db_.empty()) (void)run_mysql_query(conn_, fmt::format("DROP DATABASE IF EXISTS `{}`", db_));
    }

    ImportJob job(bool fast_mode, const std::string& database) const {
        ImportJob j;
        j.conn = conn_;
        j.database = database;
        j.fast_mode = fast_mode;
        return j;
    }
    // Returns the query's text output, or "" after a non-fatal failure. Callers compare texts such
    // as "1\n", so each row ends with a newline.
    std::string query(const std::string& sql) {
        auto out = run_mysql_query(conn_, sql);
        EXPECT_TRUE(out) << sql << ": " << out.error();
        return out.value_or("");
    }
    // CHECKSUM TABLE of every table of a database, as rows without the database name.
    std::string checksums(const std::string& database) {
        // GROUP_CONCAT gives one comma-separated list of backquoted `db`.`table` names in name
        // order, and only its first line is used. The database prefix is then stripped from every
        // CHECKSUM TABLE row, so two databases holding the same tables give equal strings.
        std::string tables = query(fmt::format(
            "SELECT GROUP_CONCAT(CONCAT('`{0}`.`', TABLE_NAME, '`') ORDER BY TABLE_NAME) FROM information_schema.TABLES "
            "WHERE TABLE_SCHEMA = '{0}'",
            database));
        std::string sums = query("CHECKSUM TABLE " + std::string(tables.substr(0, tables.find('\n'))));
        for (size_t at = 0; (at = sums.find(database + ".", at)) != std::string::npos;) sums.erase(at, database.size() + 1);
        return sums;
    }
    // Loads a file straight through the client, the way a user would by hand.
    void load_by_hand(const fs::path& sql, const std::string& database) {
        // Recreates the database empty, because the same name is loaded twice, first with world
        // and then with dbt3.
        query(fmt::format("DROP DATABASE IF EXISTS `{0}`; CREATE DATABASE `{0}`", database));
        // The option file carries the connection settings to the client through
        // --defaults-extra-file. The guard is kept alive until the client has run.
        auto option_file = write_client_option_file(conn_);
        ASSERT_TRUE(option_file);
        ClientOptionFile guard(*option_file);
        ASSERT_EQ(test::sh(fmt::format("mysql --defaults-extra-file='{}' --protocol=TCP {} < '{}' >/dev/null", option_file->string(),
                                       database, sql.string())),
                  0);
    }
    // Writes body as the script fake-mysql in the work directory. Tests set its path as
    // conn.mysql_path so load_into_client starts it instead of mysql.
    fs::path fake_client(const std::string& body) {
        return test::write_script(work_.path() / "fake-mysql", body);
    }
    // Any file below option_dir_ whose name starts with tidewell- counts as a leftover option
    // file.
    bool option_files_left() const {
        for (const auto& e : fs::recursive_directory_iterator(option_dir_.path()))
            if (e.path().filename().string().starts_with("tidewell-")) return true;
        return false;
    }

    test::TempDir work_{"tw-dump"};
    test::TempTmpdir option_dir_{"tw-dump-cnf"};  // every option file of the test lands here
    MysqlConn conn_;
    std::string db_;
};

TEST_F(LoadTest, ForeignDumpsLoadAsTheyDoThroughTheClient) {
    fs::path world = work_.path() / "world.sql";
    test::write_file(world, test::read_file(fs::path(kTestData) / "world_schema.inc") +
                                test::read_file(fs::path(kTestData) / "world.inc"));
    fs::path dbt3 = work_.path() / "dbt3.sql";
    test::write_file(dbt3, test::read_file(fs::path(kTestData) / "dbt3_s001.inc"));
    // Every container is built from the same two files. gzip -k keeps the .sql files beside their
    // .gz, world.zip uses zip's default method, and world64.zip uses Deflate64 through 7z.
    // dbt3.zip stores the already gzipped dbt3.sql.gz with bzip2, so that case must unzip and then
    // gunzip.
    ASSERT_EQ(test::sh(fmt::format("cd '{0}' && gzip -k world.sql dbt3.sql && zip -q world.zip world.sql && "
                                   "7z a -tzip -mm=Deflate64 world64.zip world.sql >/dev/null && "
                                   "zip -q -Z bzip2 dbt3.zip dbt3.sql.gz",
                                   work_.path().string())),
              0);
    std::string ref = db_ + "_ref";
    load_by_hand(world, ref);
    std::string world_sums = checksums(ref);
    load_by_hand(dbt3, ref);
    std::string dbt3_sums = checksums(ref);
    query(fmt::format("DROP DATABASE `{}`", ref));
    // The City check makes sure the reference really loaded, so an empty checksum string cannot
    // match an empty import.
    ASSERT_NE(world_sums.find("City"), std::string::npos) << world_sums;

    struct Case {
        const char* file;
        bool fast_mode;
        // sums refers to world_sums or dbt3_sums, both of which outlive the array.
        const std::string& sums;
    } cases[] = {
        {"world.sql", false, world_sums}, {"world.sql.gz", false, world_sums}, {"world.zip", true, world_sums},
        {"world64.zip", false, world_sums}, {"dbt3.sql.gz", true, dbt3_sums},  {"dbt3.zip", false, dbt3_sums},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TestAppHandle app;
        JobContext ctx{&app, "imp"};
        // Every case imports into the same db_. The wipe stage recreates it, so a dbt3 case
        // matches dbt3_sums with no world tables left over.
        auto done = import_dump(work_.path() / c.file, c.file, job(c.fast_mode, db_), std::make_shared<std::atomic<bool>>(false), ctx);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(checksums(db_), c.sums);

        // Events come in this order: "prepare" with "Inspecting archive", then "wipe", then the
        // import stage, which starts at current 0 and ends with current equal to a non-zero total.
        auto progress = payloads(app, "import-progress");
        ASSERT_GE(progress.size(), 3u);
        EXPECT_EQ(progress.front().find("stage")->text, "prepare");
        EXPECT_EQ(progress.front().find("message")->text, "Inspecting archive");
        EXPECT_EQ(progress[1].find("stage")->text, "wipe");
        const json::Value& first = progress[2];
        const json::Value& last = progress.back();
        EXPECT_EQ(first.find("message")->text, progress_text::importing(db_, c.fast_mode));
        EXPECT_EQ(*first.find("current")->as_u64(), 0u);
        EXPECT_EQ(last.find("stage")->text, "import");
        EXPECT_GT(*last.find("total")->as_u64(), 0u);
        EXPECT_EQ(*last.find("current")->as_u64(), *last.find("total")->as_u64());
        // Zip archives give two import-log events and every other file gives one.
        EXPECT_TRUE(app.events_named("import-log").size() == (std::string_view(c.file).ends_with(".zip") ? 2u : 1u));
    }
    EXPECT_FALSE(option_files_left());
}

TEST_F(LoadTest, FastModeWrapsTheBodyByteForByte) {
    fs::path capture = work_.path() / "captured";
    // The fake client copies its stdin to the file named by TW_DUMP_CAPTURE, so the test sees
    // exactly what load_into_client wrote to the pipe.
    setenv("TW_DUMP_CAPTURE", capture.c_str(), 1);
    std::string body = test::mixed_data(700000, 4);
    // The body is split into two members at 1000 bytes, so the decoded stream crosses a member
    // boundary.
    test::write_file(work_.path() / "d.sql.gz", test::gzip_member(body.substr(0, 1000)) + test::gzip_member(body.substr(1000)));
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast);
        JobContext ctx{nullptr, "imp"};
        auto source = open_dump(work_.path() / "d.sql.gz", "d.sql.gz", ctx);
        ASSERT_TRUE(source);
        ImportJob j = job(fast, "db");
        // The padding shows that spaces around mysql_path do not stop the client from starting.
        j.conn.mysql_path = "  " + fake_client("exec cat > \"$TW_DUMP_CAPTURE\"").string() + " ";
        auto done = load_into_client(*source->body, source->counter, source->total, j, nullptr, ctx);
        ASSERT_TRUE(done) << done.error();
        std::string got = test::read_file(capture);
        // Fast mode sends kFastModePrefix, the unchanged body and then kFastModeSuffix, while
        // normal mode sends the body alone. The size checks pin the two wrappers at 65 and 9
        // bytes.
        std::string want = fast ? std::string(kFastModePrefix) + body + std::string(kFastModeSuffix) : body;
        EXPECT_EQ(kFastModePrefix.size(), 65u);
        EXPECT_EQ(kFastModeSuffix.size(), 9u);
        EXPECT_TRUE(got == want) << got.size() << " bytes, wanted " << want.size();
    }
    EXPECT_FALSE(option_files_left());
}

TEST_F(LoadTest, ClientFailuresReportItsLastFiveErrorLines) {
    struct Case {
        const char* what;
        std::string script;
        std::optional<std::string> error;  // nullopt: success
        size_t log_lines;
    } cases[] = {
        {"seven lines then exit 1", "cat >/dev/null; for i in 1 2 3 4 5 6 7; do echo \"line $i\" >&2; done; exit 1",
         "line 3\nline 4\nline 5\nline 6\nline 7", 7},
        {"silent exit 1 without reading", "exit 1", "mysql exited with exit status: 1", 0},
        {"killed by a signal", "kill -9 $$", "mysql exited with signal: 9 (SIGKILL)", 0},
        {"CRLF line and exit 0", "cat >/dev/null; printf 'warning\\r\\n' >&2", std::nullopt, 1},
    };
    // The 3 MB body is more than a pipe buffer holds, so a script that exits without reading
    // leaves the writer blocked or broken. The expected error is the exit status, not the write
    // failure.
    test::write_file(work_.path() / "d.sql", test::mixed_data(3'000'000, 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestAppHandle app;
        JobContext ctx{&app, "imp"};
        auto source = open_dump(work_.path() / "d.sql", "d.sql", ctx);
        ASSERT_TRUE(source);
        ImportJob j = job(false, "db");
        j.conn.mysql_path = fake_client(c.script).string();
        auto done = load_into_client(*source->body, source->counter, source->total, j, nullptr, ctx);
        if (c.error) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), *c.error);
        } else {
            EXPECT_TRUE(done) << done.error();
        }
        auto logs = payloads(app, "import-log");
        ASSERT_EQ(logs.size(), c.log_lines);
        // Every stderr line is logged at error level, even when the run succeeds.
        for (const auto& l : logs) EXPECT_EQ(l.find("level")->text, "error");
        if (c.log_lines == 1) {
            EXPECT_EQ(logs[0].find("line")->text, "warning");
        }
    }

    JobContext ctx{nullptr, "imp"};
    auto source = open_dump(work_.path() / "d.sql", "d.sql", ctx);
    ImportJob j = job(false, "db");
    // The message quotes mysql_path as given, leading space included, which is why two spaces
    // follow "start".
    j.conn.mysql_path = " /nonexistent/mysql";
    EXPECT_EQ(load_into_client(*source->body, source->counter, source->total, j, nullptr, ctx).error(),
              "Failed to start  /nonexistent/mysql: No such file or directory");
    EXPECT_FALSE(option_files_left());
}

TEST_F(LoadTest, RealClientStoppingAtAnSqlErrorEndsTheLoadWithItsError) {
    query(fmt::format("CREATE DATABASE `{}`", db_));
    std::string sql = "CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);\nSELEC 1;\n";
    // The mysql client stops at the first SQL error, so these trailing inserts keep the loader
    // writing after the client has exited. The load must report the client's error rather than a
    // broken pipe.
    for (int i = 0; i < 200000; ++i) sql += "INSERT INTO t VALUES (2);\n";  // still unsent when it exits
    test::write_file(work_.path() / "d.sql", sql);
    test::TestAppHandle app;
    JobContext ctx{&app, "imp"};
    auto source = open_dump(work_.path() / "d.sql", "d.sql", ctx);
    auto done = load_into_client(*source->body, source->counter, source->total, job(false, db_), nullptr, ctx);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("ERROR 1064 (42000) at line 3"), std::string::npos) << done.error();
    // The report is the last five error lines, each of which has already reached the page.
    auto logs = payloads(app, "import-log");
    ASSERT_GE(logs.size(), 1u);
    std::vector<std::string> tail;
    // Takes the last five import-log lines, or all of them if there are fewer, and joins them with
    // newlines. The returned error must equal this text exactly.
    for (size_t i = logs.size() > 5 ? logs.size() - 5 : 0; i < logs.size(); ++i) tail.push_back(logs[i].find("line")->text);
    EXPECT_EQ(fmt::format("{}", fmt::join(tail, "\n")), done.error());
    // Only the row inserted before the bad statement is present.
    EXPECT_EQ(query(fmt::format("SELECT COUNT(*) FROM `{}`.t", db_)), "1\n");
}

TEST_F(LoadTest, DatabaseNameThatLooksLikeAnOptionStaysTheDatabase) {
    db_ = "--tw-" + db_;  // read as an option, the client would refuse it and load nothing
    query(fmt::format("CREATE DATABASE `{}`", db_));
    test::write_file(work_.path() / "d.sql", "CREATE TABLE t (a INT);\nINSERT INTO t VALUES (7);\n");
    JobContext ctx{nullptr, "imp"};
    auto source = open_dump(work_.path() / "d.sql", "d.sql", ctx);
    ASSERT_TRUE(source);
    // The row with 7 in it proves the client took the name as its database and loaded into it.
    auto done = load_into_client(*source->body, source->counter, source->total, job(false, db_), nullptr, ctx);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(query(fmt::format("SELECT a FROM `{}`.t", db_)), "7\n");
}

TEST_F(LoadTest, CancelKillsTheClient) {
    // Before the first chunk: nothing reaches the client.
    fs::path capture = work_.path() / "captured";
    setenv("TW_DUMP_CAPTURE", capture.c_str(), 1);
    test::write_file(work_.path() / "d.sql", "SELECT 1;\n");
    JobContext ctx{nullptr, "imp"};
    auto source = open_dump(work_.path() / "d.sql", "d.sql", ctx);
    ImportJob fake = job(true, "db");
    fake.conn.mysql_path = fake_client("exec cat > \"$TW_DUMP_CAPTURE\"").string();
    // The flag is already set, so the load returns "Import cancelled" before writing. read_file
    // gives "" whether the capture file is empty or was never created.
    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(load_into_client(*source->body, source->counter, source->total, fake, cancelled, ctx).error(),
              "Import cancelled");
    EXPECT_EQ(test::read_file(capture), "");

    // During the load of an endless dump into the real client.
    query(fmt::format("CREATE DATABASE `{}`", db_));
    auto flag = std::make_shared<std::atomic<bool>>(false);
    EndlessInserts endless(flag, 15);  // 3 MB: more than the pipe holds, so the client has run the CREATE
    auto counter = make_byte_counter();
    // Total 0 and a fresh counter are enough here. Once EndlessInserts raises the flag, the load
    // returns "Import cancelled" while the client is still reading.
    EXPECT_EQ(load_into_client(endless, counter, 0, job(true, db_), flag, ctx).error(), "Import cancelled");
    EXPECT_FALSE(option_files_left());
    // Killed mid-transaction: the table exists, and nothing of the endless dump was committed.
    EXPECT_EQ(run_mysql_query(conn_, fmt::format("SELECT COUNT(*) FROM `{}`.t", db_)).value_or("missing"), "0\n");
}

TEST_F(LoadTest, ReadFailureKillsTheClient) {
    test::TestAppHandle app;
    JobContext ctx{&app, "imp"};
    ImportJob j = job(false, "db");
    j.conn.mysql_path = fake_client("cat >/dev/null; echo 'read to the end' >&2").string();
    FailingBody body;
    // FailingBody delivers 2000 bytes and then fails. The returned error is its text prefixed with
    // "Failed reading dump: ".
    EXPECT_EQ(load_into_client(body, make_byte_counter(), 0, j, nullptr, ctx).error(), "Failed reading dump: disk on fire");
    EXPECT_TRUE(app.events_named("import-log").empty());  // killed, so it never saw the end of its input
    EXPECT_FALSE(option_files_left());
}

TEST_F(LoadTest, UnreadableDumpsFailBeforeTheDatabaseIsTouched) {
    query(fmt::format("CREATE DATABASE `{0}`; CREATE TABLE `{0}`.keep (a INT); INSERT INTO `{0}`.keep VALUES (1)", db_));
    std::string gz = test::gzip_member("SELECT 1;\n");
    // A byte in the middle of the member is changed, so only the error prefix is checked, since
    // the zlib message depends on where the change lands.
    gz[gz.size() / 2] ^= 0x55;
    test::write_file(work_.path() / "corrupt.sql.gz", gz);
    test::write_file(work_.path() / "plain.gz", "SELECT 1;\n");
    test::write_file(work_.path() / "junk.zip", "not a zip");
    fs::create_directories(work_.path() / "in/only/folders");
    // The archive holds directory entries only, made from an empty folder tree.
    ASSERT_EQ(test::sh(fmt::format("cd '{}/in' && zip -q -r ../folders.zip only", work_.path().string())), 0);
    struct Case {
        const char* file;
        std::string error_start;
    } cases[] = {
        {"corrupt.sql.gz", "Not a valid gzip file: "},
        {"plain.gz", "Not a valid gzip file: incorrect header check"},
        {"junk.zip", "Invalid zip: Not a zip archive"},
        {"folders.zip", "Zip archive contains no files"},
        {"missing.sql", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TestAppHandle app;
        JobContext ctx{&app, "imp"};
        auto done = import_dump(work_.path() / c.file, c.file, job(false, db_), nullptr, ctx);
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().starts_with(c.error_start)) << done.error();
        EXPECT_EQ(app.events_named("import-progress").size(), 1u);  // "prepare" only: no wipe, no import
        // The kept row survives every case, which shows no wipe ran.
        EXPECT_EQ(query(fmt::format("SELECT COUNT(*) FROM `{}`.keep", db_)), "1\n");
    }
    EXPECT_FALSE(option_files_left());
}

}  // namespace
}  // namespace tw
