#include "mysql/detect.h"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mysql/support/mysql_server.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

class DetectTest : public ::testing::Test {
protected:
    // Writes "client" into the file so that the path exists as a regular file, creating any
    // missing parent folders first.
    fs::path file(const fs::path& relative) {
        fs::path path = root_.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "client";
        return path;
    }
    // Makes a folder, so a test can place a folder where a client file is expected and check that
    // detection skips it.
    fs::path dir(const fs::path& relative) {
        fs::create_directories(root_.path() / relative);
        return root_.path() / relative;
    }
    // A login shell that records its arguments and prints the given lines.
    std::string fake_shell(const std::string& lines) {
        // The first printf writes each argument followed by '|' into shell-args, so the arguments
        // "-lc" and "which -a mysql" are recorded as "-lc|which -a mysql|". The second printf
        // prints the caller's lines, and printf turns each "\n" escape in them into a newline.
        return test::write_script(root_.path() / "shell",
                                  fmt::format("printf '%s|' \"$@\" > '{}/shell-args'\nprintf '{}'",
                                              root_.path().string(), lines))
            .string();
    }
    // Reads the whole recorded argument string, which is empty when the shell never ran and the
    // file does not exist.
    std::string shell_args() {
        std::ifstream in(root_.path() / "shell-args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempDir root_{"tw-detect"};
};

// Suite names start with "mysql" so that `ctest -R mysql` selects them.
using mysql_detect = DetectTest;

// The shell prints a duplicate with leading blanks, a CRLF ending, a message line, a folder, an
// empty line and a symlink. Only from_shell, fixed and the symlink survive, each once. The symlink
// is kept under its own path even though it points at fixed.
TEST_F(mysql_detect, GathersEveryPlaceSortedAndOnce) {
    fs::path from_shell = file("shell-found/mysql");
    fs::path fixed = file("fixed/bin/mysql");
    dir("not-a-file/mysql");
    fs::create_symlink(fixed, root_.path() / "link-to-fixed");

    MysqlSearch search;
    // After printf, the lines are from_shell, "  from_shell\r", fixed, "mysql not found", the
    // not-a-file folder, "" and the link. fixed also appears in search.fixed, yet the expected
    // list holds it once.
    search.shell = fake_shell(fmt::format("{0}\\n  {1}\\r\\n{2}\\nmysql not found\\n{3}\\n\\n{4}\\n", from_shell.string(),
                                          from_shell.string(), fixed.string(),
                                          (root_.path() / "not-a-file/mysql").string(),
                                          (root_.path() / "link-to-fixed").string()));
    // The second fixed path does not exist, so it is absent from the expected list.
    search.fixed = {fixed, root_.path() / "fixed/missing/mysql"};
    // A folder ending in "mysql" gives every entry; any other only entries named "mysql...".
    fs::path dbngin = dir("Shared/DBngin/mysql");
    file("Shared/DBngin/mysql/8.0.33/bin/mysql");
    file("Shared/DBngin/mysql/any name/bin/mysql");
    // This folder has no bin/mysql, so it contributes nothing.
    dir("Shared/DBngin/mysql/empty");
    fs::path opt = dir("homebrew/opt");
    file("homebrew/opt/mysql@8.0/bin/mysql");
    file("homebrew/opt/mysql-client/bin/mysql");
    // Skipped because "postgresql" does not start with "mysql"; the next entry is skipped because
    // its bin/mysql is a folder.
    file("homebrew/opt/postgresql/bin/mysql");
    dir("homebrew/opt/mysql-dir-only/bin/mysql");
    // A scanned folder that does not exist adds nothing and causes no failure.
    search.scanned = {dbngin, opt, root_.path() / "no-such-folder"};
    search.home = root_.path() / "home";
    // Found through home, under Library/Application Support/Herd/bin.
    fs::path herd = file("home/Library/Application Support/Herd/bin/mysql");

    std::vector<std::string> expected = {
        (root_.path() / "Shared/DBngin/mysql/8.0.33/bin/mysql").string(),
        (root_.path() / "Shared/DBngin/mysql/any name/bin/mysql").string(),
        fixed.string(),
        herd.string(),
        (root_.path() / "homebrew/opt/mysql-client/bin/mysql").string(),
        (root_.path() / "homebrew/opt/mysql@8.0/bin/mysql").string(),
        (root_.path() / "link-to-fixed").string(),
        from_shell.string(),
    };
    // The result must already be sorted, so the expected list is sorted the same way before
    // comparing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(detect_mysql_in(search), expected);
    // The shell is run as a login shell with a single command string.
    EXPECT_EQ(shell_args(), "-lc|which -a mysql|");
}

// A shell path that does not exist gives an empty list rather than an error.
TEST_F(mysql_detect, NothingAnywhereIsAnEmptyList) {
    MysqlSearch search;
    search.shell = (root_.path() / "no-shell").string();
    search.fixed = {root_.path() / "nothing"};
    search.scanned = {root_.path()};
    search.home = root_.path();
    EXPECT_TRUE(detect_mysql_in(search).empty());
}

// With SHELL unset, and with a value that is not valid UTF-8, the default is "/bin/zsh". An empty
// SHELL is kept as given.
TEST_F(mysql_detect, ShellFromTheEnvironment) {
    const char* saved = std::getenv("SHELL");
    std::string restore = saved ? saved : "";
    ::unsetenv("SHELL");
    EXPECT_EQ(default_mysql_search().shell, "/bin/zsh");
    ::setenv("SHELL", "", 1);
    EXPECT_EQ(default_mysql_search().shell, "");  // used as it is, and then finds nothing
    ::setenv("SHELL", "bad\xFF", 1);
    EXPECT_EQ(default_mysql_search().shell, "/bin/zsh");

    // The real places: this machine's client is among the fixed paths, and a shell that
    // reports it too does not list it twice.
    ::setenv("SHELL", fake_shell("/usr/bin/mysql\\n").c_str(), 1);
    // Searches the real fixed places with the fake shell. The count of one proves that a path
    // found by both the shell and the fixed list is merged.
    auto found = detect_mysql_blocking();
    EXPECT_EQ(std::count(found.begin(), found.end(), "/usr/bin/mysql"), 1);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    EXPECT_EQ(shell_args(), "-lc|which -a mysql|");
    // When SHELL was not set before the test, it is left set to the fake shell.
    if (saved) ::setenv("SHELL", restore.c_str(), 1);
}

}  // namespace
}  // namespace tw
