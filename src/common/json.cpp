// The JSON value tree: constructors, look-ups, number views and short descriptions.
#include "common/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tw::json {

Value Value::null() { return Value{}; }

Value Value::from_bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
}

Value Value::from_string(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

Value Value::from_u64(uint64_t n) {
    Value v;
    v.kind = Kind::Number;
    v.text = fmt::format_int(n).str();
    return v;
}

Value Value::from_i64(int64_t n) {
    Value v;
    v.kind = Kind::Number;
    v.text = fmt::format_int(n).str();
    return v;
}

Value Value::from_f64(double d) {
    // NaN and infinities have no JSON number form, so they become null.
    if (!std::isfinite(d)) return null();
    Value v;
    v.kind = Kind::Number;
    v.text = fmt::format("{}", d);
    // Keep a float a float when it is read back.
    if (v.text.find_first_of(".eE") == std::string::npos) v.text += ".0";
    return v;
}

Value Value::array() {
    Value v;
    v.kind = Kind::Array;
    return v;
}

Value Value::object() {
    Value v;
    v.kind = Kind::Object;
    return v;
}

const Value* Value::find(std::string_view key) const {
    // Searches from the end, so with repeated keys the last one added wins.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Value& Value::add(std::string key, Value v) {
    // Appends without checking for an existing key; find decides which duplicate is seen.
    Member& m = members.emplace_back();
    m.key = std::move(key);
    m.value = std::move(v);
    return m.value;
}

Value& Value::push(Value v) { return items.emplace_back(std::move(v)); }

namespace {

bool is_integer_literal(const std::string& text) { return text.find_first_of(".eE") == std::string::npos; }

template <class N>
std::optional<N> parse_whole(const std::string& text) {
    // Any ".", "e" or "E" rules the text out, so "1e3" is not whole here even though its value is.
    if (!is_integer_literal(text)) return std::nullopt;
    N n{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be consumed and must fit N: "-5" fails for uint64_t, and a value beyond
    // the type's range gets an error from from_chars.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// A float as a short decimal without exponent that always shows a decimal point.
std::string float_text(double d) {
    if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
    char buf[400];
    // Fixed notation never uses an exponent; should to_chars fail, fmt's default formatting is
    // used instead.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string s = ec == std::errc{} ? std::string(buf, end) : fmt::format("{}", d);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// A text in double quotes with quote, backslash and control characters escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::optional<uint64_t> Value::as_u64() const {
    if (kind != Kind::Number) return std::nullopt;
    return parse_whole<uint64_t>(text);
}

std::optional<int64_t> Value::as_i64() const {
    if (kind != Kind::Number) return std::nullopt;
    return parse_whole<int64_t>(text);
}

std::optional<double> Value::as_f64() const {
    if (kind != Kind::Number) return std::nullopt;
    // Any number text, whole or not, converts here; "7" gives 7.0.
    return std::strtod(text.c_str(), nullptr);
}

std::string describe(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return fmt::format("boolean `{}`", v.boolean);
        case Kind::String: return "string " + quoted(v.text);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
        case Kind::Number:
            // Tries unsigned first, then signed, then float. "-5" fails as u64 and prints as
            // integer `-5`, while "1e3" fails both and prints as floating point `1000.0` through
            // float_text.
            if (auto u = v.as_u64()) return fmt::format("integer `{}`", *u);
            if (auto i = v.as_i64()) return fmt::format("integer `{}`", *i);
            return fmt::format("floating point `{}`", float_text(*v.as_f64()));
    }
    // Reached only for a kind outside the switch.
    return "value";
}

}  // namespace tw::json
