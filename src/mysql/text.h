#pragma once
// Splitting a whole client output into its lines.
#include <string_view>
#include <vector>

namespace tw {

// The pieces between "\n" (a final piece after the last "\n" only when not empty).
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tw
