// Times the snapshot step against the pipeline a user would run by hand,
// `mysqldump ... | gzip -1 > file`, on the same database, and prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/snapshot.h"
#include "mysql/child_process.h"
#include "mysql/client.h"
#include "mysql/option_file.h"

namespace fs = std::filesystem;
using namespace tw;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) {
        fmt::print(stderr, "{} is not set: run through scripts/test-env\n", name);
        std::exit(2);
    }
    return v;
}

template <class T>
void must(const Result<T>& s, std::string_view what) {
    if (!s) {
        fmt::print(stderr, "{}: {}\n", what, s.error());
        std::exit(1);
    }
}

double seconds_of(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int mb = argc > 1 ? std::atoi(argv[1]) : 150;
    MysqlConn conn{"/usr/bin/mysql", "127.0.0.1", static_cast<uint16_t>(std::stoi(env("TW_TEST_MYSQL_PORT"))), "root",
                   env("TW_TEST_MYSQL_PASSWORD")};
    const std::string db = fmt::format("tw_bench_snapshot_{}", ::getpid());
    // Rows of hex digests compress about as well as real table data; 200 bytes per row.
    const long rows = static_cast<long>(mb) * 1024 * 1024 / 200;
    fmt::print("preparing {} MB in {} ...\n", mb, db);
    must(run_mysql_query(conn, fmt::format("CREATE DATABASE `{}`", db)), "create");
    must(run_mysql_sql(conn, db,
                       fmt::format("CREATE TABLE t (id INT PRIMARY KEY, a CHAR(64), b VARCHAR(100), n BIGINT);"
                                   "INSERT INTO t SELECT seq, SHA2(seq, 256), CONCAT('row ', seq, ' ', MD5(seq DIV 7)),"
                                   " seq * 7919 FROM seq_1_to_{}",
                                   rows)),
         "prepare");

    fs::path dir = fs::temp_directory_path() / fmt::format("tw-bench-snapshot-{}", ::getpid());
    fs::create_directories(dir);
    ImportJob job;
    job.conn = conn;
    job.database = db;
    job.snapshot = SnapshotTarget{dir / "ours", 1};
    JobContext quiet;  // no handle: events go nowhere
    auto cancel = std::make_shared<std::atomic<bool>>(false);

    auto option_file = write_client_option_file(conn);
    must(option_file, "option file");
    ClientOptionFile guard(*option_file);
    const fs::path pipeline_out = dir / "pipeline.sql.gz";
    Command pipeline{"bash",
                     {"-c",
                      "set -o pipefail; /usr/bin/mysqldump --defaults-extra-file=\"$1\" --protocol=TCP "
                      "--single-transaction --quick --routines --triggers --no-tablespaces \"$2\" | gzip -1 > \"$3\"",
                      "_", guard.path().string(), db, pipeline_out.string()}};

    std::vector<double> ours, theirs;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(seconds_of([&] { must(take_snapshot(job, cancel, quiet), "snapshot"); }));
        theirs.push_back(seconds_of([&] {
            auto child = Child::spawn(pipeline);
            auto status = child ? child->wait() : Result<ExitStatus>(fail(child.error()));
            if (!status || !status->success()) {
                fmt::print(stderr, "pipeline failed\n");
                std::exit(1);
            }
        }));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    uint64_t our_size = 0;
    for (const auto& e : fs::directory_iterator(job.snapshot->dir)) our_size = fs::file_size(e.path());
    fmt::print("snapshot   {:.2f} s (median of 3), {} bytes\n", ours[1], our_size);
    fmt::print("mysqldump | gzip -1   {:.2f} s (median of 3), {} bytes\n", theirs[1], fs::file_size(pipeline_out));
    const double ratio = ours[1] / theirs[1];
    fmt::print("ratio {:.3f} (target <= 1.05)\n", ratio);

    (void)run_mysql_query(conn, fmt::format("DROP DATABASE `{}`", db));
    fs::remove_all(dir);
    return ratio <= 1.05 ? 0 : 1;
}
