/*
 * Tests exporting one saved import configuration to a JSON file, and reading such a file back as a
 * preview. The fixture saves two AWS profiles and three imports; one import points at a profile id
 * that is not in the data. Each test therefore exports from a known settings file under the test
 * handle's root. Exports are checked for what they leave out (ids, credentials, a keys-mode
 * profile name), for their fixed header, and for a round trip through read_import_file. Reads are
 * checked against a table of altered texts, and for how the existence of the MySQL client path is
 * reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/store/import_files.h"
#include "lib/store/settings_file.h"
#include "support/store_test_util.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class ImportFilesTest : public ::testing::Test {
protected:
    // The keys-mode profile is given a profile name so the export can be shown to drop it; the
    // named profile carries the name and region an export keeps.
    void SetUp() override {
        AwsProfile keys = test::keys_profile("p-keys", std::nullopt, std::nullopt);
        keys.profile_name = "leftover";  // not exported for "keys"
        AwsProfile named;
        named.id = "p-named";
        named.name = "Corp";
        named.region = "us-east-2";
        named.mode = AwsProfileMode::Named;
        named.profile_name = "corp-sso";
        data.aws_profiles = {keys, named};
        // The third import refers to "p-deleted", which no saved profile has, so its export must
        // fill the AWS block without a profile.
        data.import_configs = {test::import_config("i-keys", "p-keys", std::nullopt),
                               test::import_config("i-named", "p-named", std::nullopt),
                               test::import_config("i-orphan", "p-deleted", std::nullopt)};
        // Blanks around the database name must come back unchanged from an export and a read, so
        // the file holds the name exactly as saved.
        data.import_configs[0].database = "  shop ";
        // Snapshots off with a keep of 0 is compared as a whole after the read, so neither value
        // may be adjusted on export.
        data.import_configs[0].snapshot = {false, 0};
        data.import_configs[0].post_import_sql = "UPDATE t SET x = 1;\n";
        // An ASSERT failure in SetUp ends the test before its body runs, so no test exports from a
        // settings file that was not written.
        ASSERT_TRUE(save_app_data(app, data).has_value());
    }
    // Every file a test writes or reads lives under the handle's root directory.
    fs::path out(const std::string& name) const { return app.root() / name; }

    test::TestAppHandle app;
    AppData data;
};

TEST_F(ImportFilesTest, ExportCarriesNoIdsOrCredentialsAndReadsBackUnchanged) {
    ASSERT_TRUE(export_config(app, "i-keys", out("keys.json")).has_value());
    std::string text = read_file(out("keys.json"));
    // None of these texts may appear. The quoted "\"id\"" catches an id field without matching
    // words that merely contain the letters, and "leftover" is the keys profile's profile name.
    for (const char* absent : {"i-keys", "p-keys", "AKIAEXAMPLE", "accessKeyId", "password", "leftover", "\"id\""})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // The header is fixed: two-space indentation, with format first and version second.
    EXPECT_TRUE(text.starts_with("{\n  \"format\": \"tidewell/import-config\",\n  \"version\": 1,\n"));
    EXPECT_FALSE(text.ends_with("\n"));

    auto preview = read_import_file(out("keys.json"));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    const ExportedImport& im = preview->file.import;
    const ImportConfig& c = data.import_configs[0];
    EXPECT_EQ(im.name, c.name);
    EXPECT_EQ(im.bucket, c.bucket);
    EXPECT_EQ(im.prefix, c.prefix);
    // The blanks saved in SetUp survive; only a job build trims the name.
    EXPECT_EQ(im.database, "  shop ");
    EXPECT_EQ(im.mysql.mysql_path, c.mysql.mysql_path);
    EXPECT_EQ(im.mysql.port, 3306);
    EXPECT_EQ(im.snapshot, (SnapshotOpts{false, 0}));
    EXPECT_EQ(im.post_import_sql, c.post_import_sql);
    EXPECT_EQ(im.aws.mode, AwsProfileMode::Keys);
    // A keys-mode profile exports an empty profile name even though the saved one held "leftover".
    EXPECT_EQ(im.aws.profile_name, "");
    // The display name is the one the keys_profile helper gives, carried over so the importer can
    // recognise the profile.
    EXPECT_EQ(im.aws.name, "Work");
    // The flag is worked out while reading, so the expected value follows whether /usr/bin/mysql
    // exists on the machine running the test.
    EXPECT_EQ(preview->mysql_path_exists, fs::exists("/usr/bin/mysql"));
    EXPECT_EQ(preview->file.version, 1u);
    // exported_at is filled at export time; its exact text is not checked, only that it is there.
    EXPECT_FALSE(preview->file.exported_at.empty());

    ASSERT_TRUE(export_config(app, "i-named", out("named.json")).has_value());
    auto named = read_import_file(out("named.json"));
    ASSERT_TRUE(named.has_value());
    // For a named profile both the profile name and the region travel in the file.
    EXPECT_EQ(named->file.import.aws.profile_name, "corp-sso");
    EXPECT_EQ(named->file.import.aws.region, "us-east-2");
}

// An import whose profile is gone still exports, with an AWS block of empty texts and the Named
// mode.
TEST_F(ImportFilesTest, ExportOfAnImportWhoseProfileWasDeleted) {
    ASSERT_TRUE(export_config(app, "i-orphan", out("o.json")).has_value());
    auto preview = read_import_file(out("o.json"));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    const ExportedAws& aws = preview->file.import.aws;
    EXPECT_EQ(aws.name, "");
    EXPECT_EQ(aws.region, "");
    EXPECT_EQ(aws.mode, AwsProfileMode::Named);
    EXPECT_EQ(aws.profile_name, "");
}

// Once the time is copied from one preview to the other, the serialized texts must match, so
// nothing else in an export varies between runs.
TEST_F(ImportFilesTest, TwoExportsDifferOnlyInTheirTime) {
    ASSERT_TRUE(export_config(app, "i-named", out("1.json")).has_value());
    ASSERT_TRUE(export_config(app, "i-named", out("2.json")).has_value());
    auto a = read_import_file(out("1.json")), b = read_import_file(out("2.json"));
    ASSERT_TRUE(a && b);
    b->file.exported_at = a->file.exported_at;
    EXPECT_EQ(write_json(*a), write_json(*b));
}

TEST_F(ImportFilesTest, ExportFailures) {
    EXPECT_EQ(export_config(app, "nope", out("x.json")).error(), "Import config not found");
    std::string bad = (app.root() / "missing-dir/x.json").string();
    // The missing parent folder is not created; the error names the path and appends the system's
    // text.
    EXPECT_EQ(export_config(app, "i-keys", bad).error(), "Couldn't write " + bad + ": No such file or directory");
    // Neither failed export left a file behind; the first one was refused before any write.
    EXPECT_FALSE(fs::exists(out("x.json")));
}

// A valid file with one replacement made in its text.
std::string file_text(const std::string& from = "", const std::string& to = "") {
    // A compact valid file. Its mysqlPath names a place that does not exist, so every accepted
    // case reads back mysql_path_exists as false.
    std::string t = R"({"format":"tidewell/import-config","version":1,"exportedAt":"2024-05-01T00:00:00Z",
      "import":{"name":"n","bucket":"b","prefix":"p/","database":"d",
        "mysql":{"mysqlPath":"/nowhere/mysql","host":"h","port":3306,"user":"u"},
        "cacheDownloads":true,"fastMode":false,"snapshot":{"enabled":true,"keep":2},"postImportSql":"",
        "aws":{"name":"a","region":"r","mode":"named","profileName":"x"}}})";
    // An empty from means the valid text is returned unchanged.
    if (!from.empty()) {
        auto at = t.find(from);
        // A replacement whose text is not found flags the case itself as broken, rather than
        // silently testing the valid file.
        EXPECT_NE(at, std::string::npos) << from;
        // Only the first occurrence is replaced; that is enough because each searched text appears
        // once.
        t.replace(at, from.size(), to);
    }
    return t;
}

// Version 0 and an empty exportedAt are accepted, while version 2 gets its own text. Because a
// foreign format with version 9 reports the format, the format is checked before the version.
TEST_F(ImportFilesTest, ReadChecksTheFileInOrder) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: accepted; else the start of the error
    };
    // Error texts are prefixes, because parser messages end with a line and column that the table
    // does not pin down.
    const std::vector<Case> cases = {
        {"valid", file_text(), ""},
        {"version 0", file_text("\"version\":1", "\"version\":0"), ""},
        {"empty exportedAt", file_text("2024-05-01T00:00:00Z", ""), ""},
        {"version 2", file_text("\"version\":1", "\"version\":2"), "File was made by a newer Tidewell (version 2)"},
        {"version -1", file_text("\"version\":1", "\"version\":-1"), "Not a Tidewell import file: "},
        {"version 1.5", file_text("\"version\":1", "\"version\":1.5"), "Not a Tidewell import file: "},
        {"no exportedAt", file_text("\"exportedAt\":\"2024-05-01T00:00:00Z\",", ""),
         "Not a Tidewell import file: missing field `exportedAt` at line "},
        {"no prefix", file_text("\"prefix\":\"p/\",", ""), "Not a Tidewell import file: missing field `prefix` at line "},
        {"format in capitals", file_text("tidewell/import-config", "TIDEWELL/IMPORT-CONFIG"),
         "Not a Tidewell import file (format \"TIDEWELL/IMPORT-CONFIG\")"},
        {"other format and newer version",
         file_text("\"format\":\"tidewell/import-config\",\"version\":1", "\"format\":\"x\",\"version\":9"),
         "Not a Tidewell import file (format \"x\")"},
        {"repeated key", file_text("\"version\":1", "\"version\":1,\"version\":1"),
         "Not a Tidewell import file: duplicate field `version` at line 1 column "},
        {"not JSON", "{", "Not a Tidewell import file: "},
    };
    // Every case rewrites the same in.json, so nothing from one case carries into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(out("in.json"), c.text);
        auto got = read_import_file(out("in.json").string());
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_FALSE(got->mysql_path_exists);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
        }
    }
    std::string missing = out("gone.json").string();
    // A missing file gives the read text with the system's own words, not a "Not a Tidewell import
    // file" text.
    EXPECT_EQ(read_import_file(missing).error(), "Couldn't read " + missing + ": No such file or directory");
    write_file(out("bin.json"), "\xff");
    // A single byte the reader cannot take as text fails at the read stage, before any parsing.
    EXPECT_TRUE(read_import_file(out("bin.json").string()).error().starts_with("Couldn't read "));
}

// The existence check follows symbolic links: a directory counts, a link to one counts, and a link
// to nothing does not.
TEST_F(ImportFilesTest, ClientPathExistsWhateverItsKind) {
    fs::create_directories(out("client-dir"));
    fs::create_symlink(out("client-dir"), out("link"));
    fs::create_symlink(out("nothing"), out("dangling"));
    for (auto [path, exists] : std::vector<std::pair<std::string, bool>>{
             {out("client-dir").string(), true}, {out("link").string(), true}, {out("dangling").string(), false}}) {
        // Only the client path is swapped, so every file is otherwise the valid one.
        write_file(out("in.json"), file_text("/nowhere/mysql", path));
        auto got = read_import_file(out("in.json").string());
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->mysql_path_exists, exists) << path;
    }
}

}  // namespace
}  // namespace tw
