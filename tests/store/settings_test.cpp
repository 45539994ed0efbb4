// The settings and history files: folder creation, the corrupt-file texts, the write
// scheme and the history update.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "lib/store/history.h"
#include "lib/store/settings_file.h"
#include "support/store_test_util.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Each test gets its own handle root, with the settings folder under config and the bundle id.
class SettingsTest : public ::testing::Test {
protected:
    fs::path config() const { return app.root() / "config" / std::string(kBundleId); }
    test::TestAppHandle app;
};

TEST_F(SettingsTest, FirstStartCreatesTheFolderAndAnswersEmptyData) {
    auto data = load_data(app);  // no profile or import: the store is not asked
    ASSERT_TRUE(data.has_value()) << data.error();
    // With no file, load answers default data without writing anything, yet the folder now exists.
    EXPECT_EQ(*data, AppData{});
    EXPECT_TRUE(fs::is_directory(config()));
    auto history = load_history(app);
    ASSERT_TRUE(history.has_value());
    EXPECT_TRUE(history->empty());
    // An empty history serializes as an empty JSON object.
    EXPECT_EQ(write_json(*history), "{}");
}

TEST_F(SettingsTest, CorruptSettingsFileBlocksLoadAndSaveUntilRemoved) {
    const std::string profile = R"({"id":"a","name":"n","mode":"named"})";
    struct Case {
        const char* what;
        std::string text;
        std::string reader_text;  // expected start of the reader's text
    };
    // Each text is unreadable settings: an empty file, a key repeated within one object, and a
    // port beyond the range of a 16-bit number.
    const std::vector<Case> cases = {
        {"zero bytes", "", ""},
        {"repeated id", R"({"awsProfiles":[{"id":"a",)" "\n" R"("id":"b","name":"n","mode":"named"}]})",
         "duplicate field `id`"},
        {"port out of range",
         R"({"importConfigs":[{"id":"i","name":"n","awsProfileId":"a","bucket":"b","database":"d",
             "mysql":{"mysqlPath":"m","host":"h","port":70000,"user":"u"}}]})",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = config() / "data.json";
        write_file(file, c.text);
        // The error must be the whole shape: the file path, the reader's text, then where the
        // reader stopped.
        const std::regex shape("Corrupt file " + file.string() + ": " + c.reader_text + ".* at line [0-9]+ column [0-9]+");
        auto loaded = load_data(app);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_TRUE(std::regex_match(loaded.error(), shape)) << loaded.error();
        // A save over a corrupt file fails with the same text as the load, so settings the user
        // may still want are not overwritten.
        auto saved = save_data(app, AppData{});
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), loaded.error());
        EXPECT_EQ(read_file(file), c.text);  // the save did not replace it

        // Once the corrupt file is removed, load and save both work again; the second removal
        // prepares for the next case.
        fs::remove(file);
        EXPECT_TRUE(load_data(app).has_value());
        EXPECT_TRUE(save_data(app, AppData{}).has_value());
        fs::remove(file);
    }
    // The repeated key is reported where its second occurrence stands.
    write_file(config() / "data.json", cases[1].text);
    // The repeated key's value starts on the second line of the text, and the report points there.
    EXPECT_NE(load_data(app).error().find("duplicate field `id` at line 2 column 1"), std::string::npos)
        << load_data(app).error();
}

TEST_F(SettingsTest, UnreadableFilesGiveTheSystemText) {
    // A directory named like the settings file makes the read fail with the system's text.
    fs::create_directories(config() / "data.json");
    // load_app_data passes the read error through without the "Corrupt file" prefix that load_data
    // adds.
    EXPECT_EQ(load_app_data(app).error(), "Is a directory");
    fs::remove(config() / "data.json");
    // The text is well-formed JSON except for one byte, so the UTF-8 check rejects it before
    // parsing.
    write_file(config() / "data.json", "{\"awsProfiles\":[],\"x\":\"\xff\"}");
    EXPECT_EQ(load_app_data(app).error(), "file is not valid UTF-8");
    // When the config folder cannot be resolved, every operation returns that error text
    // unchanged.
    app.fail_config_dir("no config folder");
    EXPECT_EQ(load_data(app).error(), "no config folder");
    EXPECT_EQ(save_data(app, AppData{}).error(), "no config folder");
    EXPECT_EQ(read_history(app).error(), "no config folder");
}

TEST_F(SettingsTest, SaveWritesIndentedJsonOwnerOnlyThroughTheTemporaryFile) {
    // A leftover temporary file with every permission set must not survive, nor pass its mode on
    // to the saved file.
    write_file(config() / "data.json.tmp", "left over by a crash, world readable");
    fs::permissions(config() / "data.json.tmp", fs::perms::all);
    AppData data;
    AwsProfile p;
    p.id = "p1";
    p.name = "Dev";
    p.secret_access_key = "never-on-disk";  // a caller's leftover: still not written
    data.aws_profiles.push_back(p);
    ASSERT_TRUE(save_app_data(app, data).has_value());

    EXPECT_FALSE(fs::exists(config() / "data.json.tmp"));
    // The exact layout: two-space indentation, every field present even when empty, no secret
    // field, and no final newline.
    EXPECT_EQ(read_file(config() / "data.json"),
              "{\n"
              "  \"awsProfiles\": [\n"
              "    {\n"
              "      \"id\": \"p1\",\n"
              "      \"name\": \"Dev\",\n"
              "      \"region\": \"\",\n"
              "      \"mode\": \"named\",\n"
              "      \"profileName\": \"\",\n"
              "      \"accessKeyId\": \"\"\n"
              "    }\n"
              "  ],\n"
              "  \"importConfigs\": []\n"
              "}");
    struct stat st{};
    ASSERT_EQ(stat((config() / "data.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The secret was never written, so the loaded data matches only once it is dropped here.
    data.aws_profiles[0].secret_access_key.reset();
    EXPECT_EQ(*load_app_data(app), data);
}

// Builds a history entry with a fixed finish time, so tests vary only the key, outcome and
// message.
LastImport entry(std::string key, bool ok, std::string message) { return {std::move(key), "2024-05-01T12:00:00Z", ok, std::move(message)}; }

TEST_F(SettingsTest, HistoryKeepsTheLastEntryPerImport) {
    // Unlike the settings file, a history file with a repeated import key is accepted, and the
    // later entry wins.
    write_file(config() / "history.json", R"({
      "a": {"key": "k1", "finishedAt": "", "ok": true, "message": "first"},
      "a": {"key": "", "finishedAt": "", "ok": false, "message": "second"}})");
    auto history = load_history(app);
    ASSERT_TRUE(history.has_value()) << history.error();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->at("a").message, "second");

    // Recording an entry rewrites the whole file from what was read, so import "a" is left with
    // one entry.
    record_history_entry(app, "b", entry("dump.sql.gz", true, "Completed in 0m 02s"));
    std::string text = read_file(config() / "history.json");
    // When the first and last positions agree, "a" occurs exactly once.
    EXPECT_EQ(text.find("\"a\""), text.rfind("\"a\""));  // once
    auto again = read_history(app);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->at("b").key, "dump.sql.gz");
    EXPECT_EQ(again->at("a").message, "second");
    struct stat st{};
    ASSERT_EQ(stat((config() / "history.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, HistoryUpdateLeavesAnUnparsableFileAlone) {
    const std::string broken = R"({"a": {"key": "k"}})";
    write_file(config() / "history.json", broken);
    // The history cannot be parsed, so recording leaves the file exactly as it was instead of
    // replacing it.
    record_history_entry(app, "b", entry("k", true, "m"));
    EXPECT_EQ(read_file(config() / "history.json"), broken);
    auto history = load_history(app);
    ASSERT_FALSE(history.has_value());
    EXPECT_EQ(history.error(), "Corrupt file " + (config() / "history.json").string() +
                                   ": missing field `finishedAt` at line 1 column 7");
    write_file(config() / "history.json", "[]");
    // A top-level array is rejected for not being a map.
    EXPECT_NE(load_history(app).error().find("expected a map"), std::string::npos);
}

TEST_F(SettingsTest, JobsEndingTogetherAllKeepTheirEntries) {
    constexpr int kJobs = 24;
    std::vector<std::thread> jobs;
    for (int i = 0; i < kJobs; ++i)
        jobs.emplace_back([&, i] { record_history_entry(app, "import-" + std::to_string(i), entry("k", true, "done")); });
    for (auto& t : jobs) t.join();
    auto history = read_history(app);
    ASSERT_TRUE(history.has_value()) << history.error();
    EXPECT_EQ(history->size(), static_cast<size_t>(kJobs));
}

// Two versions of the settings that differ in size, so a torn write would show.
AppData version(bool big) {
    AppData d;
    // 400 profiles against 3 makes the two files differ greatly in size, so a partly written file
    // would match neither.
    for (int i = 0; i < (big ? 400 : 3); ++i) d.aws_profiles.push_back({"p" + std::to_string(i), big ? "big" : "small"});
    return d;
}

// The child of the test below: saves the two versions in turn until it is killed.
class FixedConfigHandle : public test::TestAppHandle {
public:
    explicit FixedConfigHandle(fs::path dir) : dir_(std::move(dir)) {}
    // Every save in the child goes to the folder named in the environment, which is the parent's
    // settings folder.
    Result<fs::path> config_dir() const override { return dir_; }

private:
    fs::path dir_;
};

// At static initialization, a child started with TW_STORE_SAVE_LOOP saves in a loop and never
// reaches the tests.
[[maybe_unused]] const int save_loop_hook = [] {
    if (const char* dir = std::getenv("TW_STORE_SAVE_LOOP")) {
        FixedConfigHandle app{fs::path(dir)};
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        // Closing stdout ends the parent's read, so the parent knows saving has begun.
        std::fclose(stdout);
        // Bounded, should the parent never kill it.
        auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Alternates the small and big settings until the child is killed or the time bound
        // passes.
        for (bool big = false; std::chrono::steady_clock::now() < stop; big = !big) (void)save_app_data(app, version(big));
        std::_Exit(0);
    }
    return 0;
}();

TEST_F(SettingsTest, AKilledSaveLeavesTheOldOrTheNewFile) {
    // The first save ensures a settings file exists even if the child is killed before its first
    // save.
    ASSERT_TRUE(save_app_data(app, version(false)).has_value());
    const AppData small = version(false), big = version(true);
    for (int round = 0; round < 8; ++round) {
        int out = -1;
        pid_t child = test::spawn_self({{"TW_STORE_SAVE_LOOP", config().c_str()}}, &out);
        ASSERT_GT(child, 0);
        ASSERT_EQ(test::read_all(out), "ready\n");
        // The wait grows by 7 ms a round, from 5 ms in round 0 to 54 ms in round 7, so the kill
        // lands at different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        auto loaded = load_app_data(app);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        // The file must equal one whole version; a torn write would fail the load or match
        // neither.
        EXPECT_TRUE(*loaded == small || *loaded == big);
    }
}

}  // namespace
}  // namespace tw
