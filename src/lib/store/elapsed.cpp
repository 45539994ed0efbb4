/*
 * Formats a duration as minutes and zero-padded seconds, from a count or from two steady-clock
 * points.
 */
#include "lib/store/elapsed.h"

#include <fmt/format.h>

namespace tw {

std::string elapsed_text(uint64_t seconds) { return fmt::format("{}m {:02}s", seconds / 60, seconds % 60); }

std::string elapsed_text(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    if (end < start) return elapsed_text(uint64_t{0});
    // duration_cast truncates, so 1.9 s gives "0m 01s".
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(end - start).count();
    return elapsed_text(static_cast<uint64_t>(secs));
}

}  // namespace tw
