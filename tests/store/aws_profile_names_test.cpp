/*
 * Checks how local AWS profile names are collected from the section headers of .aws/config and
 * .aws/credentials under a home folder. Each case writes only the files it has into a fresh
 * temporary home and compares the sorted names. The second test checks that the command form takes
 * that home folder from HOME.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lib/store/aws_profile_names.h"
#include "support/store_test_util.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

using Names = std::vector<std::string>;

struct Case {
    const char* what;
    // nullopt means the file is not written at all, as opposed to written empty.
    std::optional<std::string> config;       // nullopt: no file
    std::optional<std::string> credentials;
    Names expected;
};

TEST(LocalAwsProfiles, NamesComeFromSectionHeadersOfBothFiles) {
    // The "profile " prefix is dropped in config, and the same name from both files appears once;
    // sso-session and named services sections are skipped while a bare "[services]" or "[profile]"
    // is kept; a header followed by a comment, or an unclosed "[", yields nothing; a non-UTF-8
    // file contributes nothing; and an ideographic space after "profile" does not count as the
    // prefix's separator.
    const std::vector<Case> cases = {
        {"neither file", std::nullopt, std::nullopt, {}},
        {"prefix in config, bare in credentials", "[profile dev]\nregion = x\n", "[dev]\naws_access_key_id=A\n", {"dev"}},
        {"blanks inside and around", "   [ profile  dev ]  \r\n\t[default]\r\n", std::nullopt, {"default", "dev"}},
        {"sso-session and services sections", "[sso-session corp]\n[services s3local]\n[services]\n", std::nullopt,
         {"services"}},
        {"prefix without a name", "[profile]\n", std::nullopt, {"profile"}},
        {"header with a comment, keys, comments", "[dev] # main\n# [x]\nkey=[y]\n[\n", std::nullopt, {}},
        {"empty name sorts first", "[b]\n[]\n[ ]\n", std::nullopt, {"", "b"}},
        {"case-sensitive byte order", "[dev]\n[Dev]\n[dev-2]\n", "[DEV]\n", {"DEV", "Dev", "dev", "dev-2"}},
        {"non-UTF-8 credentials skipped", "[profile a]\n", "[b]\n\xff\xfe\n", {"a"}},
        {"unicode white space trimmed", "\u00a0[ profile \u3000x\u2003]\u00a0\n[profile\u3000y]\n", std::nullopt, {"profile\u3000y", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir home("tw-home");
        if (c.config) test::write_file(home.path() / ".aws/config", *c.config);
        if (c.credentials) test::write_file(home.path() / ".aws/credentials", *c.credentials);
        EXPECT_EQ(list_local_aws_profiles_in(home.path()), c.expected);
    }
}

TEST(LocalAwsProfiles, CommandReadsTheHomeFolderFromHome) {
    test::TempDir home("tw-home");
    test::write_file(home.path() / ".aws/config", "[profile from-home]\n");
    const char* old = std::getenv("HOME");
    // HOME is saved and restored before the check, so a failed expectation does not leave it
    // pointing at the removed folder.
    std::string saved = old ? old : "";
    setenv("HOME", home.path().c_str(), 1);
    Names got = list_local_aws_profiles();
    if (old) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
    EXPECT_EQ(got, Names{"from-home"});
}

}  // namespace
}  // namespace tw
