/*
 * Exercises the JSON layer end to end. parse turns text into a Value tree that keeps object
 * members in source order, each with a 1-based line and column. write and write_string turn a tree
 * back into compact or indented text, and as_u64, as_i64 and describe give typed views and the
 * wording used in error messages. Several tests feed writer output back to parse, so writer and
 * parser must agree on escapes, and parse failures are compared as exact error strings that end in
 * a position.
 */
#include <gtest/gtest.h>

#include "common/json.h"

namespace tw::json {
namespace {

TEST(JsonParse, KeepsMembersInOrderWithRepeatsAndPositions) {
    auto v = parse("{\n  \"b\": 1,\n  \"a\": [true, null],\n  \"b\": \"x\"\n}");
    ASSERT_TRUE(v) << v.error();
    // Repeated keys are kept as separate members rather than merged, so three written members give
    // a size of 3.
    ASSERT_EQ(v->members.size(), 3u);
    EXPECT_EQ(v->members[0].key, "b");
    EXPECT_EQ(v->members[1].key, "a");
    EXPECT_EQ(v->members[2].key, "b");
    EXPECT_EQ(v->members[2].line, 4u);
    EXPECT_EQ(v->members[2].column, 3u);
    EXPECT_EQ(v->members[2].value.line, 4u);
    EXPECT_EQ(v->members[2].value.column, 8u);
    const Value& arr = v->members[1].value;
    ASSERT_EQ(arr.items.size(), 2u);
    // In the line with the array, the n of null is the 15th character, so array items carry their
    // own positions too.
    EXPECT_EQ(arr.items[1].column, 15u);
    EXPECT_EQ(v->find("b")->text, "x");  // the last repeat wins a look-up
    EXPECT_EQ(v->find("zz"), nullptr);
}

TEST(JsonParse, DecodesStringsAndNumbers) {
    struct Case {
        std::string_view json;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", Kind::String, "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", Kind::String, "\b\f\n\r\t"},
        {R"("\u00e9\u4E2D")", Kind::String, "\xC3\xA9\xE4\xB8\xAD"},
        {R"("\ud83d\ude00")", Kind::String, "\xF0\x9F\x98\x80"},  // surrogate pair
        {"\"\xF0\x9F\x98\x80 raw\"", Kind::String, "\xF0\x9F\x98\x80 raw"},
        {R"("\u0000")", Kind::String, std::string(1, '\0')},
        {"  -12.5e+3 ", Kind::Number, "-12.5e+3"},
        {"0", Kind::Number, "0"},
        {"18446744073709551616", Kind::Number, "18446744073709551616"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.json);
        ASSERT_TRUE(v) << c.json << ": " << v.error();
        EXPECT_EQ(v->kind, c.kind) << c.json;
        EXPECT_EQ(v->text, c.text) << c.json;
    }
}

TEST(JsonParse, ReportsErrorsWithPosition) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"{\"a\": 1} x", "trailing characters at line 1 column 10"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"[1,\n  tru]", "expected ident at line 2 column 6"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
        {"01", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 1"},
        {"@", "expected value at line 1 column 1"},
        {std::string_view("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["),
         "recursion limit exceeded at line 1 column 129"},
    };
    for (const auto& [json, error] : cases) {
        auto v = parse(json);
        ASSERT_FALSE(v) << json;
        EXPECT_EQ(v.error(), error) << json;
    }
}

TEST(JsonWrite, CompactAndIndentedLayout) {
    auto v = parse(R"({"a":[1,{"b":null,"c":[]},{}],"d":{"e":true},"f":"x"})");
    ASSERT_TRUE(v) << v.error();
    // Compact output equals this input byte for byte, so member order and number text survive a
    // round trip unchanged.
    EXPECT_EQ(write(*v), R"({"a":[1,{"b":null,"c":[]},{}],"d":{"e":true},"f":"x"})");
    // Indented style puts each member or item on its own line, two spaces deeper than its parent,
    // and writes a colon and a space after each key. An empty array or object stays as [] or {} on
    // one line.
    EXPECT_EQ(write(*v, Style::Indented),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": null,\n"
              "      \"c\": []\n"
              "    },\n"
              "    {}\n"
              "  ],\n"
              "  \"d\": {\n"
              "    \"e\": true\n"
              "  },\n"
              "  \"f\": \"x\"\n"
              "}");
    EXPECT_EQ(write(Value::array(), Style::Indented), "[]");
}

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControls) {
    std::string s = "q\" b\\ \n\t\r\b\f \x01\x1f\x7f / \xC3\xA9 \xF0\x9F\x98\x80";
    std::string out;
    write_string(out, s);
    EXPECT_EQ(out, "\"q\\\" b\\\\ \\n\\t\\r\\b\\f \\u0001\\u001f\x7f / \xC3\xA9 \xF0\x9F\x98\x80\"");
    auto back = parse(out);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->text, s);
}

TEST(JsonValue, NumberViewsAndDescriptions) {
    struct Case {
        Value v;
        std::optional<uint64_t> u;
        std::optional<int64_t> i;
        std::string description;
    };
    // as_u64 answers only for non-negative integers up to UINT64_MAX, and as_i64 only for integers
    // that fit int64_t. One past UINT64_MAX, a fraction or an exponent makes a floating point
    // value, which never has integer views and is described with a decimal point even when whole:
    // 1e3 becomes 1000.0.
    const Case cases[] = {
        {*parse("5"), 5, 5, "integer `5`"},
        {*parse("-1"), std::nullopt, -1, "integer `-1`"},
        {*parse("18446744073709551615"), UINT64_MAX, std::nullopt, "integer `18446744073709551615`"},
        {*parse("18446744073709551616"), std::nullopt, std::nullopt, "floating point `18446744073709551616.0`"},
        {*parse("3306.5"), std::nullopt, std::nullopt, "floating point `3306.5`"},
        {*parse("1e3"), std::nullopt, std::nullopt, "floating point `1000.0`"},
        {Value::from_f64(2), std::nullopt, std::nullopt, "floating point `2.0`"},
        {*parse("\"a\\\"b\\n\""), std::nullopt, std::nullopt, "string \"a\\\"b\\n\""},
        {*parse("true"), std::nullopt, std::nullopt, "boolean `true`"},
        {*parse("null"), std::nullopt, std::nullopt, "null"},
        {*parse("[]"), std::nullopt, std::nullopt, "sequence"},
        {*parse("{}"), std::nullopt, std::nullopt, "map"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.as_u64(), c.u) << c.description;
        EXPECT_EQ(c.v.as_i64(), c.i) << c.description;
        EXPECT_EQ(describe(c.v), c.description);
    }
    // from_f64 turns a non-finite double into null; a finite one is written in plain decimal form.
    EXPECT_TRUE(Value::from_f64(std::numeric_limits<double>::infinity()).is_null());
    EXPECT_EQ(write(Value::from_f64(0.25)), "0.25");
    EXPECT_EQ(write(Value::from_i64(-7)), "-7");
}

}  // namespace
}  // namespace tw::json
