#pragma once
#include <filesystem>
#include <optional>

namespace tw {

// HOME when set and not empty, else the home folder of the user database's entry for
// the current user; nullopt when neither gives one.
std::optional<std::filesystem::path> user_home_dir();

}  // namespace tw
