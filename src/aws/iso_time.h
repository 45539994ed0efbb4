#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::aws {

struct UnixInstant {
    int64_t seconds = 0;
    uint32_t nanos = 0;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; a lower-case t/z and a blank for T are accepted.
std::optional<UnixInstant> parse_iso8601(std::string_view text);

int64_t days_from_civil(int64_t y, unsigned m, unsigned d);

}  // namespace tw::aws
