/*
 * Provides helpers for tests that need the MariaDB server started by scripts/test-env. They read
 * its connection settings from TW_TEST_MYSQL_* environment variables, make database names that do
 * not collide, run administrative SQL through /usr/bin/mysql in a child process, list leftover
 * option files and write fake shell scripts. Failures are recorded with ADD_FAILURE and an empty
 * value is returned, so the calling test goes on and is marked failed.
 */
#include "mysql/support/mysql_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mysql/child_process.h"

namespace tw::test {

namespace {

// A missing variable records a failure and gives ""; a variable that is set but empty also gives
// "" without a failure.
std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        ADD_FAILURE() << name << " is not set: run the tests through scripts/test-env";
        return {};
    }
    return value;
}

}  // namespace

MysqlConn server_conn() {
    std::string port = required_env("TW_TEST_MYSQL_PORT");
    // An empty port string becomes 0 instead of being passed to std::stoi.
    return MysqlConn{.mysql_path = "/usr/bin/mysql",
                     .host = "127.0.0.1",
                     .port = static_cast<uint16_t>(port.empty() ? 0 : std::stoi(port)),
                     .user = "root",
                     .password = required_env("TW_TEST_MYSQL_PASSWORD")};
}

std::string server_socket() { return required_env("TW_TEST_MYSQL_SOCKET"); }

std::string unique_database(const std::string& tag) {
    // The process id separates test processes, and the static atomic counter separates calls
    // within one process, even across threads.
    static std::atomic<int> counter{0};
    return fmt::format("tw_{}_{}_{}", tag, ::getpid(), counter++);
}

std::string admin_sql(const std::string& sql) {
    MysqlConn conn = server_conn();
    // --no-defaults skips option files. -N and -B print rows without column names, separated by
    // tabs. The password is joined to -p because the client reads a separate word as a prompt
    // request.
    Command command("/usr/bin/mysql", {"--no-defaults", "--protocol=TCP", "-h127.0.0.1",
                                       fmt::format("-P{}", conn.port), "-uroot",
                                       "-p" + conn.password.value_or(""), "-N", "-B", "-e", sql});
    // Standard input is null, so the client never waits for input.
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto child = Child::spawn(command);
    if (!child) {
        ADD_FAILURE() << "cannot start mysql: " << child.error();
        return {};
    }
    auto output = child->wait_with_output();
    // Fails on a wait error or a non-zero exit, and reports stderr or the wait error text.
    if (!output || !output->status.success())
        ADD_FAILURE() << "admin SQL failed: " << sql << "\n" << (output ? output->err : output.error());
    // Standard output is returned even when the status was a failure.
    return output ? output->out : std::string{};
}

std::vector<std::filesystem::path> option_files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder yield no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("tidewell-") && name.ends_with(".cnf")) found.push_back(entry.path());
    }
    return found;
}

std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
    // The "#!/bin/sh" line and mode 0755 let the path be run directly as a program; the result of
    // chmod is not checked.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace tw::test
