/*
 * Tests taking an executable out of a gzip-compressed tar package by its file name, and replacing
 * a file on disk with new contents. Packages are made by the system tar from files the tests write
 * under src, and are read back whole as bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_files.h"
#include "update_package.h"

namespace fs = std::filesystem;
using tw::shell::executable_from_package;
using tw::shell::replace_executable;
using tw::test::slurp;

namespace {

class UpdatePackageTest : public tw::test::FolderTest {
protected:
    UpdatePackageTest() : FolderTest("tw-package") {}
    // bin is created before each test, so an executable placed in it sits one level below the
    // package's top.
    void SetUp() override { fs::create_directories(dir / "src/bin"); }
    std::string pack(const std::string& members) {
        auto cmd = "cd " + (dir / "src").string() + " && tar czf ../p.tar.gz " + members;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return slurp(dir / "p.tar.gz");
    }
};

TEST_F(UpdatePackageTest, FindsTheExecutableByNameAtAnyDepth) {
    std::string body(300000, '\x7f');
    std::ofstream(dir / "src/bin/tidewell", std::ios::binary) << body;
    std::ofstream(dir / "src/README") << "notes";
    // The package holds README and bin/tidewell, so the executable is found below the top level.
    auto found = executable_from_package(pack("README bin"), "tidewell");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, body);
}

TEST_F(UpdatePackageTest, RefusesPackagesWithoutIt) {
    std::ofstream(dir / "src/a") << "a";
    std::ofstream(dir / "src/b") << "b";
    EXPECT_FALSE(executable_from_package(pack("a b"), "tidewell"));
    std::string truncated = pack("a b");
    // A package cut in half must be refused, not answered from the part that remains.
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(executable_from_package(truncated, "tidewell"));
    EXPECT_FALSE(executable_from_package("not gzip", "tidewell"));
}

TEST_F(UpdatePackageTest, ReplacesTheFileWholeAndExecutable) {
    auto target = dir / "tidewell";
    std::ofstream(target) << "old";
    ASSERT_TRUE(replace_executable(target.string(), "new program"));
    EXPECT_EQ(slurp(target), "new program");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The new file carries mode 0755 whatever mode the old one had.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // src, tidewell
}

}  // namespace
