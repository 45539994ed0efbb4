// The configuration built from a profile: region rules, static keys and the local profile
// choice, read back from the configuration (no request is sent).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "s3/sdk_config.h"

namespace fs = std::filesystem;
using namespace tw;

namespace {

// What built() reads back from a configuration: provider is the credentials provider's name, and
// key is "<error>" when the credentials cannot be resolved.
struct Expect {
    std::string region, key, secret;
    std::optional<std::string> token;
    std::string provider;
};

class s3_sdk_config : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, giving each test a folder of its own that TearDown
        // removes.
        char tmpl[] = "/tmp/tw-sdk-config.XXXXXX";
        home = mkdtemp(tmpl);
        // The config has a default region and a separate region for "picked"; the credentials hold
        // three sections with different keys, so each case can show which one was chosen.
        std::ofstream(home / "config") << "[default]\nregion = eu-south-1\n[profile picked]\nregion = sa-east-1\n";
        std::ofstream(home / "credentials") << "[default]\naws_access_key_id = AKIDDEFAULT\naws_secret_access_key = d\n"
                                               "[picked]\naws_access_key_id = AKIDPICKED\naws_secret_access_key = p\n"
                                               "[other]\naws_access_key_id = AKIDOTHER\naws_secret_access_key = o\n";
        // These variables go into an aws::Env handed to build_sdk_config, not into the process
        // environment; instance metadata is disabled so the default chain does not look for it.
        env.vars = {{"HOME", home.string()},
                    {"AWS_CONFIG_FILE", (home / "config").string()},
                    {"AWS_SHARED_CREDENTIALS_FILE", (home / "credentials").string()},
                    {"AWS_EC2_METADATA_DISABLED", "true"}};
    }
    void TearDown() override { fs::remove_all(home); }

    Expect built(const AwsProfile& profile, const aws::Env& e) {
        auto config = build_sdk_config(profile, e);
        auto creds = config->credentials->credentials();
        if (!creds) return {config->region.value_or("<none>"), "<error>", "", std::nullopt, ""};
        return {config->region.value_or("<none>"), creds->access_key_id, creds->secret_access_key, creds->session_token,
                creds->provider_name};
    }

    fs::path home;
    aws::Env env;
};

// Fills every field a case varies; id and name are fixed, and profile_name defaults to empty.
AwsProfile profile(AwsProfileMode mode, std::string region, std::string key, std::optional<std::string> secret,
                   std::optional<std::string> token, std::string profile_name = "") {
    AwsProfile p;
    p.id = "p";
    p.name = "n";
    p.mode = mode;
    p.region = std::move(region);
    p.access_key_id = std::move(key);
    p.secret_access_key = std::move(secret);
    p.session_token = std::move(token);
    p.profile_name = std::move(profile_name);
    return p;
}

}  // namespace

TEST_F(s3_sdk_config, RegionKeysAndProfileChoice) {
    using M = AwsProfileMode;
    struct Case {
        const char* name;
        AwsProfile in;
        std::map<std::string, std::string> extra_env;
        Expect expect;
    };
    // U+2003 EM SPACE, three bytes in UTF-8: the cases that use it show that trimming covers
    // Unicode white space, not only ASCII.
    const char* em_space = "\xE2\x80\x83";  // Unicode white space
    // Keys mode trims region, key, secret and token, and its provider is "tidewell"; a blank token
    // becomes none, a blank region falls back to the config's default, and profileName is ignored.
    // Named mode takes key and secret from the chosen credentials section, never the token, uses
    // the profile's region unless one is given, and with a blank name uses AWS_PROFILE or else
    // default. With no region in either place the result is us-east-1.
    std::vector<Case> cases = {
        {"keys trimmed, token kept", profile(M::Keys, " eu-west-2\t", " AKID ", "\tsecret\n", "  tok  "), {},
         {"eu-west-2", "AKID", "secret", "tok", "tidewell"}},
        {"absent secret and token", profile(M::Keys, "", "AKID", std::nullopt, std::nullopt), {},
         {"eu-south-1", "AKID", "", std::nullopt, "tidewell"}},
        {"empty token", profile(M::Keys, "us-west-1", "AKID", "s", ""), {}, {"us-west-1", "AKID", "s", std::nullopt, "tidewell"}},
        {"token of Unicode blanks", profile(M::Keys, "us-west-1", "", "s", std::string(" ") + em_space + "\n"), {},
         {"us-west-1", "", "s", std::nullopt, "tidewell"}},
        {"keys ignore profileName", profile(M::Keys, "us-west-1", "AKID", "s", std::nullopt, "picked"), {},
         {"us-west-1", "AKID", "s", std::nullopt, "tidewell"}},
        {"named takes the profile and its region", profile(M::Named, " ", "AKID", "s", "t", "  picked  "), {},
         {"sa-east-1", "AKIDPICKED", "p", std::nullopt, "profile picked"}},
        {"named with the profile's own region replaced", profile(M::Named, "ap-east-1", "", "", "", "picked"), {},
         {"ap-east-1", "AKIDPICKED", "p", std::nullopt, "profile picked"}},
        {"named of blanks uses the default chain", profile(M::Named, "", "", "", "", std::string(em_space) + " "), {},
         {"eu-south-1", "AKIDDEFAULT", "d", std::nullopt, "profile default"}},
        {"named of blanks follows AWS_PROFILE", profile(M::Named, "", "", "", "", " "), {{"AWS_PROFILE", "other"}},
         {"us-east-1", "AKIDOTHER", "o", std::nullopt, "profile other"}},
        {"no region anywhere", profile(M::Keys, "  ", "AKID", "s", std::nullopt), {{"AWS_CONFIG_FILE", "/nonexistent"}},
         {"us-east-1", "AKID", "s", std::nullopt, "tidewell"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a copy of the base Env, so one case's extra variables never reach the
        // next case.
        aws::Env e = env;
        for (auto& [k, v] : c.extra_env) e.vars[k] = v;
        Expect got = built(c.in, e);
        EXPECT_EQ(got.region, c.expect.region);
        EXPECT_EQ(got.key, c.expect.key);
        EXPECT_EQ(got.secret, c.expect.secret);
        EXPECT_EQ(got.token, c.expect.token);
        EXPECT_EQ(got.provider, c.expect.provider);
    }
}
