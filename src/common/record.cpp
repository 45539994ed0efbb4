// The non-template parts of the record reader: error wording and integer ranges.
#include "common/record.h"

namespace tw::record_detail {

std::string type_error(const json::Value& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

// The wording depends on how many names there are: "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names) {
    std::string expected;
    if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", got);
    if (names.size() == 1) {
        expected = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
        expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        expected = "one of ";
        for (size_t i = 0; i < names.size(); ++i) expected += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    }
    return fmt::format("unknown variant `{}`, expected {}", got, expected);
}

// A number with no u64 view but an i64 view is negative. It is reported as an invalid value, not
// an invalid type; for example, -1 read as u8 gives "invalid value: integer `-1`, expected u8".
// Fractions and non-numbers get a type error.
bool read_unsigned(const json::Value& v, uint64_t max, std::string_view type, uint64_t& out, Ctx& ctx) {
    if (auto u = v.as_u64()) {
        if (*u > max) return ctx.fail(v, fmt::format("invalid value: integer `{}`, expected {}", *u, type));
        out = *u;
        return true;
    }
    if (auto i = v.as_i64()) return ctx.fail(v, fmt::format("invalid value: integer `{}`, expected {}", *i, type));
    return ctx.fail(v, type_error(v, type));
}

// Mirrors read_unsigned. A whole number that fits only in u64, that is one above the i64 maximum,
// is reported as an invalid value.
bool read_signed(const json::Value& v, int64_t min, int64_t max, std::string_view type, int64_t& out, Ctx& ctx) {
    if (auto i = v.as_i64()) {
        if (*i < min || *i > max) return ctx.fail(v, fmt::format("invalid value: integer `{}`, expected {}", *i, type));
        out = *i;
        return true;
    }
    if (auto u = v.as_u64()) return ctx.fail(v, fmt::format("invalid value: integer `{}`, expected {}", *u, type));
    return ctx.fail(v, type_error(v, type));
}

}  // namespace tw::record_detail
