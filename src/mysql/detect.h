#pragma once
// Finding the `mysql` client programs installed on this machine.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// Where detection looks; the defaults are the real places, tests point it elsewhere.
struct MysqlSearch {
    std::string shell;                         // run with "-lc" "which -a mysql"
    std::vector<std::filesystem::path> fixed;  // each taken when it is a regular file
    // Each entry of these folders gives "{entry}/bin/mysql"; a folder whose path ends with
    // "mysql" takes every entry, any other only entries whose name begins with "mysql".
    std::vector<std::filesystem::path> scanned;
    std::optional<std::filesystem::path> home;  // "Library/Application Support/Herd/bin/mysql"
};

// $SHELL (when set and UTF-8, even empty) else "/bin/zsh", the usual install paths, and $HOME
// (else the password database's home).
MysqlSearch default_mysql_search();

// The client paths found, sorted by bytes, each once. Never fails: a place that cannot be
// read adds nothing.
std::vector<std::string> detect_mysql_in(const MysqlSearch& search);
std::vector<std::string> detect_mysql_blocking();

}  // namespace tw
