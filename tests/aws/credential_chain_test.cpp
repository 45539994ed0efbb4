// The credential and region chains, each case proven by the access key id that signed the
// GetCallerIdentity call reaching the STS stub.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include "aws/sdk_config.h"
#include "aws/sts_client.h"
#include "stubs/stub_process.h"

namespace fs = std::filesystem;
using namespace tw::aws;

namespace {

// Creates any missing parent directories, then writes text, replacing earlier content.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Lowercase hex SHA-1. The SSO token cache files below are named by it, from the session name or
// the legacy start URL.
std::string sha1_hex(const std::string& s) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(s.data(), s.size(), out, &len, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", out[i]);
    return hex;
}

class aws_chain : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh temporary HOME, removed in TearDown, so config files and the SSO
        // cache never carry over between tests.
        char tmpl[] = "/tmp/tw-chain.XXXXXX";
        home = mkdtemp(tmpl);
        // The chain sees only this environment. STS and SSO go to the stub, and instance metadata
        // stays off unless a case turns it on. PATH lets credential_process commands find python3
        // and sh.
        env.vars = {{"HOME", home.string()},
                    {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                    {"AWS_ENDPOINT_URL_STS", stub.url()},
                    {"AWS_ENDPOINT_URL_SSO", stub.url()},
                    {"AWS_EC2_METADATA_DISABLED", "true"}};
    }
    void TearDown() override { fs::remove_all(home); }

    // The caller's ARN as the stub saw it, or the error's texts.
    std::string caller(std::optional<std::string> profile = std::nullopt, std::optional<std::string> region = "us-east-1") {
        auto config = load_sdk_config({region, nullptr, profile, env});
        auto id = StsClient(config).get_caller_identity();
        // Errors come back as text starting with "error: ", so tests can check them as strings.
        if (!id) return "error: " + id.error().chain_text() + " (" + id.error().detail + ")";
        return id->arn.value_or("");
    }

    tw::test::AwsStub stub;
    fs::path home;
    Env env;
};

// The ARNs these tests expect start with this prefix followed by the signing access key id, so a
// case names its expected source by the id alone.
const char* kUser = "arn:aws:iam::123456789012:user/";

}  // namespace

TEST_F(aws_chain, ProfileSourcesInTheirOrder) {
    struct Case {
        const char* name;
        std::string config;
        std::string credentials;
        std::map<std::string, std::string> env;
        std::optional<std::string> profile;
        std::string expect;  // ARN prefix
    };
    // A command that prints credential_process JSON with key id AKIDPROC. It needs python3 on
    // PATH.
    std::string process =
        "python3 -c \"import json; print(json.dumps({'Version': 1, 'AccessKeyId': 'AKIDPROC', "
        "'SecretAccessKey': 'proc-secret'}))\"";
    // Each case gives the config file, the credentials file, extra environment, an explicit
    // profile and the expected key id. The role, SSO, web identity, container and metadata cases
    // expect the ASIA ids those exchanges yield from the stub. The named-profile case also shows
    // that an inline # comment is cut from a value.
    std::vector<Case> cases = {
        {"environment beats the profile", "", "[default]\naws_access_key_id = AKIDPROFILE\naws_secret_access_key = profile-secret\n",
         {{"AWS_ACCESS_KEY_ID", "AKIDENV"}, {"AWS_SECRET_ACCESS_KEY", "env-secret"}}, std::nullopt, "AKIDENV"},
        {"static keys of the default profile", "", "[default]\naws_access_key_id = AKIDPROFILE\naws_secret_access_key = profile-secret\n",
         {}, std::nullopt, "AKIDPROFILE"},
        {"AWS_PROFILE selects", "[profile other]\naws_access_key_id = AKIDPROFILE\naws_secret_access_key = profile-secret\n",
         "[default]\naws_access_key_id = AKIDSTATIC\naws_secret_access_key = wrong\n", {{"AWS_PROFILE", "other"}},
         std::nullopt, "AKIDPROFILE"},
        {"a named profile beats AWS_PROFILE", "",
         "[picked]\naws_access_key_id = AKIDPROFILE # inline comment\naws_secret_access_key = profile-secret\n",
         {{"AWS_PROFILE", "missing"}}, "picked", "AKIDPROFILE"},
        {"assume role from a source profile",
         "[profile role]\nrole_arn = arn:aws:iam::123456789012:role/r\nsource_profile = src\n",
         "[src]\naws_access_key_id = AKIDSOURCE\naws_secret_access_key = source-secret\n", {}, "role", "ASIAROLE"},
        {"assume role from instance metadata",
         "[profile role]\nrole_arn = arn:aws:iam::123456789012:role/r\ncredential_source = Ec2InstanceMetadata\n", "",
         {{"AWS_EC2_METADATA_DISABLED", "false"}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", "{stub}"}}, "role", "ASIAROLE"},
        {"credential_process", "[profile proc]\ncredential_process = " + process + "\n", "", {}, "proc", "AKIDPROC"},
        {"single sign-on through an sso-session",
         "[profile sso]\nsso_session = corp\nsso_account_id = 123456789012\nsso_role_name = Admin\n"
         "[sso-session corp]\nsso_start_url = https://corp.example/start\nsso_region = eu-west-1\n",
         "", {}, "sso", "ASIASSO"},
        {"legacy single sign-on",
         "[profile sso]\nsso_start_url = https://legacy.example/start\nsso_region = eu-west-1\n"
         "sso_account_id = 123456789012\nsso_role_name = Admin\n",
         "", {}, "sso", "ASIASSO"},
        {"web identity from the profile",
         "[profile web]\nrole_arn = arn:aws:iam::123456789012:role/w\nweb_identity_token_file = {home}/token\n", "", {},
         "web", "ASIAWEB"},
        {"web identity from the environment", "", "",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", "{home}/token"}, {"AWS_ROLE_ARN", "arn:aws:iam::1:role/w"}}, std::nullopt,
         "ASIAWEB"},
        {"container", "", "",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "{stub}/container-creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "container-auth"}},
         std::nullopt, "ASIACONT"},
        {"instance metadata", "", "",
         {{"AWS_EC2_METADATA_DISABLED", "false"}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", "{stub}"}}, std::nullopt,
         "ASIAIMDS"},
    };
    // The token file the web identity cases reach through {home}/token.
    write(home / "token", "web-token\n");
    // Cache entries with a far expiry, so both SSO cases find a token without any login step.
    write(home / ".aws/sso/cache" / (sha1_hex("corp") + ".json"),
          R"({"accessToken":"sso-token","expiresAt":"2099-01-01T00:00:00Z"})");
    write(home / ".aws/sso/cache" / (sha1_hex("https://legacy.example/start") + ".json"),
          R"({"accessToken":"sso-token","expiresAt":"2099-01-01T00:00:00Z"})");
    // Replaces every {home} and {stub} placeholder, so paths and URLs known only at run time can
    // appear in the case table.
    auto fill = [&](std::string s) {
        for (auto [from, to] : {std::pair{std::string("{home}"), home.string()}, std::pair{std::string("{stub}"), stub.url()}})
            for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
        return s;
    };
    Env base = env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(home / ".aws/config", fill(c.config));
        write(home / ".aws/credentials", fill(c.credentials));
        // The environment is reset for each case, so one case's variables never reach the next.
        // Both files are rewritten too, empty when a case has none.
        env = base;
        for (auto& [k, v] : c.env) env.vars[k] = fill(v);
        // rfind(x, 0) == 0 tests for a prefix. The second call to caller only prints the result
        // when the check fails.
        EXPECT_EQ(caller(c.profile).rfind(kUser + c.expect, 0), 0u) << caller(c.profile);
    }
}

TEST_F(aws_chain, FailuresSayWhatIsMissing) {
    struct Case {
        const char* name;
        std::string config;
        std::optional<std::string> profile;
        std::string expect;
    };
    // A cache entry long expired, for the session named old.
    write(home / ".aws/sso/cache" / (sha1_hex("old") + ".json"),
          R"({"accessToken":"sso-token","expiresAt":"2001-01-01T00:00:00Z"})");
    // Each expect is a substring of the error text. In the STS case, the source keys carry a wrong
    // secret, so the service's SignatureDoesNotMatch code must reach the message.
    std::vector<Case> cases = {
        {"missing named profile", "", "nope", "failed to load credentials: the profile `nope` is not in the configuration files"},
        {"expired sso session",
         "[profile s]\nsso_session = old\nsso_account_id = 1\nsso_role_name = r\n[sso-session old]\n"
         "sso_start_url = https://x\nsso_region = us-east-1\n",
         "s", "has expired"},
        {"failing credential_process", "[profile p]\ncredential_process = sh -c \"echo denied >&2; exit 3\"\n", "p",
         "credential_process `sh` exited with status 3"},
        {"role without a source", "[profile r]\nrole_arn = arn:aws:iam::1:role/r\n", "r",
         "has role_arn but neither source_profile nor credential_source"},
        {"assume role refused by STS",
         "[profile r]\nrole_arn = arn:aws:iam::1:role/r\nsource_profile = bad\n[profile bad]\n"
         "aws_access_key_id = AKIDSOURCE\naws_secret_access_key = not-the-secret\n",
         "r", "SignatureDoesNotMatch"},
        {"nothing anywhere", "", std::nullopt, "no credentials found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the config file is written. This test's fresh HOME has no credentials file, so
        // nothing else can supply keys.
        write(home / ".aws/config", c.config);
        std::string got = caller(c.profile);
        EXPECT_NE(got.find(c.expect), std::string::npos) << got;
        EXPECT_EQ(got.rfind("error: ", 0), 0u) << got;
    }
}

// The precedence this test shows: an explicit region beats AWS_REGION, which beats
// AWS_DEFAULT_REGION, which beats the profile's region. Instance metadata answers only when
// nothing else does.
TEST_F(aws_chain, RegionChain) {
    write(home / ".aws/config", "[default]\nregion = eu-south-1\n[profile other]\nregion = sa-east-1\n");
    auto region = [&](Env e, std::optional<std::string> profile = std::nullopt) {
        // No explicit region is given, so the chain decides.
        return load_sdk_config({std::nullopt, nullptr, profile, e})->region.value_or("<none>");
    };
    EXPECT_EQ(region(env), "eu-south-1");
    EXPECT_EQ(region(env, "other"), "sa-east-1");
    Env e = env;
    e.vars["AWS_DEFAULT_REGION"] = "us-west-1";
    EXPECT_EQ(region(e), "us-west-1");
    e.vars["AWS_REGION"] = "us-west-2";
    EXPECT_EQ(region(e), "us-west-2");
    EXPECT_EQ(load_sdk_config({"ap-east-1", nullptr, std::nullopt, e})->region, "ap-east-1");
    write(home / ".aws/config", "");
    EXPECT_EQ(region(env), "<none>");
    // e starts again from env, dropping both region variables, and the config is empty. That
    // leaves only the metadata stub, which answers ca-central-1.
    e = env;
    e.vars["AWS_EC2_METADATA_DISABLED"] = "false";
    e.vars["AWS_EC2_METADATA_SERVICE_ENDPOINT"] = stub.url();
    EXPECT_EQ(region(e), "ca-central-1");
}

TEST_F(aws_chain, CredentialsAreFetchedAtTheFirstRequestOnly) {
    // Loading never runs the chain: a failing credential_process only shows at the request.
    write(home / ".aws/config", "[profile p]\ncredential_process = sh -c \"echo ran >> " + (home / "runs").string() +
                                    "; exit 1\"\n");
    // Loading with a failing credential_process still succeeds here.
    auto config = load_sdk_config({"us-east-1", nullptr, "p", env});
    EXPECT_FALSE(fs::exists(home / "runs"));
    EXPECT_FALSE(StsClient(config).get_caller_identity());
    EXPECT_TRUE(fs::exists(home / "runs"));
}
