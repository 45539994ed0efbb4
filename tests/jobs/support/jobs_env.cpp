/*
 * Helpers for the job tests that seed the test S3 server with signed curl requests, write gzip SQL
 * dumps, load and checksum databases through the mysql client, save import settings, and read back
 * the app's events for one import. Every external program goes through run, which records a test
 * failure on a nonzero exit instead of throwing. s3_endpoint exports the endpoint and region into
 * this process's environment on each call, so code under test started after any S3 helper sees
 * them. Bucket names and import ids join the process id with a per-process atomic counter, so
 * parallel test processes never collide.
 */
#include "jobs/support/jobs_env.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "lib/store/settings_file.h"
#include "mysql/child_process.h"
#include "mysql/option_file.h"
#include "mysql/support/mysql_server.h"

namespace tw::test {
namespace fs = std::filesystem;

namespace {

// Runs a program to its end; fails the test when it does not exit 0.
std::string run(const std::string& program, std::vector<std::string> args) {
    // Both output streams are piped so wait_with_output collects them together; the captured
    // stdout is returned even after a nonzero exit, and an empty string only when the child cannot
    // start or be waited on.
    Command command{program, std::move(args)};
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto child = Child::spawn(command);
    if (!child) {
        ADD_FAILURE() << "cannot start " << program << ": " << child.error();
        return {};
    }
    auto out = child->wait_with_output();
    if (!out || !out->status.success())
        ADD_FAILURE() << program << " failed: " << (out ? out->err + out->out : out.error());
    return out ? out->out : std::string{};
}

// A signed request to the test server; curl signs it, the server checks the signature.
void curl_s3(std::vector<std::string> extra, const std::string& url) {
    // -f makes curl exit nonzero on an HTTP error status, so run reports it. The UNSIGNED-PAYLOAD
    // header lets the signature skip hashing the body. The S3RVER keys match the profile that
    // import_data saves.
    std::vector<std::string> args = {"-sS", "-f", "-o", "/dev/null", "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD",
                                     "--aws-sigv4", "aws:amz:us-east-1:s3", "--user", "S3RVER:S3RVER"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    run("curl", std::move(args));
}

// Events whose payload is not JSON, or whose configId differs from id, are skipped; the rest keep
// the order in which the app sent them.
std::vector<json::Value> payloads(const TestAppHandle& app, std::string_view event, const std::string& id) {
    std::vector<json::Value> out;
    for (const auto& e : app.events_named(event)) {
        auto v = json::parse(e.payload);
        if (!v) continue;
        const json::Value* cid = v->find("configId");
        if (cid && cid->text == id) out.push_back(std::move(*v));
    }
    return out;
}

}  // namespace

std::string s3_endpoint() {
    const char* endpoint = std::getenv("TW_TEST_S3_ENDPOINT");
    if (!endpoint) {
        ADD_FAILURE() << "TW_TEST_S3_ENDPOINT is not set: run the tests through scripts/test-env";
        return "http://127.0.0.1:9";
    }
    ::setenv("AWS_ENDPOINT_URL_S3", endpoint, 1);
    ::setenv("AWS_REGION", "us-east-1", 1);
    return endpoint;
}

std::string unique_bucket(const std::string& tag) {
    static std::atomic<int> counter{0};
    // Post-increment hands out the old value: with tag "x" in process 4242, the first two calls
    // give tw-x-4242-0 and tw-x-4242-1.
    return fmt::format("tw-{}-{}-{}", tag, ::getpid(), counter++);
}

void s3_make_bucket(const std::string& bucket) { curl_s3({"-X", "PUT"}, s3_endpoint() + "/" + bucket); }

void s3_put(const std::string& bucket, const std::string& key, const fs::path& file) {
    curl_s3({"-T", file.string()}, fmt::format("{}/{}/{}", s3_endpoint(), bucket, key));
}

fs::path world_dump_gz(const fs::path& dir) {
    const fs::path sql = dir / "world.sql";
    {
        // The inner scope closes the stream, flushing world.sql before gzip reads it; -k keeps the
        // plain file beside the .gz, and -f replaces an older .gz.
        std::ofstream out(sql, std::ios::binary);
        for (const char* part : {"world_schema.inc", "world.inc"})
            out << std::ifstream(fs::path("/usr/share/mysql/mysql-test/include") / part, std::ios::binary).rdbuf();
    }
    run("gzip", {"-k", "-f", sql.string()});
    return dir / "world.sql.gz";
}

fs::path bulk_dump_gz(const fs::path& dir, int rows) {
    const fs::path sql = dir / "bulk.sql";
    {
        std::ofstream out(sql, std::ios::binary);
        out << "CREATE TABLE bulk (id INT PRIMARY KEY, note VARCHAR(200));\n";
        // Rows go in batches of 1000 per INSERT: rows=2500 gives three statements holding ids
        // 0–999, 1000–1999 and 2000–2499. Each note is 120 copies of one letter that cycles with
        // the id, so id 27 gets 'b'.
        for (int i = 0; i < rows; i += 1000) {
            out << "INSERT INTO bulk VALUES ";
            for (int j = i; j < std::min(rows, i + 1000); ++j)
                out << (j == i ? "" : ",") << "(" << j << ",'" << std::string(120, static_cast<char>('a' + j % 26))
                    << "')";
            out << ";\n";
        }
    }
    run("gzip", {"-k", "-f", sql.string()});
    return dir / "bulk.sql.gz";
}

std::map<std::string, std::string> checksums(const std::string& database) {
    std::map<std::string, std::string> out;
    std::string tables = admin_sql(fmt::format("SHOW TABLES FROM `{}`", database));
    size_t pos = 0;
    // A last line without a trailing newline is still read: find returns npos, substr takes the
    // rest, and pos jumps to the end. Blank lines are skipped.
    while (pos < tables.size()) {
        size_t nl = tables.find('\n', pos);
        std::string table = tables.substr(pos, nl - pos);
        pos = nl == std::string::npos ? tables.size() : nl + 1;
        if (table.empty()) continue;
        std::string row = admin_sql(fmt::format("CHECKSUM TABLE `{}`.`{}`", database, table));
        // Keeps the text after the first tab, which is the checksum column. With no tab, npos + 1
        // wraps to 0 and the whole row is kept.
        out[table] = row.substr(row.find('\t') + 1);
    }
    return out;
}

void direct_gz_load(const fs::path& file, const std::string& database) {
    // Dropping and recreating means the load always starts from an empty database.
    admin_sql(fmt::format("DROP DATABASE IF EXISTS `{0}`; CREATE DATABASE `{0}`", database));
    auto option_file = write_client_option_file(server_conn());
    ASSERT_TRUE(option_file) << option_file.error();
    ClientOptionFile guard(*option_file);
    // pipefail makes a gunzip failure fail the whole pipeline. The file, option file and database
    // are passed as $1–$3, with "_" as $0, so the shell never parses their text.
    run("bash", {"-c", "set -o pipefail; gunzip -c \"$1\" | /usr/bin/mysql --defaults-extra-file=\"$2\" --protocol=TCP \"$3\"",
                 "_", file.string(), guard.path().string(), database});
}

Setup new_setup(const std::string& bucket, const std::string& database) {
    static std::atomic<int> counter{0};
    return Setup{fmt::format("import-{}-{}", ::getpid(), counter++), bucket, database};
}

AppData import_data(const Setup& setup, const std::string& prefix, const std::function<void(ImportConfig&)>& edit) {
    AwsProfile profile{.id = setup.import_id + "-profile", .name = "test S3", .region = "us-east-1",
                       .mode = AwsProfileMode::Keys, .access_key_id = "S3RVER", .secret_access_key = "S3RVER"};
    ImportConfig config{.id = setup.import_id, .name = "test import", .aws_profile_id = profile.id,
                        .bucket = setup.bucket, .prefix = prefix, .mysql = server_conn(), .database = setup.database};
    if (edit) edit(config);
    return AppData{{profile}, {config}};
}

Setup save_import(TestAppHandle& app, const std::string& bucket, const std::string& prefix,
                  const std::string& database, const std::function<void(ImportConfig&)>& edit) {
    Setup setup = new_setup(bucket, database);
    auto saved = save_data(app, import_data(setup, prefix, edit));
    // EXPECT rather than ASSERT, so the caller still gets the setup when saving fails.
    EXPECT_TRUE(saved) << saved.error();
    return setup;
}

bool wait_job_end(TestAppHandle& app, Running& running, const std::string& id) {
    std::string id_json;
    json::write_string(id_json, id);
    // The event payload is the id written as a JSON string, quotes included. The Running entry may
    // outlast the event, so it is then polled for at most 500 × 10 ms, about 5 s.
    if (!app.wait_for_event("files-changed", id_json, std::chrono::seconds(120))) return false;
    for (int i = 0; i < 500 && running.contains(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !running.contains(id);
}

std::vector<std::string> progress_stages(const TestAppHandle& app, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& v : payloads(app, "import-progress", id)) {
        std::string stage = v.find("stage")->text;
        // Consecutive repeats collapse: stages a, a, b, a give a, b, a.
        if (out.empty() || out.back() != stage) out.push_back(stage);
    }
    return out;
}

std::vector<std::string> log_lines(const TestAppHandle& app, const std::string& id, const std::string& level) {
    std::vector<std::string> out;
    for (const auto& v : payloads(app, "import-log", id))
        if (v.find("level")->text == level) out.push_back(v.find("line")->text);
    return out;
}

std::string last_progress_message(const TestAppHandle& app, const std::string& id) {
    auto all = payloads(app, "import-progress", id);
    return all.empty() ? std::string{} : all.back().find("message")->text;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overload, a missing folder sets ec and yields no entries instead of
    // throwing; sorting keeps comparisons independent of directory order.
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tw::test
