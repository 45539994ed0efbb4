/*
 * Tests the record layer that maps settings structs to and from JSON. read_json_text reads
 * straight from text and reports errors with a position, while read_json_value reads an already
 * parsed json::Value and reports none; write_json and to_json_value go the other way. Each record
 * is described by RecordInfo and EnumInfo specializations that give its fields' JSON names,
 * members and defaults. The Gauge record at the end defines its own specializations to reach
 * member kinds the settings records lack. Error texts follow a fixed vocabulary and are compared
 * exactly.
 */
#include <gtest/gtest.h>

#include "common/record.h"
#include "lib/store/records.h"

namespace tw {
namespace {

// The text reader's outcome: "ok" or the error text.
template <class T>
std::string text_error(std::string_view json) {
    // Wraps the reader in a plain function so cases for different record types can share one
    // ErrorCase table through a function pointer.
    auto r = read_json_text<T>(json);
    return r ? "ok" : r.error();
}

struct ErrorCase {
    std::string (*read)(std::string_view);
    std::string_view json;
    std::string_view error;
};

// A complete MysqlConn member, 56 characters long, so a member placed after it in the nested test
// starts at a known column.
constexpr std::string_view kConn = R"("mysql":{"mysqlPath":"m","host":"h","port":1,"user":"u"})";

TEST(RecordRead, RefusesWithTheRecordsVocabularyAndPosition) {
    // A value error points at the first character of the offending value, so in {"awsProfiles":
    // {}} the inner brace at column 17 is reported; a missing field points at the opening brace of
    // its object. Enum names are matched case-sensitively. An enum accepts a bare name or a map
    // with exactly one key whose value is null, and a wrong inner value is reported inside that
    // map, as with the 1 at column 37.
    const ErrorCase cases[] = {
        {text_error<AppData>, "5", "invalid type: integer `5`, expected struct AppData at line 1 column 1"},
        {text_error<AppData>, R"({"awsProfiles": {}})", "invalid type: map, expected a sequence at line 1 column 17"},
        // Duplicate key: the position is the second key's.
        {text_error<AwsProfile>, "{\"id\": \"a\",\n  \"id\": \"b\", \"name\": \"n\", \"mode\": \"named\"}",
         "duplicate field `id` at line 2 column 3"},
        {text_error<AwsProfile>, R"({"name":"n","mode":"named"})", "missing field `id` at line 1 column 1"},
        {text_error<AwsProfile>, R"({"mode":"named"})", "missing field `id` at line 1 column 1"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n"})", "missing field `mode` at line 1 column 1"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n","mode":"Keys"})",
         "unknown variant `Keys`, expected `named` or `keys` at line 1 column 29"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n","mode":{"Named":null}})",
         "unknown variant `Named`, expected `named` or `keys` at line 1 column 30"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n","mode":{"keys":1}})",
         "invalid type: integer `1`, expected unit at line 1 column 37"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n","mode":{"named":null,"keys":null}})",
         "invalid value: map, expected map with a single key at line 1 column 29"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n","mode":5})",
         "invalid type: integer `5`, expected string or map at line 1 column 29"},
        {text_error<AwsProfile>, R"({"id":"a","name":null,"mode":"named"})",
         "invalid type: null, expected a string at line 1 column 18"},
        // A default applies only when the key is missing, never for null.
        {text_error<AwsProfile>, R"({"id":"a","name":"n","region":null,"mode":"named"})",
         "invalid type: null, expected a string at line 1 column 31"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n","mode":"named","secretAccessKey":5})",
         "invalid type: integer `5`, expected a string at line 1 column 55"},
        {text_error<AwsProfile>, R"(["a", "n"])",
         "invalid length 3, expected struct AwsProfile with 8 elements at line 1 column 1"},
        {text_error<AwsProfile>, R"(["a","n","","named","","",null,null,"extra"])",
         "invalid length 9, expected fewer elements in array at line 1 column 1"},
        {text_error<AwsProfile>, R"({"id":"a","name":"n","mode":"named"} {})", "trailing characters at line 1 column 38"},
        {text_error<MysqlConn>, R"({"mysqlPath":"m","host":"h","port":70000,"user":"u"})",
         "invalid value: integer `70000`, expected u16 at line 1 column 36"},
        {text_error<MysqlConn>, R"({"mysqlPath":"m","host":"h","port":-1,"user":"u"})",
         "invalid value: integer `-1`, expected u16 at line 1 column 36"},
        {text_error<MysqlConn>, R"({"mysqlPath":"m","host":"h","port":3306.5,"user":"u"})",
         "invalid type: floating point `3306.5`, expected u16 at line 1 column 36"},
        {text_error<MysqlConn>, R"({"mysqlPath":"m","host":"h","port":"3306","user":"u"})",
         "invalid type: string \"3306\", expected u16 at line 1 column 36"},
        {text_error<MysqlConn>, R"(["m","h",1])", "invalid length 3, expected struct MysqlConn with 5 elements at line 1 column 1"},
        {text_error<SnapshotOpts>, R"({"enabled":true})", "missing field `keep` at line 1 column 1"},
        {text_error<SnapshotOpts>, R"({"enabled":true,"keep":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
        {text_error<SnapshotOpts>, R"({"enabled":"yes","keep":1})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 12"},
        {text_error<SnapshotOpts>, R"([])", "invalid length 0, expected struct SnapshotOpts with 2 elements at line 1 column 1"},
        {text_error<ImportConfig>, R"("x")", "invalid type: string \"x\", expected struct ImportConfig at line 1 column 1"},
        {text_error<ImportConfig>, R"(["i","n","p","b"])",
         "invalid length 5, expected struct ImportConfig with 11 elements at line 1 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(c.json), c.error) << c.json;
    }
}

TEST(RecordRead, NestedFailuresPointAtTheInnerValue) {
    // base fills columns 1 to 68 and kConn fills columns 69 to 124, so after ,"snapshot": the
    // value starts at column 137. That is where both the null and the inner object's missing field
    // are reported.
    std::string base = R"({"id":"i","name":"n","awsProfileId":"p","bucket":"b","database":"d",)";
    EXPECT_EQ(text_error<ImportConfig>(base + std::string(kConn) + R"(,"snapshot":null})"),
              "invalid type: null, expected struct SnapshotOpts at line 1 column 137");
    EXPECT_EQ(text_error<ImportConfig>(base + std::string(kConn) + R"(,"snapshot":{"enabled":false}})"),
              "missing field `keep` at line 1 column 137");
    EXPECT_EQ(text_error<AppData>("{\"importConfigs\": [\n" + base + R"("mysql":{"mysqlPath":"m","host":"h","port":65536,"user":"u"}}]})"),
              "invalid value: integer `65536`, expected u16 at line 2 column 112");
}

TEST(RecordRead, DefaultsAndOptionalTexts) {
    // An empty object and an empty array both read as a default AppData, because every AppData
    // field has a default.
    auto empty_object = read_json_text<AppData>("{}");
    auto empty_array = read_json_text<AppData>(" [ ] ");
    ASSERT_TRUE(empty_object && empty_array);
    EXPECT_EQ(*empty_object, AppData{});
    EXPECT_EQ(*empty_array, AppData{});

    // Only the fields left out here take their defaults, which the checks below list. A null
    // password reads the same as an absent one.
    auto ic = read_json_text<ImportConfig>(
        R"({"id":"i","name":"n","awsProfileId":"p","bucket":"b","database":"d","mysql":{"mysqlPath":"m","host":"h","port":0,"user":"u","password":null}})");
    ASSERT_TRUE(ic) << ic.error();
    EXPECT_EQ(ic->prefix, "");
    EXPECT_TRUE(ic->cache_downloads);
    EXPECT_TRUE(ic->fast_mode);
    EXPECT_EQ(ic->snapshot, (SnapshotOpts{.enabled = true, .keep = 3}));
    EXPECT_EQ(ic->post_import_sql, "");
    EXPECT_EQ(ic->mysql.password, std::nullopt);

    struct PasswordCase {
        std::string_view member;
        std::optional<std::string> password;
        std::string_view written;
    };
    // Absent and null passwords both read as nullopt and are left out on write. An empty string
    // stays a value and is written back, so absent and empty remain distinct across a round trip.
    const PasswordCase passwords[] = {
        {"", std::nullopt, R"({"mysqlPath":"m","host":"h","port":65535,"user":"u"})"},
        {R"(,"password":null)", std::nullopt, R"({"mysqlPath":"m","host":"h","port":65535,"user":"u"})"},
        {R"(,"password":"")", "", R"({"mysqlPath":"m","host":"h","port":65535,"user":"u","password":""})"},
        {R"(,"password":"p\"w")", "p\"w", R"({"mysqlPath":"m","host":"h","port":65535,"user":"u","password":"p\"w"})"},
    };
    for (const auto& c : passwords) {
        std::string json = R"({"mysqlPath":"m","host":"h","port":65535,"user":"u")" + std::string(c.member) + "}";
        auto conn = read_json_text<MysqlConn>(json);
        ASSERT_TRUE(conn) << conn.error();
        EXPECT_EQ(conn->password, c.password) << json;
        EXPECT_EQ(write_json(*conn), c.written);
    }

    // Members may come in any order, and a keep of 0 is accepted.
    auto keep0 = read_json_text<SnapshotOpts>(R"({"keep":0,"enabled":false})");
    ASSERT_TRUE(keep0);
    EXPECT_EQ(*keep0, (SnapshotOpts{.enabled = false, .keep = 0}));
}

TEST(RecordRead, ArrayFormAndEnumForms) {
    // In the array form, elements fill fields in declaration order and trailing fields take their
    // defaults. A short array fails at the first absent field that has no default, and the length
    // in the error is that field's index. For example, ["a","n"] gives 3, because region at index
    // 2 has a default and mode at index 3 does not.
    auto p = read_json_text<AwsProfile>(R"(["a","n","","named"])");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, (AwsProfile{.id = "a", .name = "n", .mode = AwsProfileMode::Named}));

    auto keys = read_json_text<AwsProfile>(R"({"id":"a","name":"n","mode":{"keys":null},"secretAccessKey":"s"})");
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(keys->mode, AwsProfileMode::Keys);
    EXPECT_EQ(keys->secret_access_key, "s");
    EXPECT_EQ(keys->session_token, std::nullopt);
}

TEST(RecordRead, UnknownMembersAreSkippedAndLostOnWrite) {
    // Unknown members, however deeply nested, are skipped without error and vanish from the
    // written text. Fields that were defaulted, such as region and profileName, are written out.
    auto d = read_json_text<AppData>(
        R"({"color":"red","awsProfiles":[{"id":"a","extra":{"deep":[1,{"x":null}]},"name":"n","mode":"keys"}],"z":[]})");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(write_json(*d),
              R"({"awsProfiles":[{"id":"a","name":"n","region":"","mode":"keys","profileName":"","accessKeyId":""}],"importConfigs":[]})");
}

TEST(RecordRead, ValueReaderTakesTheLastRepeatAndHasNoPosition) {
    // The value reader works on the parsed tree, where a look-up returns the last repeat of a key.
    // The earlier integer id is therefore never checked, and no duplicate error arises.
    auto v = json::parse(R"({"id":5,"name":"n","mode":"named","id":"b"})");
    ASSERT_TRUE(v);
    auto p = read_json_value<AwsProfile>(*v);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->id, "b");

    auto bad = json::parse(R"({"mysqlPath":"m","host":"h","port":70000,"user":"u"})");
    ASSERT_TRUE(bad);
    // Without source text, the same range error has no line and column suffix.
    EXPECT_EQ(read_json_value<MysqlConn>(*bad).error(), "invalid value: integer `70000`, expected u16");
}

// Builds a record that reaches the cases a round trip can break: quotes, backslashes, non-ASCII
// bytes and a newline in text; an empty but set secret next to a set token; and the largest port
// and keep values.
AppData sample_data() {
    AppData d;
    d.aws_profiles.push_back({.id = "1", .name = "Named", .region = "eu-west-1", .mode = AwsProfileMode::Named,
                              .profile_name = "work"});
    d.aws_profiles.push_back({.id = "2", .name = "Keys \"q\" \xC3\xA9\n", .mode = AwsProfileMode::Keys,
                              .access_key_id = "AKIA", .secret_access_key = "", .session_token = "tok\\en"});
    d.import_configs.push_back({.id = "i",
                                .name = "Import",
                                .aws_profile_id = "2",
                                .bucket = "b",
                                .prefix = "dumps/",
                                .mysql = {.mysql_path = "/usr/bin/mysql", .host = "127.0.0.1", .port = 65535, .user = "root", .password = "pw"},
                                .database = "db",
                                .cache_downloads = false,
                                .fast_mode = false,
                                .snapshot = {.enabled = false, .keep = 4294967295u},
                                .post_import_sql = "SELECT 1;\n\tSELECT 2;"});
    return d;
}

TEST(RecordWrite, EitherWriterReadBackByEitherReaderGivesTheSameRecord) {
    const AppData d = sample_data();
    // Both layouts must read back to an equal record through both readers. The tree from
    // to_json_value, which never passes through text, must too.
    for (auto style : {json::Style::Compact, json::Style::Indented}) {
        std::string text = write_json(d, style);
        auto by_text = read_json_text<AppData>(text);
        ASSERT_TRUE(by_text) << by_text.error();
        EXPECT_EQ(*by_text, d);
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed);
        auto by_value = read_json_value<AppData>(*parsed);
        ASSERT_TRUE(by_value) << by_value.error();
        EXPECT_EQ(*by_value, d);
    }
    auto from_tree = read_json_value<AppData>(to_json_value(d));
    ASSERT_TRUE(from_tree);
    EXPECT_EQ(*from_tree, d);
}

TEST(RecordWrite, IndentedAppDataWithOneNamedProfile) {
    AppData d;
    // Fields holding defaults, such as the empty accessKeyId, are still written, while the unset
    // secret and session token are left out. Keys follow the record's field order.
    d.aws_profiles.push_back({.id = "p1", .name = "Work", .region = "us-east-1", .mode = AwsProfileMode::Named, .profile_name = "work"});
    EXPECT_EQ(write_json(d, json::Style::Indented),
              "{\n"
              "  \"awsProfiles\": [\n"
              "    {\n"
              "      \"id\": \"p1\",\n"
              "      \"name\": \"Work\",\n"
              "      \"region\": \"us-east-1\",\n"
              "      \"mode\": \"named\",\n"
              "      \"profileName\": \"work\",\n"
              "      \"accessKeyId\": \"\"\n"
              "    }\n"
              "  ],\n"
              "  \"importConfigs\": []\n"
              "}");
}

// A record that uses the member kinds the six settings records don't.
enum class Level { Low, Mid, High };
struct Gauge {
    std::map<std::string, uint8_t> counts;
    std::optional<double> rate;
    int8_t offset = 0;
    json::Value extra;
    Level level = Level::Low;
    std::vector<SnapshotOpts> history;
    std::optional<std::vector<std::string>> names;
    // extra is compared through its compact written text, so two values that write the same way
    // count as equal.
    bool operator==(const Gauge& o) const {
        return counts == o.counts && rate == o.rate && offset == o.offset && json::write(extra) == json::write(o.extra) &&
               level == o.level && history == o.history && names == o.names;
    }
};

}  // namespace

template <>
struct EnumInfo<Level> {
    // Each enumerator pairs with its JSON name, and this order is the order in which an unknown
    // name's error lists the choices.
    static constexpr std::array values = {std::pair{Level::Low, std::string_view{"low"}},
                                          std::pair{Level::Mid, std::string_view{"mid"}},
                                          std::pair{Level::High, std::string_view{"high"}}};
};

template <>
struct RecordInfo<Gauge> {
    static constexpr std::string_view name = "Gauge";
    // field gives a name, a member and the default used when the key is absent. level defaults to
    // Mid here while Gauge's own initializer is Low, so a default-constructed Gauge writes "low"
    // but reading {} gives Mid. nullable members may be absent, and when empty they are written as
    // null rather than left out.
    static inline const auto fields = std::make_tuple(
        field("counts", &Gauge::counts, std::map<std::string, uint8_t>{}), nullable("rate", &Gauge::rate),
        field("offset", &Gauge::offset, 0), field("extra", &Gauge::extra, json::Value{}), field("level", &Gauge::level, Level::Mid),
        field("history", &Gauge::history, std::vector<SnapshotOpts>{}), nullable("names", &Gauge::names));
};

namespace {

TEST(RecordGeneric, MapsNullablesEnumsAndRawValues) {
    // std::map writes its keys sorted, so "a" comes before "b" whatever the initializer order. The
    // values -128 and 255 are the edges of int8_t and uint8_t.
    Gauge g{.counts = {{"b", 2}, {"a", 255}}, .rate = 0.5, .offset = -128, .extra = *json::parse(R"({"k":[1,"x"]})"),
            .level = Level::High, .history = {{true, 1}}, .names = std::vector<std::string>{"x"}};
    std::string text = write_json(g);
    EXPECT_EQ(text,
              R"({"counts":{"a":255,"b":2},"rate":0.5,"offset":-128,"extra":{"k":[1,"x"]},"level":"high","history":[{"enabled":true,"keep":1}],"names":["x"]})");
    auto back = read_json_text<Gauge>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, g);

    EXPECT_EQ(write_json(Gauge{}), R"({"counts":{},"rate":null,"offset":0,"extra":null,"level":"low","history":[],"names":null})");
    auto defaults = read_json_text<Gauge>("{}");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->level, Level::Mid);

    // Integer range errors keep the number's text even past int64_t, as with 9223372036854775808.
    // A failure inside a vector element points at that element's opening brace, column 39 here.
    const std::pair<std::string_view, std::string_view> errors[] = {
        {R"({"level":"top"})", "unknown variant `top`, expected one of `low`, `mid`, `high` at line 1 column 10"},
        {R"({"counts":[]})", "invalid type: sequence, expected a map at line 1 column 11"},
        {R"({"counts":{"a":256}})", "invalid value: integer `256`, expected u8 at line 1 column 16"},
        {R"({"offset":-129})", "invalid value: integer `-129`, expected i8 at line 1 column 11"},
        {R"({"offset":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i8 at line 1 column 11"},
        {R"({"rate":"fast"})", "invalid type: string \"fast\", expected f64 at line 1 column 9"},
        {R"({"history":[{"enabled":true,"keep":1},{"enabled":true}]})", "missing field `keep` at line 1 column 39"},
    };
    for (const auto& [json, error] : errors) EXPECT_EQ(text_error<Gauge>(json), error) << json;
}

}  // namespace
}  // namespace tw
