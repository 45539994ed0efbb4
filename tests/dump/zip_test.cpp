/*
 * Checks how a dump is taken from a zip archive: which entries are ignored, which remaining entry
 * is chosen, and how open_dump reads that entry under each compression method. pack writes the
 * given files into a temporary folder and runs a real zip or 7z command there, so every archive
 * comes from an outside tool. open_dump is then expected to return the decoded body, the entry's
 * byte total and counter, one log line, or an exact error text for archives it refuses.
 */
#include "import/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fmt/format.h>

#include "common/json.h"
#include "import/dump_source.h"
#include "import/progress.h"
#include "dump/support/dump_fixtures.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

struct Packed {
    fs::path archive;
    std::string sql;
};

// Writes the files under dir/in, then runs `tool` there (it writes ../out.zip).
fs::path pack(const test::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& tool) {
    fs::path in = dir.path() / "in";
    for (const auto& [name, data] : files) {
        // A name ending in '/' becomes an empty directory, so a recursive zip run records it as a
        // folder entry, as with "dumps/" below.
        if (name.ends_with('/'))
            fs::create_directories(in / name);
        else
            test::write_file(in / name, data);
    }
    fs::path out = dir.path() / "out.zip";
    // zip adds to an existing archive instead of replacing it, so a second pack in the same folder
    // would otherwise keep the first archive's entries.
    fs::remove(out);
    // The tool runs inside `in`, so entry names are relative to it and "../out.zip" lands at
    // `out`. Its output is discarded and only the exit status is checked.
    int rc = test::sh(fmt::format("cd '{}' && {} >/dev/null", in.string(), tool));
    // A non-fatal check, because gtest's fatal ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(rc, 0) << tool;
    return out;
}

// A trailing slash or backslash marks a folder. The "__MACOSX/" prefix is matched with its exact
// case and its slash, so "__macosx/x.sql" and a bare "__MACOSX" are kept. A dot at the start of
// the last name component skips the entry, but a dot folder higher up ("a/.git/config") does not.
TEST(ZipEntryFilter, SkipsFoldersResourceForksAndDotFiles) {
    struct Case {
        const char* name;
        bool skipped;
    } cases[] = {
        {"dumps/", true},          {"dumps\\", true},         {"__MACOSX/._dump.sql", true},
        {"__macosx/x.sql", false}, {"__MACOSX", false},       {".env", true},
        {"a/b/.hidden.sql", true}, {"a/.git/config", false},  {"dumps/db.sql", false},
        {"db.sql", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_skipped_zip_entry(c.name), c.skipped) << c.name;
}

// The candidates' fields read as name, index and size. Any .sql beats any .gz whatever its size.
// Among equal sizes the later one wins, so "b.sql" at 1 beats "a.sql" at 0, both of size 5. The
// larger .gz beats a larger .txt. An empty list chooses nothing.
TEST(ZipEntryChoice, SqlThenGzThenAnyLargestLaterOnTies) {
    using C = std::vector<ZipCandidate>;
    struct Case {
        const char* what;
        C candidates;
        std::optional<size_t> chosen;
    } cases[] = {
        {"a small .sql beats a huge .gz", C{{"a.sql", 0, 1000}, {"b.sql.gz", 1, 1'000'000'000}}, 0},
        {"equal .sql sizes: the later", C{{"a.sql", 0, 5}, {"b.sql", 1, 5}, {"c.sql", 2, 4}}, 1},
        {"largest .gz when no .sql", C{{"x.txt", 0, 99}, {"a.gz", 1, 10}, {"b.GZ.gz", 2, 20}}, 2},
        {"largest of anything else", C{{"a.txt", 0, 30}, {"b.csv", 1, 40}}, 1},
        {"none", C{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_zip_candidate(c.candidates), c.chosen) << c.what;
}

TEST(ZipDump, EveryMethodLoadsTheChosenEntry) {
    std::string sql = test::mixed_data(1'500'000, 7);
    // The gzip case stores an already gzipped copy, named with an uppercase ".GZ". The body must
    // still decode to the plain sql, so the suffix check must ignore case.
    std::string gz = test::gzip_member(sql);
    struct Case {
        const char* what;
        std::string entry;
        std::string content;
        std::string tool;
        int method;
    } cases[] = {
        {"stored", "dump.sql", sql, "zip -q -0 ../out.zip dump.sql", ZIP_CM_STORE},
        {"deflate", "dump.sql", sql, "zip -q ../out.zip dump.sql", ZIP_CM_DEFLATE},
        {"bzip2", "dump.sql", sql, "zip -q -Z bzip2 ../out.zip dump.sql", ZIP_CM_BZIP2},
        {"deflate64", "dump.sql", sql, "7z a -tzip -mm=Deflate64 -mx=9 ../out.zip dump.sql", ZIP_CM_DEFLATE64},
        {"zip64", "dump.sql", sql, "zip -q -fz ../out.zip dump.sql", ZIP_CM_DEFLATE},
        {"gzip inside", "dump.sql.GZ", gz, "zip -q -0 ../out.zip dump.sql.GZ", ZIP_CM_STORE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        fs::path archive = pack(dir, {{c.entry, c.content}}, c.tool);
        // First confirms that the tool really used the intended method. Otherwise a changed tool
        // default could quietly turn a case into one that tests stored data. The zip64 case forces
        // zip64 records with -fz and keeps deflate.
        EXPECT_EQ(test::zip_entry_method(archive, c.entry), c.method);
        test::TestAppHandle app;
        JobContext ctx{&app, "imp"};
        // The display name has an uppercase ".ZIP", and the test expects it to be opened as a zip
        // all the same.
        auto source = open_dump(archive, "Dump.ZIP", ctx);
        ASSERT_TRUE(source) << source.error();
        // total and the counter measure the entry's own bytes, which are the gzip bytes for the
        // ".GZ" entry. The body is always the decoded sql.
        EXPECT_EQ(source->total, c.content.size());
        auto body = test::read_all(*source->body);
        ASSERT_TRUE(body) << body.error();
        EXPECT_TRUE(*body == sql) << "body differs, " << body->size() << " bytes";
        EXPECT_EQ(source->counter->load(), c.content.size());  // for the gzip entry: its gzip bytes
        auto logs = app.events_named("import-log");
        // Exactly one import-log event is expected. It names the chosen entry and the
        // human-readable size of its stored content.
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(json::parse(logs[0].payload)->find("line")->text,
                  fmt::format("Using zip entry {} ({})", c.entry, human_size(c.content.size())));
    }
}

TEST(ZipDump, Deflate64AcrossWindowSizesAndLongMatches) {
    // Empty, tiny, just over 64 KiB, runs longer than the 65,538-byte longest match, a few MB.
    std::vector<std::string> contents = {"", "x", test::mixed_data(65537, 11), std::string(300000, 'q') + "end",
                                         test::mixed_data(2'000'000, 12)};
    for (size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        test::TempDir dir;
        fs::path archive = pack(dir, {{"d.sql", contents[i]}}, "7z a -tzip -mm=Deflate64 -mx=9 ../out.zip d.sql");
        // Works on ZipArchive directly, without open_dump, so only the entry decoder is tested.
        auto za = ZipArchive::open(archive);
        ASSERT_TRUE(za) << za.error();
        auto entry = (*za)->open_entry(0);
        ASSERT_TRUE(entry) << entry.error();
        // Entry 0 is reopened for each read size: 256 KiB, then 1000 bytes. The decoder must give
        // the same output whatever size the caller's buffer has.
        for (size_t chunk : {size_t{262144}, size_t{1000}}) {
            auto again = (*za)->open_entry(0);
            auto body = test::read_all(**again, chunk);
            ASSERT_TRUE(body) << body.error();
            EXPECT_TRUE(*body == contents[i]) << body->size() << " vs " << contents[i].size();
        }
    }
}

TEST(ZipDump, DamagedEntryDataFailsWithTheReadersText) {
    std::string sql = test::mixed_data(200000, 5);
    struct Case {
        const char* tool;
        std::optional<std::string> error;  // nullopt: any decoder text
    } cases[] = {
        {"zip -q -0 ../out.zip d.sql", "CRC error"},  // stored: only the CRC at the entry's end can tell
        {"7z a -tzip -mm=Deflate64 ../out.zip d.sql", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        test::TempDir dir;
        fs::path archive = pack(dir, {{"d.sql", sql}}, c.tool);
        std::string bytes = test::read_file(archive);
        // Flips the 0x20 bit of one byte. The modulo keeps the index inside the first half of the
        // file, after the first 35 bytes.
        bytes[30 + 5 + 100000 % (bytes.size() / 2)] ^= 0x20;  // inside the entry's data
        test::write_file(archive, bytes);
        // No app handle, so nothing is recorded as events.
        JobContext ctx{nullptr, "imp"};
        auto source = open_dump(archive, "d.zip", ctx);
        // Opening still succeeds: the damage only shows up while the body is being read.
        ASSERT_TRUE(source) << source.error();
        auto body = test::read_all(*source->body);
        ASSERT_FALSE(body);
        // The stored case must report the CRC error exactly. For Deflate64 the text depends on
        // where the decoder notices the damage, so only a non-empty text is required.
        if (c.error) EXPECT_EQ(body.error(), *c.error);
        else EXPECT_FALSE(body.error().empty());
    }
}

TEST(ZipDump, ChoosesAmongRealEntriesAndRefusesUnusableArchives) {
    test::TempDir dir;
    // db.sql is the only .sql entry that is not skipped. The 9000-byte "__macosx/readme.txt" is
    // kept because the prefix match is case-sensitive, and it is larger, yet it loses because any
    // .sql wins.
    fs::path archive = pack(dir,
                            {{"__MACOSX/._dump.sql", "fork"},
                             {"dumps/", ""},
                             {"dumps/.hidden.sql", std::string(5000, 'h')},
                             {"dumps/db.sql", "SELECT 1;\n"},
                             {"__macosx/readme.txt", std::string(9000, 'r')}},
                            "zip -q -r ../out.zip .");
    test::TestAppHandle app;
    JobContext ctx{&app, "imp"};
    auto source = open_dump(archive, "x.zip", ctx);
    ASSERT_TRUE(source) << source.error();
    // value() throws if reading failed, so that failure ends the test with an exception.
    EXPECT_EQ(test::read_all(*source->body).value(), "SELECT 1;\n");

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string tool;
        std::string error;
    } cases[] = {
        {"only folders and forks", {{"a/", ""}, {"a/b/", ""}, {"__MACOSX/._x.sql", "f"}}, "zip -q -r ../out.zip .",
         "Zip archive contains no files"},
        {"AES-encrypted entry", {{"d.sql", "SELECT 1;"}}, "7z a -tzip -psecret -mem=AES256 ../out.zip d.sql",
         "No password provided"},
        {"encrypted entry that would not be chosen", {{"a.sql", "SELECT 1;"}, {"z.txt", "x"}},
         "zip -q ../out.zip a.sql && zip -q -P pw ../out.zip z.txt", "No password provided"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir d;
        fs::path a = pack(d, c.files, c.tool);
        auto r = open_dump(a, "x.zip", ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }

    // Starts with the letters "PK", yet it is not a valid archive.
    test::write_file(dir.path() / "junk.zip", "PK but not really a zip archive");
    EXPECT_EQ(open_dump(dir.path() / "junk.zip", "junk.zip", ctx).error(), "Invalid zip: Not a zip archive");
    // A missing file reports the system's error text without the "Invalid zip" prefix.
    EXPECT_EQ(open_dump(dir.path() / "missing.zip", "missing.zip", ctx).error(), "No such file or directory");
}

}  // namespace
}  // namespace tw
