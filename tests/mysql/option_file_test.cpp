/*
 * Tests write_client_option_file, which writes a MysqlConn as a "[client]" option file in TMPDIR
 * and returns its path or an error text. It also tests ClientOptionFile, the guard that deletes
 * the file. Every test runs with TMPDIR pointed at a fresh folder by TempTmpdir. The tests check
 * the content and escaping, the file name pattern, mode 0600, that two calls give two files, and
 * that failures return the system's error text and leave no file behind. The guard must remove its
 * file once, even after it has been moved.
 */
#include "mysql/option_file.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "mysql/support/mysql_server.h"
#include "support/test_app_handle.h"
#include "support/temp_tmpdir.h"

namespace tw {
namespace {

// Points TMPDIR at a fresh folder for the test and checks that nothing is left in it.
class OptionFileTest : public ::testing::Test {
protected:
    // Reads in binary mode so CR bytes in the expected content compare exactly.
    static std::string read_file(const std::filesystem::path& path) {
        std::ostringstream out;
        out << std::ifstream(path, std::ios::binary).rdbuf();
        return out.str();
    }

    test::TempTmpdir tmp_{"tw-optfile"};
};

// Suite names start with "mysql" so that `ctest -R mysql` selects them.
using mysql_option_file = OptionFileTest;

// Every value except the port is quoted. The first case writes a\b"c as a\\b\"c, with the
// backslash doubled and the quote escaped once, which holds only when backslashes are escaped
// before quotes. An absent password becomes "". Host and user lose surrounding blanks, including
// the UTF-8 no-break space C2 A0, while the password keeps them. CR and LF are written as \r and
// \n escapes, so text such as "socket=/x" stays inside the value instead of starting an option
// line.
TEST_F(mysql_option_file, ContentTrimsAndEscapesInOrder) {
    struct Case {
        const char* name;
        MysqlConn conn;
        std::string content;
    } cases[] = {
        {"backslash and quote",
         {"mysql", "db.example", 3306, "root", R"(a\b"c)"},
         "[client]\nhost=\"db.example\"\nport=3306\nuser=\"root\"\npassword=\"a\\\\b\\\"c\"\n"},
        {"absent password", {"mysql", "h", 0, "u", std::nullopt}, "[client]\nhost=\"h\"\nport=0\nuser=\"u\"\npassword=\"\"\n"},
        {"blanks: host and user trimmed, password kept",
         {"mysql", " \t127.0.0.1\xC2\xA0", 65535, "  me ", "  pw  "},
         "[client]\nhost=\"127.0.0.1\"\nport=65535\nuser=\"me\"\npassword=\"  pw  \"\n"},
        {"line breaks stay inside the value", {"mysql", "h\nsocket=/x", 1, "u\r\nplugin-dir=/y", "p\n"},
         "[client]\nhost=\"h\\nsocket=/x\"\nport=1\nuser=\"u\\r\\nplugin-dir=/y\"\npassword=\"p\\n\"\n"},
        {"quote in host and user", {"mysql", "a\"b", 1, "x\\y", ""},
         "[client]\nhost=\"a\\\"b\"\nport=1\nuser=\"x\\\\y\"\npassword=\"\"\n"},
    };
    // Matches "tidewell-" followed by a version 4 UUID in lower-case hex and ".cnf".
    const std::regex name(R"(tidewell-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.cnf)");
    for (const auto& c : cases) {
        auto path = write_client_option_file(c.conn);
        ASSERT_TRUE(path) << path.error();
        // The guard is declared in the loop body, so each file is removed before the next case;
        // the check after the loop depends on that.
        ClientOptionFile guard(*path);
        EXPECT_EQ(path->parent_path(), tmp_.path()) << c.name;
        EXPECT_TRUE(std::regex_match(path->filename().string(), name)) << path->filename();
        struct stat st{};
        ASSERT_EQ(::stat(path->c_str(), &st), 0);
        // Only the permission bits are compared.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
        EXPECT_EQ(read_file(*path), c.content) << c.name;
    }
    EXPECT_TRUE(test::option_files_in(tmp_.path()).empty());
}

TEST_F(mysql_option_file, ModeIs0600EvenUnderAPermissiveUmask) {
    // A zero umask would let a wider creation mode through, so a result of 0600 shows that the
    // mode does not depend on the umask.
    mode_t old = ::umask(0);
    auto path = write_client_option_file(MysqlConn{"mysql", "h", 1, "u", "p"});
    ::umask(old);
    ASSERT_TRUE(path);
    ClientOptionFile guard(*path);
    struct stat st{};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(mysql_option_file, EveryRunHasItsOwnFile) {
    auto a = write_client_option_file(MysqlConn{"mysql", "h", 1, "u", "p"});
    auto b = write_client_option_file(MysqlConn{"mysql", "h", 1, "u", "p"});
    ASSERT_TRUE(a && b);
    ClientOptionFile ga(*a), gb(*b);
    // Identical connections must still get distinct paths.
    EXPECT_NE(*a, *b);
}

TEST_F(mysql_option_file, MissingFolderIsTheSystemText) {
    ::setenv("TMPDIR", (tmp_.path() / "missing").c_str(), 1);
    auto path = write_client_option_file(MysqlConn{"mysql", "h", 1, "u", "p"});
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "No such file or directory");
}

TEST_F(mysql_option_file, PartlyWrittenFileIsRemoved) {
    // A file size limit cuts the write short and then refuses it.
    struct rlimit old{}, small{16, 16};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The hard limit is kept, because an unprivileged process cannot raise it again after lowering
    // it.
    small.rlim_max = old.rlim_max;
    // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of ending
    // the process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The content is longer than the 16-byte limit, so the write stops partway through.
    auto path = write_client_option_file(MysqlConn{"mysql", "host", 3306, "user", "password"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "File too large");
    // The partly written file must have been deleted.
    EXPECT_TRUE(test::option_files_in(tmp_.path()).empty());
}

TEST_F(mysql_option_file, GuardRemovesItsFileOnceAcrossMoves) {
    auto path = write_client_option_file(MysqlConn{"mysql", "h", 1, "u", "p"});
    ASSERT_TRUE(path);
    {
        ClientOptionFile first(*path);
        // After the move, the source holds an empty path, so only the second guard deletes the
        // file when the scope ends.
        ClientOptionFile second(std::move(first));
        EXPECT_TRUE(first.path().empty());
        EXPECT_TRUE(std::filesystem::exists(second.path()));
    }
    EXPECT_FALSE(std::filesystem::exists(*path));
    // Guards a path whose file was already deleted when the previous scope ended.
    ClientOptionFile gone(*path);
    gone.release();  // removing a file that is already gone is no error
}

}  // namespace
}  // namespace tw
