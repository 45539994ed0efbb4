#pragma once
// File helpers of the shell's unit tests: a fixture with a fresh folder per test, and
// whole-file reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/test_app_handle.h"

namespace tw::test {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// `dir` is made before SetUp and removed with everything in it after TearDown.
class FolderTest : public testing::Test {
protected:
    explicit FolderTest(std::string_view tag) : tmp_(tag) {}

private:
    TempDir tmp_;

protected:
    const std::filesystem::path dir = tmp_.path();
};

}  // namespace tw::test
