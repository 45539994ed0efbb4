#include <gtest/gtest.h>

#include "common/text.h"

namespace tw {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\v\f x \x0B", "x"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},                         // U+00A0, U+3000
        {"\xE2\x80\x80\xE2\x80\x8A x \xE2\x80\xA8\xE2\x80\xA9", "x"},  // U+2000, U+200A, U+2028, U+2029
        {"\xC2\x85\xE1\x9A\x80 x \xE2\x80\xAF\xE2\x81\x9F", "x"},      // U+0085, U+1680, U+202F, U+205F
        {"\xE2\x80\x8B x \xE2\x80\x8B", "\xE2\x80\x8B x \xE2\x80\x8B"},  // U+200B is not white space
        {"\xEF\xBB\xBF x", "\xEF\xBB\xBF x"},                         // nor is the byte order mark
        {" \xC3\xA9 ", "\xC3\xA9"},
        {" \xFF ", "\xFF"},  // invalid bytes stay
        {" \xA0", "\xA0"},   // a lone continuation byte is not U+00A0
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(Text, Utf8ValidationAndLossyRepair) {
    struct Case {
        std::string_view in;
        bool valid;
        std::string_view lossy;
    };
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true, "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong: two maximal subparts
        {"\xE2\x82", false, "\xEF\xBF\xBD"},                     // truncated sequence: one
        {"\xE2\x82" "a", false, "\xEF\xBF\xBD" "a"},
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", false, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
    }
}

}  // namespace
}  // namespace tw
