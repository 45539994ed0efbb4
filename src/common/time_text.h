#pragma once
// Instants as RFC 3339 text in UTC, e.g. "2024-05-01T12:00:00Z" or "2024-05-01T12:00:00.25Z".
#include <chrono>
#include <cstdint>
#include <string>

namespace tw {

// Seconds, then "." and the microseconds without trailing zeros when there is a
// fraction, then "Z". Empty when the year falls outside 0..9999.
std::string rfc3339_utc(int64_t unix_seconds, uint32_t nanos);
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

}  // namespace tw
