// Secrets against the real Secret Service (the private keyring of scripts/test-env).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>
#include <filesystem>

#include "lib/store/job_params.h"
#include "lib/store/keychain.h"
#include "lib/store/settings_file.h"
#include "support/store_test_util.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

using test::import_config;
using test::keys_profile;
using test::read_file;
using test::secret_tool_lookup;
using test::unique_id;
using test::write_file;

// Every file under the tree, as one text, to look for secrets in.
std::string all_file_bytes(const std::filesystem::path& root) {
    // Concatenates every regular file in the tree, so a secret left in a temporary or extra file
    // is found too, not only in data.json.
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) out += read_file(e.path());
    return out;
}

// Each test saves under ids from unique_id; keyring items are named after these ids, so one test's
// items are not another's.
class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_KEYRING(); }
    test::TestAppHandle app;
    std::string pid = unique_id("prof");
    std::string iid = unique_id("imp");
};

TEST_F(SecretsTest, SaveMovesSecretsToTheStoreAndLoadAnswersMarkers) {
    const std::string secret = "wJalr XUtnFEMI/K7MDENG \"q\" ü ";  // kept exactly, blanks included
    const std::string password = "p@ss\\word";
    AppData data;
    data.aws_profiles.push_back(keys_profile(pid, secret, std::nullopt));
    data.import_configs.push_back(import_config(iid, pid, password));
    // save_data, unlike save_app_data, moves the secret fields into the keyring before writing the
    // file.
    ASSERT_TRUE(save_data(app, data).has_value());

    auto file = app.root() / "config/com.orvanta.tidewell/data.json";
    std::string text = read_file(file);
    // Not even the secret fields' names are written.
    for (const char* key : {"secretAccessKey", "sessionToken", "password"}) EXPECT_EQ(text.find(key), std::string::npos) << key;
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The settings file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // "wJalr" opens the secret, so any file holding even part of it would be found.
    EXPECT_EQ(all_file_bytes(app.root()).find("wJalr"), std::string::npos);
    EXPECT_EQ(all_file_bytes(app.root()).find(password), std::string::npos);

    // The item holds the secret byte for byte, blanks and quotes included. No session token was
    // given, so no item exists for it.
    EXPECT_EQ(secret_tool_lookup(aws_secret_key_account(pid)), secret);
    EXPECT_EQ(secret_tool_lookup(aws_session_token_account(pid)), std::nullopt);
    EXPECT_EQ(secret_tool_lookup(mysql_password_account(iid)), password);

    // Load answers markers rather than secrets: std::nullopt means an item exists in the keyring,
    // and an empty text means there is none.
    auto loaded = load_data(app);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_EQ(loaded->aws_profiles.size(), 1u);
    EXPECT_EQ(loaded->aws_profiles[0].secret_access_key, std::nullopt);       // stored
    EXPECT_EQ(loaded->aws_profiles[0].session_token, std::string());          // none stored
    EXPECT_EQ(loaded->import_configs[0].mysql.password, std::nullopt);        // stored

    // Saving what load_data answered keeps every item; an empty text removes one.
    ASSERT_TRUE(save_data(app, *loaded).has_value());
    // Saving the markers back leaves the stored items as they were.
    EXPECT_EQ(secret_tool_lookup(aws_secret_key_account(pid)), secret);
    EXPECT_EQ(secret_tool_lookup(mysql_password_account(iid)), password);
    AppData cleared = *loaded;
    // An empty text on save deletes the item.
    cleared.import_configs[0].mysql.password = "";
    ASSERT_TRUE(save_data(app, cleared).has_value());
    EXPECT_EQ(secret_tool_lookup(mysql_password_account(iid)), std::nullopt);
    // After the deletion a load answers an empty text instead of the marker.
    EXPECT_EQ(load_data(app)->import_configs[0].mysql.password, std::string());

    // The saved password reaches the job; without an item it is empty.
    auto job = load_import_config(app, iid);
    ASSERT_TRUE(job.has_value()) << job.error();
    // load_import_config fills the password from the keyring; with the item deleted it gets an
    // empty text.
    EXPECT_EQ(job->config.mysql.password, std::string());
    // Saving the original data, with its plain password, writes the item again.
    ASSERT_TRUE(save_data(app, data).has_value());
    // The job now receives the stored password itself, not the marker.
    EXPECT_EQ(load_import_config(app, iid)->config.mysql.password, password);
}

TEST_F(SecretsTest, RemovedRecordsAndNamedProfilesLoseTheirItems) {
    std::string other = unique_id("prof");
    AppData data;
    data.aws_profiles = {keys_profile(pid, "s1", "t1"), keys_profile(other, "s2", "t2")};
    data.import_configs = {import_config(iid, pid, "pw")};
    ASSERT_TRUE(save_data(app, data).has_value());
    // The other profile's token item exists before the second save, so its absence afterwards
    // comes from that save.
    ASSERT_EQ(secret_tool_lookup(aws_session_token_account(other)), "t2");

    // pid turns "named" with its secret fields absent; other and the import leave.
    AppData next;
    // Absent fields would usually keep the items, but switching the profile to named mode removes
    // them. The other profile and the import are left out of the data, so their items go as well.
    next.aws_profiles = {keys_profile(pid, std::nullopt, std::nullopt)};
    next.aws_profiles[0].mode = AwsProfileMode::Named;
    ASSERT_TRUE(save_data(app, next).has_value());
    for (const auto& account : {aws_secret_key_account(pid), aws_session_token_account(pid), aws_secret_key_account(other),
                                aws_session_token_account(other), mysql_password_account(iid)})
        EXPECT_EQ(secret_tool_lookup(account), std::nullopt) << account;

    auto loaded = load_data(app);
    ASSERT_TRUE(loaded.has_value());
    // A named profile loads with empty texts, never the markers that stand for stored items.
    EXPECT_EQ(loaded->aws_profiles[0].secret_access_key, std::string());
    EXPECT_EQ(loaded->aws_profiles[0].session_token, std::string());
    // Saving again deletes items that are already gone: no error.
    EXPECT_TRUE(save_data(app, AppData{}).has_value());
}

TEST_F(SecretsTest, LoadMigratesSecretsOutOfAnOldFile) {
    std::string named = unique_id("prof");
    // The named profile has items from an earlier save; the migration removes them.
    AppData earlier;
    // This save leaves keyring items for the profile that the hand-written file below declares as
    // named.
    earlier.aws_profiles = {keys_profile(named, "old-secret", "old-token")};
    ASSERT_TRUE(save_data(app, earlier).has_value());

    auto file = app.root() / "config/com.orvanta.tidewell/data.json";
    // A settings file in the older shape, with plain-text secrets for a keys profile, a named
    // profile and an import.
    write_file(file, R"({"awsProfiles":[
        {"id":")" + pid + R"(","name":"k","mode":"keys","accessKeyId":"AK","secretAccessKey":"mig-secret"},
        {"id":")" + named + R"(","name":"n","mode":"named","secretAccessKey":"x","sessionToken":"y"}],
      "importConfigs":[{"id":")" + iid + R"(","name":"i","awsProfileId":")" + pid + R"(","bucket":"b",
        "mysql":{"mysqlPath":"/usr/bin/mysql","host":"h","port":1,"user":"u","password":"mig-pw"},"database":"d"}]})");

    // Loading moves the keys profile's secret and the import's password into the keyring and
    // deletes the named profile's items, including those from the earlier save.
    auto loaded = load_data(app);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(secret_tool_lookup(aws_secret_key_account(pid)), "mig-secret");
    EXPECT_EQ(secret_tool_lookup(mysql_password_account(iid)), "mig-pw");
    EXPECT_EQ(secret_tool_lookup(aws_secret_key_account(named)), std::nullopt);
    EXPECT_EQ(secret_tool_lookup(aws_session_token_account(named)), std::nullopt);
    // The file was rewritten by the load, without the migrated values or the secret fields' names.
    std::string text = read_file(file);
    // "mig-" begins both migrated values.
    EXPECT_EQ(text.find("mig-"), std::string::npos);
    EXPECT_EQ(text.find("secretAccessKey"), std::string::npos);

    // After migration the loaded data holds markers exactly as after a normal save.
    EXPECT_EQ(loaded->aws_profiles[0].secret_access_key, std::nullopt);
    EXPECT_EQ(loaded->aws_profiles[0].session_token, std::string());
    EXPECT_EQ(loaded->aws_profiles[1].secret_access_key, std::string());
    EXPECT_EQ(loaded->aws_profiles[1].session_token, std::string());
    EXPECT_EQ(loaded->import_configs[0].mysql.password, std::nullopt);
}

TEST_F(SecretsTest, FillAwsSecretsTakesOnlyAbsentFields) {
    AppData data;
    data.aws_profiles = {keys_profile(pid, "stored-secret", std::nullopt)};
    ASSERT_TRUE(save_data(app, data).has_value());

    AwsProfile absent = keys_profile(pid, std::nullopt, std::nullopt);
    // Only std::nullopt fields are looked up; the secret comes from the item saved above.
    ASSERT_TRUE(fill_aws_secrets(absent).has_value());
    EXPECT_EQ(absent.secret_access_key, "stored-secret");
    EXPECT_EQ(absent.session_token, std::string());  // no item

    // Commands on the runtime's threads fill secrets at the same time.
    std::vector<std::thread> threads;
    // Counts fills that succeed with the right value; 8 threads of 5 fills each must give 40.
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                AwsProfile p = keys_profile(pid, std::nullopt, std::nullopt);
                if (fill_aws_secrets(p) && p.secret_access_key == "stored-secret") ++right;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(right.load(), 40);

    // Given fields are kept as they are: the empty secret is not replaced, even though an item
    // exists.
    AwsProfile given = keys_profile(pid, "", "tok");
    ASSERT_TRUE(fill_aws_secrets(given).has_value());
    EXPECT_EQ(given.secret_access_key, std::string());
    EXPECT_EQ(given.session_token, "tok");
}

// Run as a child process of the test below, without a session bus.
int no_bus_probe() {
    // Runs with no session bus, so the read must fail; exit code 3 marks an unexpected success.
    auto got = keychain_get(aws_secret_key_account("probe"));
    if (got) return 3;
    // The error text goes to stdout for the parent test to inspect.
    std::fputs(got.error().c_str(), stdout);
    AppData data;
    data.aws_profiles = {test::keys_profile("probe", "s", std::nullopt)};
    // Syncing a profile that has a secret must try a keyring write and fail; exit code 4 marks an
    // unexpected success.
    auto saved = sync_secrets(data, AppData{});
    if (saved) return 4;
    // The leading newline separates the write error from the read error; the parent searches for
    // it.
    std::fputs(("\n" + saved.error()).c_str(), stdout);
    return 0;
}

// Runs during static initialization, before any test, so a child started with
// TW_STORE_NO_BUS_PROBE runs only the probe.
[[maybe_unused]] const int probe_hook = [] {
    if (std::getenv("TW_STORE_NO_BUS_PROBE")) {
        int rc = no_bus_probe();
        std::fflush(stdout);
        // std::_Exit skips static destructors and atexit handlers, so stdout is flushed explicitly
        // just before it.
        std::_Exit(rc);
    }
    return 0;
}();

TEST(SecretsWithoutBus, OperationsFailWithTheStoreTexts) {
    test::TempDir runtime_dir("tw-nobus");
    int out = -1;
    // The child reruns this test binary; a nullptr value removes the variable from its
    // environment. Its output comes back on out.
    pid_t child = test::spawn_self({{"DBUS_SESSION_BUS_ADDRESS", nullptr},
                                    {"DISPLAY", nullptr},
                                    {"XDG_RUNTIME_DIR", runtime_dir.path().c_str()},  // no bus socket there either
                                    {"TW_STORE_NO_BUS_PROBE", "1"}},
                                   &out);
    ASSERT_GT(child, 0);
    // Reads the child's whole output before waiting, so a full pipe cannot block the child.
    std::string text = test::read_all(out);
    int status = 0;
    waitpid(child, &status, 0);
    // A normal exit with code 0 means both operations failed as the probe expects; the output
    // explains any other code.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;
    // Either of two texts is accepted for the failed read.
    EXPECT_TRUE(text.starts_with("Keychain read failed for aws:probe:secret-access-key: ") ||
                text.starts_with("Keychain unavailable: "))
        << text;
    EXPECT_NE(text.find("\nKeychain write failed for aws:probe:secret-access-key: "), std::string::npos) << text;
}

}  // namespace
}  // namespace tw
