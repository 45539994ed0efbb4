/*
 * Gathers the paths of `mysql` client programs from several sources into one set. The sources are
 * the output of a login shell running "which -a mysql", fixed candidate paths, subfolders of
 * scanned folders, and one file under the home folder. Each source adds only paths that name
 * regular files, and any failure to spawn, read or list adds nothing. default_mysql_search
 * supplies the real places, while detect_mysql_in takes any search. The std::set removes
 * duplicates and yields byte order.
 */
#include "mysql/detect.h"

#include <cstdlib>
#include <set>
#include <system_error>

#include "lib/store/home_dir.h"
#include "mysql/child_process.h"
#include "common/text.h"
#include "mysql/text.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

bool names_regular_file(const fs::path& path) {
    std::error_code ec;
    // The error_code overload answers false for a missing or unreadable path instead of throwing.
    return fs::is_regular_file(path, ec);  // follows symbolic links
}

void add_if_file(std::set<std::string>& found, const fs::path& path) {
    if (names_regular_file(path)) found.insert(path.string());
}

void add_from_shell(std::set<std::string>& found, const std::string& shell) {
    // With -l the shell reads the user's login setup first, so which searches the PATH that shell
    // would have.
    Command command(shell, {"-lc", "which -a mysql"});
    // A null stdin keeps the shell from waiting on input.
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto child = Child::spawn(command);
    // A shell that cannot be started, or whose output cannot be collected, adds nothing.
    if (!child) return;
    auto output = child->wait_with_output();
    if (!output) return;
    std::string text = utf8_lossy(output->out);
    for (std::string_view piece : split_lines(text)) {
        std::string line(trim(piece));
        // Lines that are not paths to regular files, such as messages, are dropped.
        if (!line.empty() && names_regular_file(line)) found.insert(line);
    }
}

void add_from_scan(std::set<std::string>& found, const fs::path& folder) {
    // For example, "/Users/Shared/DBngin/mysql" ends with "mysql", so each version folder inside
    // counts, while in "/opt/homebrew/opt" only entries named like "mysql…" are tried.
    bool every_entry = folder.string().ends_with("mysql");
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        // An error while advancing ends the scan but keeps what was already found.
        if (ec) break;
        if (!every_entry && !it->path().filename().string().starts_with("mysql")) continue;
        add_if_file(found, it->path() / "bin/mysql");
    }
}

}  // namespace

MysqlSearch default_mysql_search() {
    MysqlSearch search;
    const char* shell = std::getenv("SHELL");
    // An empty SHELL still passes this test; only an unset or non-UTF-8 one falls back.
    search.shell = shell && is_valid_utf8(shell) ? shell : "/bin/zsh";
    search.fixed = {"/opt/homebrew/bin/mysql", "/usr/local/bin/mysql", "/usr/local/mysql/bin/mysql",
                    "/usr/bin/mysql"};
    search.scanned = {"/Users/Shared/DBngin/mysql", "/opt/homebrew/opt"};
    search.home = user_home_dir();
    return search;
}

std::vector<std::string> detect_mysql_in(const MysqlSearch& search) {
    std::set<std::string> found;  // byte order, each path once
    add_from_shell(found, search.shell);
    for (const auto& path : search.fixed) add_if_file(found, path);
    for (const auto& folder : search.scanned) add_from_scan(found, folder);
    // Without a home folder the Herd location is skipped.
    if (search.home) add_if_file(found, *search.home / "Library/Application Support/Herd/bin/mysql");
    return {found.begin(), found.end()};
}

std::vector<std::string> detect_mysql_blocking() { return detect_mysql_in(default_mysql_search()); }

}  // namespace tw
