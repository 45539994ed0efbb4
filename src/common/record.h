#pragma once
// Records declare their JSON fields once, in a table; one generic reader and one
// generic writer serve every record:
//
//   template <> struct tw::RecordInfo<CacheMeta> {
//       static constexpr std::string_view name = "CacheMeta";
//       static inline const auto fields = std::make_tuple(
//           tw::field("key", &CacheMeta::key),                   // required
//           tw::field("etag", &CacheMeta::etag, std::string{}),  // default when missing
//           tw::nullable("rate", &Progress::rate));              // optional, written as null when empty
//   };
//
// Reading: keys match exactly, unknown keys are skipped, a default applies only when the
// key is missing, null reads as absent only for std::optional members (which are absent
// when missing and, unless nullable, left out when written). A record may also come as
// an array of its values in field order. The text reader refuses a repeated key; the
// value reader takes the last one.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/json.h"
#include "common/result.h"

namespace tw {

// Specialise with `name` and `fields` (a tuple of tw::field / tw::nullable).
template <class T>
struct RecordInfo {};

// Specialise with `values`: an array of std::pair{enumerator, std::string_view{"text"}}.
template <class E>
struct EnumInfo {};

namespace record_detail {

struct NoDefault {};

template <class S, class M, class D, bool Nullable>
struct Field {
    using Member = M;
    static constexpr bool has_default = !std::is_same_v<D, NoDefault>;
    static constexpr bool nullable = Nullable;
    std::string_view key;
    M S::*member;
    [[no_unique_address]] D def;
};

}  // namespace record_detail

// A member that must be present (std::optional members are absent when missing).
template <class S, class M>
auto field(std::string_view key, M S::*member) {
    return record_detail::Field<S, M, record_detail::NoDefault, false>{key, member, {}};
}

// A member that takes `def` when its key is missing.
template <class S, class M, class D>
auto field(std::string_view key, M S::*member, D&& def) {
    return record_detail::Field<S, M, M, false>{key, member, M(std::forward<D>(def))};
}

// An optional member that is written as null when empty (instead of being left out).
template <class S, class M>
auto nullable(std::string_view key, std::optional<M> S::*member) {
    return record_detail::Field<S, std::optional<M>, record_detail::NoDefault, true>{key, member, {}};
}

namespace record_detail {

template <class T>
concept Record = requires {
    RecordInfo<T>::name;
    RecordInfo<T>::fields;
};

template <class T>
concept Enum = std::is_enum_v<T> && requires { EnumInfo<T>::values; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

// Where a read failed and why; `text` is set when reading a file's text.
struct Ctx {
    bool text = false;
    std::string error;
    uint32_t line = 0;
    uint32_t column = 0;

    bool fail_at(uint32_t l, uint32_t c, std::string message) {
        error = std::move(message);
        line = l;
        column = c;
        return false;
    }
    bool fail(const json::Value& at, std::string message) { return fail_at(at.line, at.column, std::move(message)); }
};

// "invalid type: {what v is}, expected {expected}"
std::string type_error(const json::Value& v, std::string_view expected);
// "unknown variant `{got}`, expected `a` or `b`"
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names);
bool read_unsigned(const json::Value& v, uint64_t max, std::string_view type, uint64_t& out, Ctx& ctx);
bool read_signed(const json::Value& v, int64_t min, int64_t max, std::string_view type, int64_t& out, Ctx& ctx);

template <class T>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1: return s ? "i8" : "u8";
        case 2: return s ? "i16" : "u16";
        case 4: return s ? "i32" : "u32";
        default: return s ? "i64" : "u64";
    }
}

template <class Tuple>
constexpr size_t field_count = std::tuple_size_v<std::decay_t<Tuple>>;

// Calls f(field) for field number i; returns what f returns.
template <class Tuple, class F>
bool with_field(const Tuple& fields, size_t i, F&& f) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        bool ok = true;
        (void)((I == i ? (ok = f(std::get<I>(fields)), true) : false) || ...);
        return ok;
    }(std::make_index_sequence<field_count<Tuple>>{});
}

template <class Tuple>
size_t key_index(const Tuple& fields, std::string_view key) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        size_t found = field_count<Tuple>;
        (void)((std::get<I>(fields).key == key ? (found = I, true) : false) || ...);
        return found;
    }(std::make_index_sequence<field_count<Tuple>>{});
}

// Gives a missing member its default; false when it has none.
template <class S, class F>
bool fill_missing(const F& f, S& out) {
    if constexpr (F::has_default) {
        out.*(f.member) = f.def;
        return true;
    } else if constexpr (IsOptional<typename F::Member>::value) {
        (out.*(f.member)).reset();
        return true;
    } else {
        return false;
    }
}

template <class T>
bool read_any(const json::Value& v, T& out, Ctx& ctx);

template <class T>
bool read_record_object(const json::Value& v, T& out, Ctx& ctx) {
    const auto& fields = RecordInfo<T>::fields;
    constexpr size_t n = field_count<decltype(RecordInfo<T>::fields)>;
    const auto& members = v.members;
    std::array<bool, n> seen{};
    std::array<size_t, n> last{};
    if (!ctx.text) {
        // An already parsed value keeps only the last of repeated keys.
        for (size_t m = 0; m < members.size(); ++m)
            if (size_t i = key_index(fields, members[m].key); i < n) last[i] = m;
    }
    for (size_t m = 0; m < members.size(); ++m) {
        const json::Member& member = members[m];
        size_t i = key_index(fields, member.key);
        if (i >= n) continue;
        if (ctx.text) {
            if (seen[i]) return ctx.fail_at(member.line, member.column, fmt::format("duplicate field `{}`", member.key));
        } else if (last[i] != m) {
            continue;
        }
        seen[i] = true;
        if (!with_field(fields, i, [&](const auto& f) { return read_any(member.value, out.*(f.member), ctx); })) return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (seen[i]) continue;
        bool filled = with_field(fields, i, [&](const auto& f) {
            return fill_missing(f, out) || ctx.fail(v, fmt::format("missing field `{}`", f.key));
        });
        if (!filled) return false;
    }
    return true;
}

template <class T>
bool read_record_array(const json::Value& v, T& out, Ctx& ctx) {
    const auto& fields = RecordInfo<T>::fields;
    constexpr size_t n = field_count<decltype(RecordInfo<T>::fields)>;
    for (size_t i = 0; i < n; ++i) {
        bool ok = with_field(fields, i, [&](const auto& f) {
            if (i < v.items.size()) return read_any(v.items[i], out.*(f.member), ctx);
            return fill_missing(f, out) ||
                   ctx.fail(v, fmt::format("invalid length {}, expected struct {} with {} elements", i, RecordInfo<T>::name, n));
        });
        if (!ok) return false;
    }
    if (v.items.size() > n)
        return ctx.fail(v, fmt::format("invalid length {}, expected fewer elements in array", v.items.size()));
    return true;
}

template <class E>
bool read_enum(const json::Value& v, E& out, Ctx& ctx) {
    constexpr auto& values = EnumInfo<E>::values;
    auto pick = [&](const json::Value& at, std::string_view text) {
        for (const auto& [e, name] : values) {
            if (name == text) {
                out = e;
                return true;
            }
        }
        std::array<std::string_view, EnumInfo<E>::values.size()> names{};
        for (size_t i = 0; i < values.size(); ++i) names[i] = values[i].second;
        return ctx.fail(at, unknown_variant(text, names));
    };
    if (v.kind == json::Kind::String) return pick(v, v.text);
    if (v.kind == json::Kind::Object) {
        if (v.members.size() != 1) return ctx.fail(v, "invalid value: map, expected map with a single key");
        const json::Member& m = v.members.front();
        if (!pick(v, m.key)) return ctx.fail_at(m.line, m.column, std::move(ctx.error));
        if (!m.value.is_null()) return ctx.fail(m.value, type_error(m.value, "unit"));
        return true;
    }
    return ctx.fail(v, type_error(v, "string or map"));
}

template <class T>
bool read_any(const json::Value& v, T& out, Ctx& ctx) {
    using json::Kind;
    if constexpr (std::is_same_v<T, std::string>) {
        if (v.kind != Kind::String) return ctx.fail(v, type_error(v, "a string"));
        out = v.text;
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.kind != Kind::Bool) return ctx.fail(v, type_error(v, "a boolean"));
        out = v.boolean;
        return true;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        uint64_t n = 0;
        if (!read_unsigned(v, std::numeric_limits<T>::max(), integer_name<T>(), n, ctx)) return false;
        out = static_cast<T>(n);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        int64_t n = 0;
        if (!read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>(), n, ctx)) return false;
        out = static_cast<T>(n);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (v.kind != Kind::Number) return ctx.fail(v, type_error(v, sizeof(T) == 4 ? "f32" : "f64"));
        out = static_cast<T>(*v.as_f64());
        return true;
    } else if constexpr (std::is_same_v<T, json::Value>) {
        out = v;
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        return read_any(v, out.emplace(), ctx);
    } else if constexpr (IsVector<T>::value) {
        if (v.kind != Kind::Array) return ctx.fail(v, type_error(v, "a sequence"));
        out.clear();
        out.reserve(v.items.size());
        for (const json::Value& item : v.items)
            if (!read_any(item, out.emplace_back(), ctx)) return false;
        return true;
    } else if constexpr (IsStringMap<T>::value) {
        if (v.kind != Kind::Object) return ctx.fail(v, type_error(v, "a map"));
        out.clear();
        for (const json::Member& m : v.members)
            if (!read_any(m.value, out[m.key], ctx)) return false;
        return true;
    } else if constexpr (Enum<T>) {
        return read_enum(v, out, ctx);
    } else if constexpr (Record<T>) {
        if (v.kind == Kind::Object) return read_record_object(v, out, ctx);
        if (v.kind == Kind::Array) return read_record_array(v, out, ctx);
        return ctx.fail(v, type_error(v, fmt::format("struct {}", RecordInfo<T>::name)));
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

template <class T>
json::Value to_value(const T& x) {
    if constexpr (std::is_same_v<T, std::string>) {
        return json::Value::from_string(x);
    } else if constexpr (std::is_same_v<T, bool>) {
        return json::Value::from_bool(x);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        return json::Value::from_u64(x);
    } else if constexpr (std::is_integral_v<T>) {
        return json::Value::from_i64(x);
    } else if constexpr (std::is_floating_point_v<T>) {
        return json::Value::from_f64(static_cast<double>(x));
    } else if constexpr (std::is_same_v<T, json::Value>) {
        return x;
    } else if constexpr (IsOptional<T>::value) {
        return x ? to_value(*x) : json::Value::null();
    } else if constexpr (IsVector<T>::value) {
        json::Value a = json::Value::array();
        a.items.reserve(x.size());
        for (const auto& item : x) a.items.push_back(to_value(item));
        return a;
    } else if constexpr (IsStringMap<T>::value) {
        json::Value o = json::Value::object();
        o.members.reserve(x.size());
        for (const auto& [k, item] : x) o.add(k, to_value(item));
        return o;
    } else if constexpr (Enum<T>) {
        for (const auto& [e, name] : EnumInfo<T>::values)
            if (e == x) return json::Value::from_string(std::string(name));
        return json::Value::null();
    } else if constexpr (Record<T>) {
        json::Value o = json::Value::object();
        const auto& fields = RecordInfo<T>::fields;
        o.members.reserve(field_count<decltype(RecordInfo<T>::fields)>);
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& fd) {
                    using F = std::decay_t<decltype(fd)>;
                    const auto& member = x.*(fd.member);
                    if constexpr (IsOptional<typename F::Member>::value && !F::nullable) {
                        if (!member) return;
                    }
                    o.add(std::string(fd.key), to_value(member));
                };
                (one(f), ...);
            },
            fields);
        return o;
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

}  // namespace record_detail

// Reads a value from an already parsed JSON value; errors carry no position.
template <class T>
Result<T> read_json_value(const json::Value& v) {
    T out{};
    record_detail::Ctx ctx;
    if (!record_detail::read_any(v, out, ctx)) return fail(std::move(ctx.error));
    return out;
}

// Reads a value from a whole JSON text; errors end with " at line L column C".
template <class T>
Result<T> read_json_text(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return fail(std::move(parsed).error());
    T out{};
    record_detail::Ctx ctx;
    ctx.text = true;
    if (!record_detail::read_any(*parsed, out, ctx))
        return fail(fmt::format("{} at line {} column {}", ctx.error, ctx.line, ctx.column));
    return out;
}

template <class T>
json::Value to_json_value(const T& x) {
    return record_detail::to_value(x);
}

template <class T>
std::string write_json(const T& x, json::Style style = json::Style::Compact) {
    return json::write(record_detail::to_value(x), style);
}

}  // namespace tw
