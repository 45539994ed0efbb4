#pragma once
// Our own small JSON reader and writer. The reader keeps object members in order,
// repeated keys included, with the line and column of each key, because the record
// rules need them (duplicate keys are refused with their position).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::json {

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    // String: the decoded text. Number: the number exactly as written in the source
    // (or as formatted by the number constructors).
    std::string text{};
    std::vector<Value> items{};     // Array
    std::vector<Member> members{};  // Object, in source order, repeated keys kept
    uint32_t line = 0;            // 1-based position of the value's first character (0 when built in code)
    uint32_t column = 0;

    static Value null();
    static Value from_bool(bool b);
    static Value from_string(std::string s);
    static Value from_u64(uint64_t n);
    static Value from_i64(int64_t n);
    static Value from_f64(double d);  // a non-finite number becomes null
    static Value array();
    static Value object();

    bool is_null() const { return kind == Kind::Null; }
    // The last member with this key (a parsed object keeps repeats; the last one wins here).
    const Value* find(std::string_view key) const;
    // Appends a member to an object / an item to an array.
    Value& add(std::string key, Value v);
    Value& push(Value v);

    // Number views: empty when the number is not a whole number in range.
    std::optional<uint64_t> as_u64() const;
    std::optional<int64_t> as_i64() const;
    std::optional<double> as_f64() const;
};

struct Member {
    std::string key{};
    Value value{};
    uint32_t line = 0;  // position of the key
    uint32_t column = 0;
};

// Parses one whole JSON text (white space around it allowed). Errors read
// "{message} at line {L} column {C}".
Result<Value> parse(std::string_view text);

enum class Style : uint8_t { Compact, Indented };
// Compact: no white space between tokens. Indented: two blanks per level, empty
// arrays/objects as [] and {}, no final line break.
std::string write(const Value& v, Style style = Style::Compact);

// Appends the JSON string form of s (quotes included) to out.
void write_string(std::string& out, std::string_view s);

// Short description of a value for type errors, e.g. "integer `5`", "string \"x\"", "null".
std::string describe(const Value& v);

}  // namespace tw::json
