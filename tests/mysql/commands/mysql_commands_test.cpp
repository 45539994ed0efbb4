/*
 * Tests list_databases, run_post_sql and detect_mysql against the shared test MySQL server. The
 * fixture records each keyring entry and database it creates, and TearDown removes them after
 * checking that no client option file was left in the temporary folder. Passwords are stored under
 * mysql_password_account(id); the tests then clear conn.password, so the commands must look up the
 * stored one by that id.
 */
#include "lib/app/mysql_commands.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/store/keychain.h"
#include "mysql/support/mysql_server.h"
#include "support/test_app_handle.h"
#include "support/temp_tmpdir.h"

namespace tw {
namespace {

class MysqlCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With SIGPIPE ignored, a client that exits before reading all its input makes the write
        // fail with an error instead of killing the test process.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        EXPECT_TRUE(test::option_files_in(tmp_.path()).empty()) << "an option file was left behind";
        // Keyring deletion results are discarded, and DROP ... IF EXISTS tolerates a database a
        // test already dropped, so cleanup never fails on its own.
        for (const auto& id : stored_) (void)keychain_delete(mysql_password_account(id));
        for (const auto& db : databases_) test::admin_sql(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
    }

    // An import id no other test process uses, with its password stored in the test keyring.
    std::string config_with_stored_password(const std::string& password) {
        // stored_.size() numbers the ids within one test (0, then 1), and the pid keeps separate
        // test processes apart.
        std::string id = fmt::format("mysql-cmd-{}-{}", ::getpid(), stored_.size());
        std::optional<std::string> field = password;
        auto stored = keychain_store(mysql_password_account(id), field);
        EXPECT_TRUE(stored) << stored.error();
        stored_.push_back(id);
        return id;
    }
    std::string database(const std::string& name) {
        // The name is recorded before the CREATE, so TearDown drops it even when an assertion ends
        // the test early.
        databases_.push_back(name);
        test::admin_sql(fmt::format("CREATE DATABASE `{}`", name));
        return name;
    }

    test::TempTmpdir tmp_{"tw-mysqlcmd-tmp"};
    test::TestAppHandle app_;
    std::vector<std::string> stored_;
    std::vector<std::string> databases_;
};

// Suite names start with "mysql" so that `ctest -R mysql` selects them.
using mysql_commands = MysqlCommandsTest;

TEST_F(mysql_commands, ListDatabasesTakesAnAbsentPasswordFromTheKeychain) {
    std::string b = database(test::unique_database("Listed_B"));
    std::string a = database(test::unique_database("listed_a"));
    database("SYS");  // a system name in capitals is dropped as well

    MysqlConn conn = test::server_conn();
    std::string id = config_with_stored_password(*conn.password);
    // Clearing the password forces list_databases to read the stored one through id.
    conn.password.reset();
    auto names = list_databases(app_, conn, id);
    ASSERT_TRUE(names) << names.error();

    for (const char* system : {"information_schema", "performance_schema", "mysql", "sys", "SYS"})
        EXPECT_EQ(std::count(names->begin(), names->end(), system), 0) << system;
    // Our databases in the server's own order and case. Other tests create and drop
    // databases on the same server meanwhile, so only this process's names are compared.
    const std::string ours = fmt::format("_{}_", ::getpid());
    // Keeps only names containing the _<pid>_ marker, so databases that concurrent tests create or
    // drop do not change the comparison.
    auto own = [&](std::vector<std::string> list) {
        std::erase_if(list, [&](const std::string& n) { return n.find(ours) == std::string::npos; });
        return list;
    };
    std::vector<std::string> server;
    std::istringstream lines(test::admin_sql("SHOW DATABASES"));
    for (std::string line; std::getline(lines, line);) server.push_back(line);
    // Comparing whole lists checks that the server's order and letter case are kept, not only
    // membership.
    EXPECT_EQ(own(*names), own(server));
    EXPECT_NE(std::find(names->begin(), names->end(), a), names->end());
    EXPECT_NE(std::find(names->begin(), names->end(), b), names->end());
}

TEST_F(mysql_commands, ListDatabasesPasswordRules) {
    MysqlConn conn = test::server_conn();
    // Nothing stored: the empty password, which the server refuses.
    conn.password.reset();
    // This id was never stored, so the keychain lookup finds nothing and no password is sent.
    auto none = list_databases(app_, conn, fmt::format("mysql-cmd-none-{}", ::getpid()));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().ends_with("(using password: NO)")) << none.error();

    // A present password, even an empty one, is used as it is: the stored one is not read.
    std::string id = config_with_stored_password(*test::server_conn().password);
    // An empty but present password must be sent as is; "using password: NO" shows the stored
    // password was not read.
    conn.password = "";
    auto empty = list_databases(app_, conn, id);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().ends_with("(using password: NO)")) << empty.error();

    conn.password = "wrong";
    auto wrong = list_databases(app_, conn, id);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().starts_with("ERROR 1045 (28000): Access denied for user 'root'")) << wrong.error();
    EXPECT_TRUE(wrong.error().ends_with("(using password: YES)")) << wrong.error();  // trimmed
}

TEST_F(mysql_commands, RunPostSql) {
    std::string db = database(test::unique_database("post"));
    MysqlConn conn = test::server_conn();
    std::string id = config_with_stored_password(*conn.password);
    conn.password.reset();

    auto done = run_post_sql(app_, conn, id, db, "CREATE TABLE t (v VARCHAR(8));\nINSERT INTO t VALUES ('x'), ('y');");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::admin_sql(fmt::format("SELECT GROUP_CONCAT(v ORDER BY v) FROM `{}`.t", db)), "x,y\n");

    // Empty and whitespace-only scripts both count as success.
    EXPECT_TRUE(run_post_sql(app_, conn, id, db, ""));
    EXPECT_TRUE(run_post_sql(app_, conn, id, db, "  \n"));

    conn.password = "wrong";
    auto wrong = run_post_sql(app_, conn, id, db, "SELECT 1;");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().starts_with("ERROR 1045 (28000)")) << wrong.error();
}

TEST_F(mysql_commands, DetectMysqlNeverRejects) {
    // The value is copied before setenv, since setenv may invalidate the pointer that getenv
    // returned.
    const char* saved = std::getenv("SHELL");
    std::string restore = saved ? saved : "";
    ::setenv("SHELL", "/nonexistent/shell", 1);
    auto found = detect_mysql(app_);
    if (saved) ::setenv("SHELL", restore.c_str(), 1);
    ASSERT_TRUE(found);
    // Even with an unusable SHELL, the standard client path must be found and the list must come
    // back sorted.
    EXPECT_NE(std::find(found->begin(), found->end(), "/usr/bin/mysql"), found->end());
    EXPECT_TRUE(std::is_sorted(found->begin(), found->end()));
}

}  // namespace
}  // namespace tw
