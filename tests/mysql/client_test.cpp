#include "mysql/client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mysql/support/mysql_server.h"
#include "support/test_app_handle.h"
#include "support/temp_tmpdir.h"

namespace tw {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ostringstream out;
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every run gets a fresh temporary folder; after it no option file may be left there.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // as the program's start-up does
    }
    void TearDown() override {
        EXPECT_TRUE(test::option_files_in(tmp_.path()).empty()) << "an option file was left behind";
    }

    // A client that records its arguments and the mode of its option file, then runs the
    // real client (or `tail` instead, when given). The real client gets our server's socket
    // right after the option file, since /etc/mysql names another one.
    std::filesystem::path recording_client(const std::string& tail = "") {
        std::string run_real = fmt::format("first=$1; shift; exec /usr/bin/mysql \"$first\" --socket='{}' \"$@\"",
                                           test::server_socket());
        return test::write_script(scripts_.path() / "mysql",
                                  fmt::format("printf '%s\\n' \"$@\" > '{0}/argv'\n"
                                              "stat -c %a \"${{1#--defaults-extra-file=}}\" > '{0}/mode'\n{1}",
                                              scripts_.path().string(), tail.empty() ? run_real : tail));
    }
    std::vector<std::string> recorded_argv() { return read_lines(scripts_.path() / "argv"); }
    std::string recorded_mode() { return read_file(scripts_.path() / "mode"); }

    test::TempTmpdir tmp_{"tw-client-tmp"};
    test::TempDir scripts_{"tw-client-bin"};
};

// Suite names start with "mysql" so that `ctest -R mysql` selects them.
using mysql_client = ClientTest;

TEST_F(mysql_client, QueryAnswersTheOutputUnchanged) {
    // The server's root password holds a backslash and a double quote.
    auto out = run_mysql_query(test::server_conn(), "SELECT 'a\tb' AS x UNION ALL SELECT 2");
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "a\\tb\n2\n");
}

TEST_F(mysql_client, ProtocolFollowsTheHostOnTheStartedCommandLine) {
    const std::string kPeerQuery = "SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()";
    struct Case {
        std::string host;
        bool tcp;
    } cases[] = {{"localhost", false}, {" localhost\t", false}, {"", false}, {"  ", false},
                 {"127.0.0.1", true},  {"LOCALHOST", true}};
    for (const auto& c : cases) {
        MysqlConn conn = test::server_conn();
        conn.host = c.host;
        conn.mysql_path = "  " + recording_client().string() + " ";  // started without the blanks
        // The server names a socket client "localhost" and a TCP client "{address}:{port}".
        auto out = run_mysql_query(conn, kPeerQuery);
        ASSERT_TRUE(out) << "host '" << c.host << "': " << out.error();
        EXPECT_EQ(out->find(':') != std::string::npos, c.tcp) << "host '" << c.host << "': " << *out;

        auto argv = recorded_argv();
        ASSERT_GE(argv.size(), 5u);
        EXPECT_TRUE(argv[0].starts_with("--defaults-extra-file=" + tmp_.path().string() + "/tidewell-"))
            << argv[0];
        std::vector<std::string> rest(argv.begin() + 1, argv.end());
        std::vector<std::string> expected = {"-N", "-B", "-e", kPeerQuery};
        if (c.tcp) expected.insert(expected.begin(), "--protocol=TCP");
        EXPECT_EQ(rest, expected) << "host '" << c.host << "'";
        EXPECT_EQ(recorded_mode(), "600\n");
    }
}

TEST_F(mysql_client, ScriptRunsAgainstTheDatabase) {
    std::string db = test::unique_database("sql");
    test::admin_sql(fmt::format("CREATE DATABASE `{}`", db));
    MysqlConn conn = test::server_conn();
    conn.mysql_path = recording_client().string();
    auto done = run_mysql_sql(conn, db, "CREATE TABLE t (n INT);\nINSERT INTO t VALUES (1), (2);\n");
    ASSERT_TRUE(done) << done.error();
    auto argv = recorded_argv();
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(argv.end() - 2, argv.end()), (std::vector<std::string>{"--", db}));
    EXPECT_EQ(recorded_mode(), "600\n");
    EXPECT_EQ(test::admin_sql(fmt::format("SELECT SUM(n) FROM `{}`.t", db)), "3\n");

    // A name that reads like an option stays the database: the script is not replaced.
    const std::string dashed = "--execute=SELECT 1 -- " + db;
    test::admin_sql(fmt::format("CREATE DATABASE `{}`", dashed));
    auto into_dashed = run_mysql_sql(conn, dashed, "CREATE TABLE t (n INT);");
    EXPECT_TRUE(into_dashed) << into_dashed.error();
    EXPECT_EQ(test::admin_sql(fmt::format("SHOW TABLES FROM `{}`", dashed)), "t\n");
    test::admin_sql(fmt::format("DROP DATABASE `{}`", dashed));

    EXPECT_TRUE(run_mysql_sql(conn, db, ""));
    auto bad = run_mysql_sql(conn, db, "SELEC 1;");
    ASSERT_FALSE(bad);
    // The whole error output (the client echoes the failed statement first), trimmed.
    EXPECT_NE(bad.error().find("ERROR 1064 (42000) at line 1:"), std::string::npos) << bad.error();
    EXPECT_TRUE(bad.error().starts_with("-----")) << bad.error();
    EXPECT_TRUE(bad.error().ends_with("at line 1")) << bad.error();
    test::admin_sql(fmt::format("DROP DATABASE `{}`", db));
}

TEST_F(mysql_client, WrongPasswordIsTheClientsTrimmedError) {
    MysqlConn conn = test::server_conn();
    conn.password = "wrong";
    auto query = run_mysql_query(conn, "SELECT 1");
    ASSERT_FALSE(query);
    EXPECT_TRUE(query.error().starts_with("ERROR 1045 (28000): Access denied for user 'root'")) << query.error();
    EXPECT_TRUE(query.error().ends_with("(using password: YES)")) << query.error();
    auto script = run_mysql_sql(conn, "mysql", "SELECT 1;");
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error(), query.error());
}

TEST_F(mysql_client, PasswordWithLineBreakAndQuotesReachesTheServer) {
    std::string user = fmt::format("tw_nl_{}", ::getpid());
    // In SQL: a backslash, a double quote, a line feed and a single quote.
    test::admin_sql(fmt::format("CREATE USER '{0}'@'localhost' IDENTIFIED BY 'a\\\\b\"c\\nd''e';"
                                "CREATE USER '{0}'@'127.0.0.1' IDENTIFIED BY 'a\\\\b\"c\\nd''e'", user));
    MysqlConn conn = test::server_conn();
    conn.user = user;
    conn.password = "a\\b\"c\nd'e";
    auto out = run_mysql_query(conn, "SELECT CURRENT_USER()");
    test::admin_sql(fmt::format("DROP USER '{0}'@'localhost'; DROP USER '{0}'@'127.0.0.1'", user));
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->starts_with(user + "@")) << *out;
}

TEST_F(mysql_client, ClientThatCannotStart) {
    MysqlConn conn = test::server_conn();
    conn.mysql_path = " /nonexistent/mysql ";
    const std::string expected = "Failed to run  /nonexistent/mysql : No such file or directory";
    auto query = run_mysql_query(conn, "SELECT 1");
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error(), expected);
    auto script = run_mysql_sql(conn, "db", "SELECT 1;");
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error(), expected);
}

TEST_F(mysql_client, RunnersReadWhatFakeClientsWrite) {
    struct Case {
        const char* name;
        std::string body;
        Result<std::string> query;  // what run_mysql_query answers
        Status script;              // what run_mysql_sql answers
    } cases[] = {
        {"silent failure", "exit 1", fail(""), fail("")},
        {"killed", "kill -9 $$", fail(""), fail("")},
        {"error text trimmed", "printf '\\n  line one\\nline two \\r\\n\\n' >&2; exit 2", fail("line one\nline two"),
         fail("line one\nline two")},
        {"bad utf8 replaced", "printf 'ok\\377\\n'; printf 'e\\377' >&2; exit 0", std::string("ok\xEF\xBF\xBD\n"), {}},
        {"errors ignored on success", "echo warning >&2; echo out", std::string("out\n"), {}},
        {"client that ignores its input", "exec 0<&-; exit 0", std::string(""), {}},
    };
    for (const auto& c : cases) {
        MysqlConn conn = test::server_conn();
        conn.mysql_path = recording_client(c.body).string();
        EXPECT_EQ(run_mysql_query(conn, "SELECT 1"), c.query) << c.name;
        // A script far larger than a pipe's buffer: a client that stops reading breaks the pipe.
        EXPECT_EQ(run_mysql_sql(conn, "db", std::string(1 << 20, ' ')), c.script) << c.name;
    }
}

}  // namespace
}  // namespace tw
