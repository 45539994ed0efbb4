#pragma once
// Text helpers for UTF-8: trimming by the Unicode White_Space property, validation and
// lossy repair.
#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// s without leading and trailing Unicode white space (not only ASCII: also U+00A0,
// U+2000..U+200A, U+3000 and the rest of the White_Space set).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
bool is_unicode_space(char32_t c);

// One step of UTF-8 decoding at s[i]: a valid sequence gives its length and code point;
// an invalid one gives the length of its longest valid-looking start (at least 1), which
// is what one U+FFFD replaces.
struct Utf8Step {
    size_t length = 1;
    bool valid = false;
    char32_t code_point = 0;
};
Utf8Step utf8_step(std::string_view s, size_t i);

bool is_valid_utf8(std::string_view s);

// s with every maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace tw
