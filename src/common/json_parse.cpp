// The JSON reader: one pass over the text, building the value tree with positions.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "common/json.h"
#include "common/text.h"

namespace tw::json {
namespace {

// Nesting limit. parse_array and parse_object refuse to open a container once depth has reached
// 128, so there are at most 128 levels of brackets (depths 0 to 127). This also bounds the
// recursion through parse_value.
constexpr int kMaxDepth = 128;

// Recursive descent over a raw character range. p_ is the cursor, and line_ and line_start_ track
// the position so each value and key can record where it starts. A failure stores its message in
// error_ and returns false all the way up.
class Parser {
public:
    // Only pointers into text are kept, so the text must stay alive until run returns.
    explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()), line_start_(text.data()) {}

    Result<Value> run() {
        Value root;
        skip_ws();
        // parse_value leaves its message in error_ when it returns false, so that message is moved
        // into the failed Result.
        if (!parse_value(root, 0)) return fail(std::move(error_));
        skip_ws();
        // After the root and its trailing white space, anything left is refused; for example, "1
        // 2" fails at column 3.
        if (p_ != end_) {
            error_at(p_, "trailing characters");
            return fail(std::move(error_));
        }
        return root;
    }

private:
    const char* p_;
    const char* end_;
    const char* line_start_;
    uint32_t line_ = 1;
    std::string error_;

    // Columns are 1-based and counted in bytes from the start of the line, so a multi-byte UTF-8
    // character takes several columns.
    uint32_t column_of(const char* at) const { return static_cast<uint32_t>(at - line_start_) + 1; }

    // The position of a failure is the character that caused it; at the end of the
    // text it is the last character read.
    bool error_at(const char* at, std::string_view message) {
        // At the end of the text the column is end_ - line_start_, which is the column of the last
        // character on the line. For "[1," this gives column 3, the comma.
        uint32_t column = at >= end_ ? static_cast<uint32_t>(end_ - line_start_) : column_of(at);
        error_ = fmt::format("{} at line {} column {}", message, line_, column);
        return false;
    }
    bool eof_error(std::string_view message) { return error_at(end_, message); }

    // Only the four JSON white-space characters are skipped. Each '\n' bumps line_ and moves
    // line_start_ past it, so "\r\n" counts as one line break.
    void skip_ws() {
        while (p_ != end_) {
            char c = *p_;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++p_;
            } else if (c == '\n') {
                ++p_;
                ++line_;
                line_start_ = p_;
            } else {
                break;
            }
        }
    }

    // Runs before dispatching, so a value's position is its first character, such as the opening
    // bracket or quote.
    void mark(Value& v) const {
        v.line = line_;
        v.column = column_of(p_);
    }

    // The first character chooses the form. depth is passed on only to containers, because only
    // they can nest.
    bool parse_value(Value& v, int depth) {
        if (p_ == end_) return eof_error("EOF while parsing a value");
        mark(v);
        switch (*p_) {
            case '{': return parse_object(v, depth);
            case '[': return parse_array(v, depth);
            case '"':
                v.kind = Kind::String;
                ++p_;
                return parse_string(v.text);
            case 't': return parse_word(v, "true", Kind::Bool, true);
            case 'f': return parse_word(v, "false", Kind::Bool, false);
            case 'n': return parse_word(v, "null", Kind::Null, false);
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(v);
                return error_at(p_, "expected value");
        }
    }

    // Compares one character at a time, so "tru e" fails at the blank. Text right after the word,
    // as in "trueX", is left for the caller, which reports it as trailing characters or as a
    // missing separator.
    bool parse_word(Value& v, std::string_view word, Kind kind, bool b) {
        for (char c : word) {
            if (p_ == end_) return eof_error("EOF while parsing a value");
            if (*p_ != c) return error_at(p_, "expected ident");
            ++p_;
        }
        v.kind = kind;
        v.boolean = b;
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Follows the JSON number grammar. An optional '-' comes first ('+' never reaches here),
    // leading zeros are refused ("01" fails at the '1'), and at least one digit must follow '.',
    // 'e' and any exponent sign.
    bool parse_number(Value& v) {
        const char* start = p_;
        bool integral = true;
        if (*p_ == '-') ++p_;
        if (p_ == end_) return eof_error("EOF while parsing a value");
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && is_digit(*p_)) return error_at(p_, "invalid number");
        } else if (is_digit(*p_)) {
            while (p_ != end_ && is_digit(*p_)) ++p_;
        } else {
            return error_at(p_, "invalid number");
        }
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_) return eof_error("EOF while parsing a value");
            if (!is_digit(*p_)) return error_at(p_, "invalid number");
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_) return eof_error("EOF while parsing a value");
            if (!is_digit(*p_)) return error_at(p_, "invalid number");
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        // Integers up to 19 digits always fit; anything else must stay finite as a double.
        if (!integral || p_ - start > 19) {
            // strtod needs a NUL-terminated string, hence the copy. The length counted includes a
            // leading '-'.
            std::string copy(start, p_);
            double d = std::strtod(copy.c_str(), nullptr);
            // Only overflow to infinity is refused, and the error points at the number's first
            // character. A tiny value such as "1e-400" is accepted.
            if (std::isinf(d)) return error_at(start, "number out of range");
        }
        v.kind = Kind::Number;
        // The source text is kept as written, so "1.50" stays "1.50" and long integers keep every
        // digit. Conversion happens later, in the as_* views.
        v.text.assign(start, p_);
        return true;
    }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits after "\u".
    bool read_hex4(uint32_t& out) {
        // Hex digits are accumulated most significant first; for example, "00e9" gives 0xE9.
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) return eof_error("EOF while parsing a string");
            int h = hex_value(*p_);
            if (h < 0) return error_at(p_, "invalid escape");
            out = out * 16 + static_cast<uint32_t>(h);
            ++p_;
        }
        return true;
    }

    // Encodes one code point as 1 to 4 bytes, chosen by range. For example, 0xE9 becomes 0xC3
    // 0xA9.
    static void append_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool parse_escape(std::string& out) {
        // Saved before advancing, so an unknown escape is reported at the character after the
        // backslash.
        const char* at = p_;
        if (p_ == end_) return eof_error("EOF while parsing a string");
        char c = *p_++;
        switch (c) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return error_at(at, "invalid escape");
        }
        uint32_t cp;
        if (!read_hex4(cp)) return false;
        // A low surrogate cannot appear on its own. The error points at its last hex digit.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error_at(p_ - 1, "lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return error_at(p_, "unexpected end of hex escape");
            p_ += 2;
            uint32_t low;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return error_at(p_ - 1, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        return true;
    }

    // Checks one multi-byte UTF-8 sequence starting at p_ and steps over it.
    bool skip_utf8_sequence() {
        // Bytes at or above 0x80 are checked as a UTF-8 sequence using utf8_step and stepped over
        // whole. An invalid sequence fails at its first byte.
        Utf8Step st = utf8_step(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
        if (!st.valid) return error_at(p_, "invalid unicode code point");
        p_ += st.length;
        return true;
    }

    // After the opening quote; leaves p_ after the closing quote.
    bool parse_string(std::string& out) {
        // Plain bytes are copied in runs with one append each. The loop stops at a quote, a
        // backslash or a raw control byte. Because raw '\n' is refused, a string never spans lines
        // and line_ needs no update here.
        for (;;) {
            const char* run = p_;
            while (p_ != end_) {
                unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c >= 0x80) {
                    if (!skip_utf8_sequence()) return false;
                } else {
                    ++p_;
                }
            }
            // The run is appended before the stop character is handled, so decoded escapes land
            // after the text that precedes them.
            out.append(run, p_);
            if (p_ == end_) return eof_error("EOF while parsing a string");
            char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!parse_escape(out)) return false;
                continue;
            }
            return error_at(p_, "control character (\\u0000-\\u001F) found while parsing a string");
        }
    }

    bool parse_array(Value& v, int depth) {
        // The depth check comes before '[' is consumed, so the error points at the bracket itself.
        if (depth >= kMaxDepth) return error_at(p_, "recursion limit exceeded");
        v.kind = Kind::Array;
        ++p_;
        skip_ws();
        if (p_ == end_) return eof_error("EOF while parsing a list");
        // An empty array is handled before the loop, so "[]" yields no items.
        if (*p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!parse_value(v.items.emplace_back(), depth + 1)) return false;
            skip_ws();
            if (p_ == end_) return eof_error("EOF while parsing a list");
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return error_at(p_, "expected `,` or `]`");
            ++p_;
            skip_ws();
            if (p_ == end_) return eof_error("EOF while parsing a value");
            // "[1,]" is refused at the ']' rather than read as a missing value.
            if (*p_ == ']') return error_at(p_, "trailing comma");
        }
    }

    bool parse_object(Value& v, int depth) {
        // Same depth rule as arrays, checked at the '{'.
        if (depth >= kMaxDepth) return error_at(p_, "recursion limit exceeded");
        v.kind = Kind::Object;
        ++p_;
        skip_ws();
        if (p_ == end_) return eof_error("EOF while parsing an object");
        if (*p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            // After '{' or ',', the next token must be a quoted key, so "{a:1}" fails at the 'a'.
            if (*p_ != '"') return error_at(p_, "key must be a string");
            // Every key gets its own Member, even if it repeats, and keeps the position of its
            // opening quote. The record reader uses this to report duplicate keys.
            Member& m = v.members.emplace_back();
            m.line = line_;
            m.column = column_of(p_);
            ++p_;
            if (!parse_string(m.key)) return false;
            skip_ws();
            if (p_ == end_) return eof_error("EOF while parsing an object");
            if (*p_ != ':') return error_at(p_, "expected `:`");
            ++p_;
            skip_ws();
            if (!parse_value(m.value, depth + 1)) return false;
            skip_ws();
            if (p_ == end_) return eof_error("EOF while parsing an object");
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return error_at(p_, "expected `,` or `}`");
            ++p_;
            skip_ws();
            if (p_ == end_) return eof_error("EOF while parsing a value");
            // "{"a":1,}" is refused at the '}'.
            if (*p_ == '}') return error_at(p_, "trailing comma");
        }
    }
};

}  // namespace

// Each call uses a fresh Parser, so calls share no state.
Result<Value> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace tw::json
