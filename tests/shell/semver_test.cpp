/*
 * Checks semantic-version parsing and ordering: an ascending list in which each neighbouring pair
 * must compare lower in one direction and higher in the other, a build-metadata suffix that leaves
 * the order unchanged, and texts that must be refused.
 */
#include <gtest/gtest.h>

#include "semver.h"

using tw::shell::compare_semver;
using tw::shell::parse_semver;

TEST(SemVer, OrdersAsTheStandardSays) {
    // Each version is lower than the next.
    const char* ordered[] = {"0.1.2",      "0.1.3-alpha", "0.1.3-alpha.1", "0.1.3-alpha.beta", "0.1.3-beta.2",
                             "0.1.3-beta.11", "0.1.3-rc.1", "v0.1.3",        "0.1.10",           "0.2.0",
                             "1.0.0"};
    // Walks neighbouring pairs; writing i + 1 < size avoids computing size minus one.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
        EXPECT_LT(compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(compare_semver(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Build metadata after '+' does not take part in the comparison.
    EXPECT_EQ(compare_semver(*parse_semver("0.1.3+build.5"), *parse_semver("0.1.3")), 0);
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "latest"})
        EXPECT_FALSE(parse_semver(text)) << text;
}
