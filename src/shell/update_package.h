#pragma once
// An update package: a gzip tar holding the new executable.
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::shell {

// The bytes of the regular file named `executable_name` (at any depth), or of the only
// regular file of the archive.
Result<std::string> executable_from_package(std::string_view tar_gz, std::string_view executable_name);

// Writes the new executable next to `target` and moves it over `target` by a rename, so the
// old file stays whole until the new one is complete.
Status replace_executable(const std::string& target, std::string_view bytes);

}  // namespace tw::shell
