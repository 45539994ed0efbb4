// The snapshot before the wipe and the wipe itself, against the real server with the real
// mysqldump, and with small fake dump programs where the real one can't be made to fail.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "import/wipe.h"
#include "jobs/support/jobs_env.h"
#include "mysql/support/mysql_server.h"
#include "support/temp_tmpdir.h"

namespace tw {
namespace {
namespace fs = std::filesystem;
using test::admin_sql;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = test::unique_database("snap");
        admin_sql(fmt::format("CREATE DATABASE `{0}`; CREATE TABLE `{0}`.t (id INT PRIMARY KEY, v TEXT);"
                              "INSERT INTO `{0}`.t VALUES (1,'one'),(2,'two')", db_));
        job_.conn = test::server_conn();
        job_.database = db_;
        job_.snapshot = SnapshotTarget{dir_.path() / "snaps", 3};
    }
    void TearDown() override {
        admin_sql(fmt::format("DROP DATABASE IF EXISTS `{}`", db_));
    }

    // A client folder whose mysqldump is our script; mysql is the real client.
    void use_fake_dump(const std::string& body) {
        fs::path bin = dir_.path() / "bin";
        fs::create_directories(bin);
        fs::create_symlink("/usr/bin/mysql", bin / "mysql");
        test::write_script(bin / "mysqldump", body);
        job_.conn.mysql_path = (bin / "mysql").string();
    }
    std::string rows() { return admin_sql(fmt::format("SELECT id, v FROM `{}`.t ORDER BY id", db_)); }
    Status prepare(const CancelFlag& cancel = std::make_shared<std::atomic<bool>>(false)) {
        return prepare_database(job_, cancel, ctx_);
    }
    std::vector<std::string> infos() { return test::log_lines(app_, "snap-job", "info"); }

    // Option files go to a folder of this test, so leftovers can be counted.
    test::TempTmpdir tmp_{"tw-jobs-tmp"};
    test::TempDir dir_{"tw-jobs-snap"};
    test::TestAppHandle app_;
    JobContext ctx_{&app_, "snap-job"};
    std::string db_;
    ImportJob job_;
};

TEST_F(SnapshotTest, SavesOneGzipMemberOfTheDumpThenWipes) {
    // The fake prints a fixed SQL text, so the file's content can be compared byte for byte.
    fs::path sql = dir_.path() / "fixed.sql";
    std::string content;
    for (int i = 0; i < 20000; ++i) content += fmt::format("INSERT INTO t VALUES ({}, 'row {}');\n", i, i * 7);
    std::ofstream(sql, std::ios::binary) << content;
    use_fake_dump(fmt::format("cat '{}'", sql.string()));

    ASSERT_TRUE(prepare()) << prepare().error();
    auto files = test::files_in(job_.snapshot->dir);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(files[0].ends_with(".sql.gz")) << files[0];
    fs::path snap = job_.snapshot->dir / files[0];

    std::string gz = read_file(snap);
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x04\xff", 10));
    // gzip -cd checks CRC and length of every member; a single member decodes to the dump.
    fs::path out = dir_.path() / "decoded.sql";
    ASSERT_EQ(std::system(fmt::format("gzip -cd '{}' > '{}'", snap.string(), out.string()).c_str()), 0);
    EXPECT_TRUE(read_file(out) == content);

    EXPECT_EQ(admin_sql(fmt::format("SHOW TABLES FROM `{}`", db_)), "");  // wiped, and there again
    EXPECT_EQ(test::progress_stages(app_, "snap-job"), (std::vector<std::string>{"snapshot", "wipe"}));
    auto lines = infos();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Snapshot saved: " + snap.string() + " (")) << lines[0];
    EXPECT_EQ(lines[1], fmt::format("Database `{}` recreated", db_));
    EXPECT_TRUE(test::option_files_in(tmp_.path()).empty());
}

TEST_F(SnapshotTest, RealDumpLoadsBackToTheSameData) {
    auto before = test::checksums(db_);
    ASSERT_TRUE(prepare()) << prepare().error();
    auto files = test::files_in(job_.snapshot->dir);
    ASSERT_EQ(files.size(), 1u);
    test::direct_gz_load(job_.snapshot->dir / files[0], db_);
    EXPECT_EQ(test::checksums(db_), before);
}

TEST_F(SnapshotTest, PrunesToKeepNewestAndLeavesOtherNames) {
    fs::create_directories(job_.snapshot->dir);
    for (const char* name : {"100.sql.gz", "200.sql.gz", "300.sql.gz", "400.sql.gz", "50.sql.gz.part", "notes.txt"})
        std::ofstream(job_.snapshot->dir / name) << "x";
    ASSERT_TRUE(prepare()) << prepare().error();

    auto files = test::files_in(job_.snapshot->dir);
    EXPECT_EQ(files.size(), 5u);  // new, 400, 300, the part file and the text file
    for (const char* kept : {"300.sql.gz", "400.sql.gz", "50.sql.gz.part", "notes.txt"})
        EXPECT_NE(std::find(files.begin(), files.end(), kept), files.end()) << kept;
    auto lines = infos();
    std::vector<std::string> pruned;
    for (const auto& l : lines)
        if (l.starts_with("Pruned")) pruned.push_back(l);
    EXPECT_EQ(pruned, (std::vector<std::string>{"Pruned old snapshot 200.sql.gz", "Pruned old snapshot 100.sql.gz"}));
}

TEST_F(SnapshotTest, FailedDumpLeavesTheDatabaseAndNoPartFile) {
    struct Case { const char* what; const char* script; const char* report; };
    const Case cases[] = {
        {"seven error lines", "for i in 1 2 3 4 5 6 7; do echo \"dump error $i\" >&2; done; echo partial; exit 2",
         "dump error 3\ndump error 4\ndump error 5\ndump error 6\ndump error 7"},
        {"silent failure", "exit 2", ""},
    };
    use_fake_dump("");
    const std::string old_rows = rows();
    for (const auto& c : cases) {
        test::write_script(fs::path(job_.conn.mysql_path).parent_path() / "mysqldump", c.script);
        auto result = prepare();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), std::string("Snapshot failed, database left untouched:\n") + c.report) << c.what;
        EXPECT_EQ(rows(), old_rows) << c.what;
        EXPECT_TRUE(test::files_in(job_.snapshot->dir).empty()) << c.what;
    }
    EXPECT_TRUE(test::option_files_in(tmp_.path()).empty());
}

TEST_F(SnapshotTest, MissingDumpProgramIsReportedBeforeAnythingIsTouched) {
    // The existence test still needs a real client: use one whose folder lacks mysqldump,
    // written with blanks around it as a user might.
    use_fake_dump("");
    const fs::path bin = fs::path(job_.conn.mysql_path).parent_path();
    fs::remove(bin / "mysqldump");
    job_.conn.mysql_path = " " + job_.conn.mysql_path + "\t";
    auto result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fmt::format("mysqldump not found at {} (needed for snapshots)", (bin / "mysqldump").string()));
    EXPECT_NE(rows(), "");
}

TEST_F(SnapshotTest, CancelKillsTheDumpAndSkipsTheWipe) {
    // A dump program that never ends on its own: only the kill stops it.
    use_fake_dump("exec yes 'INSERT INTO t VALUES (1);'");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([&] {
        app_.wait_for([](const auto& evs) { return evs.size() >= 2; }, std::chrono::seconds(20));
        cancel->store(true);
    });
    auto result = prepare(cancel);
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Import cancelled");
    EXPECT_TRUE(test::files_in(job_.snapshot->dir).empty());
    EXPECT_NE(rows(), "");
    auto stages = test::progress_stages(app_, "snap-job");
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "wipe"), 0);
    EXPECT_TRUE(test::option_files_in(tmp_.path()).empty());
}

TEST_F(SnapshotTest, OddDatabaseNamesReachTheServerIntact) {
    // Quotes, a backslash and a backtick for the SQL; a leading "--" for the dump's command line.
    int round = 0;
    for (const std::string& odd : {test::unique_database("q'b\\s`x"), "--result-file=" + test::unique_database("r")}) {
        std::string quoted = "`";
        for (char c : odd) quoted += c == '`' ? std::string("``") : std::string(1, c);
        quoted += "`";
        job_.database = odd;
        job_.snapshot->dir = dir_.path() / fmt::format("snaps-{}", round++);
        app_.clear_events();
        // Missing: one line, then the wipe creates it.
        ASSERT_TRUE(prepare()) << prepare().error();
        EXPECT_EQ(infos().front(), fmt::format("`{}` doesn't exist yet — nothing to snapshot", odd));
        // Existing: now it is found and snapshotted before the next wipe.
        admin_sql(fmt::format("CREATE TABLE {}.t (id INT)", quoted));
        ASSERT_TRUE(prepare()) << odd << ": " << prepare().error();
        EXPECT_EQ(test::files_in(job_.snapshot->dir).size(), 1u) << odd;
        EXPECT_EQ(admin_sql(fmt::format("SHOW TABLES FROM {}", quoted)), "") << odd;
        EXPECT_EQ(test::last_progress_message(app_, "snap-job"), fmt::format("Dropping and recreating `{}`", odd));
        admin_sql(fmt::format("DROP DATABASE {}", quoted));
    }
}

}  // namespace
}  // namespace tw
