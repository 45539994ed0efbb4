#pragma once
// Runs of the `mysql` client: the common start of every client and dump command line and
// the two blocking runners. All of it blocks; call it from the blocking pool.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lib/store/records.h"
#include "mysql/child_process.h"

namespace tw {

// The program with "--defaults-extra-file={option_file}" first, then "--protocol=TCP" unless
// the trimmed host is empty or exactly "localhost". Standard streams are left to the caller.
Command mysql_command(const std::string& program, std::string_view host,
                      const std::filesystem::path& option_file);

// Runs `mysql -N -B -e statement` and answers its standard output (invalid UTF-8 replaced,
// not trimmed). Fails with the trimmed standard error on a non-zero exit, with
// "Failed to run {mysqlPath}: {}" when the client cannot be started.
Result<std::string> run_mysql_query(const MysqlConn& conn, std::string_view statement);

// Sends the SQL text on standard input to `mysql ... -- database`. Fails as run_mysql_query.
Status run_mysql_sql(const MysqlConn& conn, const std::string& database, std::string_view sql);

// "Failed to start {program}: {error}"; for the loading and snapshot paths.
std::string start_error_text(std::string_view program, std::string_view error);

}  // namespace tw
