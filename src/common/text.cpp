// Unicode white space and UTF-8 decoding.
#include "common/text.h"

namespace tw {

// Tab through carriage return, space, NEL, no-break space and the other White_Space code points;
// the range U+2000..U+200A is tested in default so it needs no case labels.
bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Requires i < s.size(), since the first byte is read unchecked. The lead byte fixes the length
// and narrows the second byte's range, which rejects overlong forms, surrogates and values past
// U+10FFFF; for example E0 80 fails at the second byte and gives length 1.
Utf8Step utf8_step(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = byte(0);
    if (c < 0x80) return {1, true, c};
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {1, false, 0};
    }
    for (size_t k = 1; k < need; ++k) {
        // A sequence cut off by the end of s counts as invalid over the k bytes present, so a
        // trailing E2 82 becomes one replacement.
        if (i + k >= s.size()) return {k, false, 0};
        unsigned char b = byte(k);
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return {k, false, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {need, true, cp};
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        Utf8Step st = utf8_step(s, i);
        if (!st.valid) return false;
        i += st.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        Utf8Step st = utf8_step(s, i);
        if (st.valid)
            out.append(s.substr(i, st.length));
        else
            out += "\xEF\xBF\xBD";
        // An invalid step advances by its length, so E2 82 41 gives one U+FFFD and then A.
        i += st.length;
    }
    return out;
}

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        Utf8Step st = utf8_step(s, i);
        if (!st.valid || !is_unicode_space(st.code_point)) break;
        i += st.length;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        // Step back to the start of the last sequence (at most 4 bytes).
        size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        Utf8Step st = utf8_step(s, start);
        // A sequence that does not end exactly at end means a stray continuation byte, and
        // trimming stops there.
        if (!st.valid || start + st.length != end || !is_unicode_space(st.code_point)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

}  // namespace tw
