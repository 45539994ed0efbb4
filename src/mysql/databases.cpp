/*
 * Turns the output of "SHOW DATABASES", run through the mysql client, into the list of user
 * database names.
 */
#include "mysql/databases.h"

#include <algorithm>
#include <array>

#include "mysql/client.h"
#include "common/text.h"
#include "mysql/text.h"

namespace tw {

namespace {

bool is_system_database(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kSystem = {"information_schema", "performance_schema",
                                                                "mysql", "sys"};
    std::string lower(name);
    // Only ASCII letters are lowered, so "MySQL" matches "mysql" while all other bytes stay as
    // they are.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return std::ranges::find(kSystem, lower) != kSystem.end();
}

}  // namespace

std::vector<std::string> user_database_names(std::string_view output) {
    std::vector<std::string> names;
    // E.g. "mysql\nShop \n\n" gives just "Shop": the system name is dropped, the spaces trimmed
    // and the empty line skipped.
    for (std::string_view line : split_lines(output)) {
        std::string name(trim(line));
        if (!name.empty() && !is_system_database(name)) names.push_back(std::move(name));
    }
    return names;
}

Result<std::vector<std::string>> list_databases_blocking(const MysqlConn& conn) {
    return user_database_names(TRY(run_mysql_query(conn, "SHOW DATABASES")));
}

}  // namespace tw
