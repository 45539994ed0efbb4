#pragma once
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::shell {

// 256 bits from the system's random source, as 64 hex digits.
Result<std::string> make_invoke_key();

// Compares in time independent of where the texts differ.
bool same_key(std::string_view expected, std::string_view given);

}  // namespace tw::shell
