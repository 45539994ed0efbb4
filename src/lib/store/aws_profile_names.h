#pragma once
// Profile names defined by the user's local AWS configuration files (section headers only).
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Adds the profile names of one file's text to names.
void collect_aws_profile_names(std::string_view text, std::set<std::string>& names);

// Names from HOME/.aws/config and HOME/.aws/credentials, sorted by bytes, without
// repeats; unreadable or non-UTF-8 files contribute nothing. Never fails.
std::vector<std::string> list_local_aws_profiles_in(const std::filesystem::path& home);

// The command: the same for the user's home folder (none: the empty list).
std::vector<std::string> list_local_aws_profiles();

}  // namespace tw
