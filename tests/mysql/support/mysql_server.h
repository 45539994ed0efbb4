#pragma once
// The test MariaDB server that scripts/test-env starts, and the per-test scratch folders.
#include <filesystem>
#include <string>
#include <vector>

#include "lib/store/records.h"

namespace tw::test {

// The server's TCP connection as root (127.0.0.1, TW_TEST_MYSQL_PORT, TW_TEST_MYSQL_PASSWORD).
// Fails the current test when the variables are missing.
MysqlConn server_conn();
// The server's socket (TW_TEST_MYSQL_SOCKET); fails the current test when missing.
std::string server_socket();

// A database name no other test process uses: "tw_{tag}_{pid}_{counter}".
std::string unique_database(const std::string& tag);

// Runs SQL as root with the real client, outside the code under test; aborts the test on error.
std::string admin_sql(const std::string& sql);

// The files "tidewell-*.cnf" in a folder.
std::vector<std::filesystem::path> option_files_in(const std::filesystem::path& folder);

// Writes an executable shell script (our own fakes of the client and of the login shell).
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);

}  // namespace tw::test
