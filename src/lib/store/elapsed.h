#pragma once
// How long a job took, as the user reads it: "{minutes}m {seconds:02}s".
#include <chrono>
#include <cstdint>
#include <string>

namespace tw {

// 0 -> "0m 00s", 61 -> "1m 01s", 3725 -> "62m 05s" (minutes are never folded into hours).
std::string elapsed_text(uint64_t seconds);

// Whole seconds from start to end on the monotonic clock; 0 when end lies before start.
std::string elapsed_text(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end);

}  // namespace tw
