#pragma once
// Listing the user databases of a server.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lib/store/records.h"

namespace tw {

// The names of "SHOW DATABASES" output, trimmed, without empty lines and without the four
// system databases (compared in ASCII lower case), in the server's order and case.
std::vector<std::string> user_database_names(std::string_view output);

// Runs "SHOW DATABASES" through the client; its error text unchanged on failure.
Result<std::vector<std::string>> list_databases_blocking(const MysqlConn& conn);

}  // namespace tw
