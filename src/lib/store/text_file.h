#pragma once
// Whole-file reads and writes with the system's error texts.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw {

// The file's bytes; the system's error text on failure ("Is a directory" for a folder).
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// The file as UTF-8 text: as read_file_bytes, and bytes that are not UTF-8 fail.
Result<std::string> read_utf8_file(const std::filesystem::path& path);
// Creates or truncates the file (default permissions) and writes text in one go.
Status write_whole_file(const std::filesystem::path& path, std::string_view text);

// The text of errno value e, as the system words it.
std::string system_error_text(int e);

}  // namespace tw
