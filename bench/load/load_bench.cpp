// Wall time of our load against the shell pipeline a user would type, and our peak RSS.
// Each measured load runs in a fresh child process so its RSS is the load's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "import/dump_source.h"
#include "import/load_client.h"
#include "import/progress.h"
#include "lib/store/job_params.h"
#include "mysql/client.h"
#include "mysql/option_file.h"

namespace fs = std::filesystem;
using namespace tw;

namespace {

MysqlConn conn_from_env() {
    const char* port = std::getenv("TW_TEST_MYSQL_PORT");
    const char* password = std::getenv("TW_TEST_MYSQL_PASSWORD");
    if (!port || !password) {
        std::fprintf(stderr, "TW_TEST_MYSQL_PORT / TW_TEST_MYSQL_PASSWORD not set: run under scripts/test-env\n");
        std::exit(2);
    }
    return MysqlConn{"/usr/bin/mysql", "127.0.0.1", static_cast<uint16_t>(std::atoi(port)), "root", std::string(password)};
}

// A dump shaped like mysqldump's: one table, extended INSERTs of about 1 MB, ~200-byte rows.
void write_dump(const fs::path& path, uint64_t sql_bytes) {
    gzFile gz = gzopen(path.c_str(), "wb6");
    std::string line = "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(160), n INT, x DOUBLE);\n";
    uint64_t written = 0, id = 0;
    uint32_t seed = 7;
    while (written < sql_bytes) {
        line += "INSERT INTO t VALUES ";
        for (int r = 0; r < 5000; ++r) {
            seed = seed * 1664525u + 1013904223u;
            line += fmt::format("{}({},'{:0>150}',{},{:.4f})", r ? "," : "", ++id, seed % 99991, seed >> 8,
                                (seed % 100000) / 7.0);
        }
        line += ";\n";
        gzwrite(gz, line.data(), static_cast<unsigned>(line.size()));
        written += line.size();
        line.clear();
    }
    gzclose(gz);
}

void recreate(const MysqlConn& conn, const std::string& db) {
    auto r = run_mysql_query(conn, fmt::format("DROP DATABASE IF EXISTS `{0}`; CREATE DATABASE `{0}`", db));
    if (!r) {
        std::fprintf(stderr, "recreate failed: %s\n", r.error().c_str());
        std::exit(1);
    }
}

// Child mode: one load through our path; prints the peak RSS in KiB.
int load_once(const fs::path& dump, const std::string& db, bool fast) {
    ImportJob job;
    job.conn = conn_from_env();
    job.database = db;
    job.fast_mode = fast;
    JobContext ctx{nullptr, "bench"};
    auto source = open_dump(dump, dump.filename().string(), ctx);
    if (!source) return std::fprintf(stderr, "%s\n", source.error().c_str()), 1;
    auto done = load_into_client(*source->body, source->counter, source->total, job,
                                 std::make_shared<std::atomic<bool>>(false), ctx);
    if (!done) return std::fprintf(stderr, "load failed: %s\n", done.error().c_str()), 1;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%ld\n", ru.ru_maxrss);
    return 0;
}

double seconds_of(const std::string& command, std::string* out = nullptr) {
    auto t0 = std::chrono::steady_clock::now();
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) text += buf;
    int rc = p ? pclose(p) : -1;
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
        std::exit(1);
    }
    if (out) *out = text;
    return s;
}

struct Timing {
    double ours, pipeline;
    long rss_kib;
};

Timing compare(const std::string& self, const MysqlConn& conn, const fs::path& dump, const std::string& db, bool fast,
               const fs::path& option_file) {
    std::string wrap_open = fast ? fmt::format("{{ printf '{}'; ", "SET foreign_key_checks=0;\\nSET unique_checks=0;\\nSET autocommit=0;\\n") : "";
    std::string wrap_close = fast ? "; printf '\\nCOMMIT;\\n'; }" : "";
    std::string pipeline = fmt::format("{}gunzip -c '{}'{} | mysql --defaults-extra-file='{}' --protocol=TCP "
                                       "--max_allowed_packet=1073741824 {} >/dev/null",
                                       wrap_open, dump.string(), wrap_close, option_file.string(), db);
    // Two rounds in alternating order, the best of each side, so that neither pays for
    // running first on a cold server.
    Timing t{1e300, 1e300, 0};
    auto ours = [&] {
        std::string rss;
        recreate(conn, db);
        t.ours = std::min(t.ours, seconds_of(fmt::format("'{}' --load '{}' {} {}", self, dump.string(), db, fast ? 1 : 0), &rss));
        t.rss_kib = std::max(t.rss_kib, std::atol(rss.c_str()));
    };
    auto theirs = [&] {
        recreate(conn, db);
        t.pipeline = std::min(t.pipeline, seconds_of(pipeline));
    };
    ours();
    theirs();
    theirs();
    ours();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 5 && std::string(argv[1]) == "--load") return load_once(argv[2], argv[3], std::string(argv[4]) == "1");

    uint64_t small_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10;
    uint64_t large_mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 250;
    MysqlConn conn = conn_from_env();
    fs::path dir = fs::temp_directory_path() / fmt::format("tw-load-bench-{}", getpid());
    fs::create_directories(dir);
    auto option_file = write_client_option_file(conn);
    if (!option_file) return std::fprintf(stderr, "%s\n", option_file.error().c_str()), 1;
    ClientOptionFile guard(*option_file);
    std::string self = fs::canonical("/proc/self/exe").string();
    std::string db = fmt::format("tw_load_bench_{}", getpid());

    long rss_small = 0;
    for (uint64_t mb : {small_mb, large_mb}) {
        fs::path dump = dir / fmt::format("dump{}.sql.gz", mb);
        write_dump(dump, mb << 20);
        std::printf("dump of %lu MB SQL (%.1f MB gzip)\n", static_cast<unsigned long>(mb),
                    static_cast<double>(fs::file_size(dump)) / (1 << 20));
        for (bool fast : {false, true}) {
            Timing t = compare(self, conn, dump, db, fast, *option_file);
            std::printf("  fast mode %-3s: ours %6.2f s, gunzip -c | mysql %6.2f s, ratio %.3fx (target <= 1.02x); peak RSS %.1f MB\n",
                        fast ? "on" : "off", t.ours, t.pipeline, t.ours / t.pipeline, t.rss_kib / 1024.0);
            if (mb == small_mb && !fast) rss_small = t.rss_kib;
            if (mb == large_mb && !fast)
                std::printf("  peak RSS %lu MB vs %lu MB dump: %.1f MB vs %.1f MB (target < 64 MB, not growing)\n",
                            static_cast<unsigned long>(small_mb), static_cast<unsigned long>(large_mb),
                            rss_small / 1024.0, t.rss_kib / 1024.0);
        }
        fs::remove(dump);
    }
    (void)run_mysql_query(conn, fmt::format("DROP DATABASE IF EXISTS `{}`", db));
    fs::remove_all(dir);
    return 0;
}
