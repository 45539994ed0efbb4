#pragma once
// Semantic versions: MAJOR.MINOR.PATCH with an optional pre-release and build part.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::shell {

struct SemVer {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // empty for a release
};

std::optional<SemVer> parse_semver(std::string_view text);  // a leading "v" is allowed
// <0, 0, >0; build metadata does not count.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tw::shell
