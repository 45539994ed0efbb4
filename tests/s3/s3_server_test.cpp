// The four commands against the S3-compatible test server (which checks signatures),
// seeded and cross-checked with /usr/bin/aws, and the STS stub for verification.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "common/json.h"
#include "lib/app/s3_commands.h"
#include "stub_env.h"
#include "stubs/stub_process.h"
#include "support/test_app_handle.h"

namespace fs = std::filesystem;
using namespace tw;

namespace {

// Answers the test server's address from TW_TEST_S3_ENDPOINT, or an empty string when it is unset;
// SetUp refuses the empty answer before any test body runs.
std::string endpoint() {
    const char* e = std::getenv("TW_TEST_S3_ENDPOINT");
    return e ? e : "";
}

// Runs /usr/bin/aws against the test server with a home of its own; answers its output.
std::string aws_cli(const fs::path& home, const std::string& args, int* status = nullptr) {
    // The proxy variables are dropped so the CLI talks to the local server directly, the keys are
    // fixed to S3RVER for both id and secret, and the config and credentials files point at
    // /dev/null so no AWS setup of the user's is read; stderr is merged into the captured text.
    std::string cmd = "env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY HOME=" + home.string() +
                      " AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_DEFAULT_REGION=us-east-1"
                      " AWS_CONFIG_FILE=/dev/null AWS_SHARED_CREDENTIALS_FILE=/dev/null"
                      " /usr/bin/aws --endpoint-url " + endpoint() + " " + args + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose answers the command's wait status; without a status pointer any nonzero status fails
    // the test and prints the command and its output, while with one the caller judges the status
    // itself.
    int rc = pclose(p);
    if (status) *status = rc;
    else EXPECT_EQ(rc, 0) << cmd << "\n" << out;
    return out;
}

// Bucket names get eight zero-padded hex digits from std::random_device after the tag, so repeated
// runs against the same server do not meet buckets of earlier runs.
std::string unique(const char* tag) {
    std::random_device rd;
    return fmt::format("tw-{}-{:08x}", tag, rd());
}

class s3_server : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserting here stops the test before env.s3 would point the SDK at an empty endpoint.
        ASSERT_FALSE(endpoint().empty()) << "TW_TEST_S3_ENDPOINT is not set: run inside scripts/test-env";
        env.s3(endpoint());
        // The CLI's HOME is a folder inside the env's temporary home, so whatever it writes there
        // is removed with that home when AwsEnv is destroyed.
        cli_home = env.home() / "cli";
        fs::create_directories(cli_home);
    }
    // Every upload reuses one body file, overwritten each time; the key is single-quoted for the
    // shell, and the default body "x" makes each object one byte long.
    void put(const std::string& bucket, const std::string& key, const std::string& body = "x") {
        auto file = env.home() / "body";
        std::ofstream(file) << body;
        aws_cli(cli_home, "s3api put-object --bucket " + bucket + " --key '" + key + "' --body " + file.string());
    }
    std::string make_bucket(const char* tag) {
        std::string b = unique(tag);
        aws_cli(cli_home, "s3api create-bucket --bucket " + b);
        return b;
    }
    // Keys that match the ones aws_cli gives the CLI, so the commands and the CLI act on the same
    // account.
    AwsProfile good() { return test::keys_profile("S3RVER", "S3RVER"); }

    test::AwsEnv env;
    fs::path cli_home;
    test::TestAppHandle app;
};

}  // namespace

TEST_F(s3_server, ListBucketsAnswersNamesInByteOrder) {
    std::string base = unique("order");
    // The suffixes make byte order visible: '-' (0x2D) sorts before '.' (0x2E), which sorts before
    // 'a' (0x61), so the expected order is base-a, base-b, base.b, basea.
    for (auto suffix : {"-b", ".b", "-a", "a"}) aws_cli(cli_home, "s3api create-bucket --bucket " + base + suffix);
    auto names = list_buckets(app, good());
    ASSERT_TRUE(names) << names.error();
    std::vector<std::string> ours;
    for (auto& n : *names)
        if (n.starts_with(base)) ours.push_back(n);
    EXPECT_EQ(ours, (std::vector<std::string>{base + "-a", base + "-b", base + ".b", base + "a"}));
    // The whole answer must be sorted, including buckets left on the server by other tests.
    EXPECT_TRUE(std::is_sorted(names->begin(), names->end()));
    // Every bucket the CLI sees, and no other.
    std::string cli = aws_cli(cli_home, "s3api list-buckets --query 'Buckets[].Name' --output text");
    // Each name the command answers must occur somewhere in the CLI's text output.
    for (auto& n : *names) EXPECT_NE(cli.find(n), std::string::npos) << n;
}

TEST_F(s3_server, FindLatestPagesThroughMoreThanAThousandKeys) {
    std::string bucket = make_bucket("latest");
    auto dir = env.home() / "bulk";
    fs::create_directories(dir);
    // 1005 small files plus one dump put the bulk/ listing past 1000 keys, the size of one S3 list
    // page, so find_latest has to follow the continuation to reach the last key.
    for (int i = 0; i < 1005; ++i) std::ofstream(dir / fmt::format("f{:04}.txt", i)) << i;
    // "zz-" sorts after every "fNNNN.txt" key, which places this dump on the second page.
    std::ofstream(dir / "zz-old.sql.gz") << "old";
    aws_cli(cli_home, "s3 cp --recursive --quiet " + dir.string() + " s3://" + bucket + "/bulk/");
    // The pause of more than a second gives the next upload a later modification time than the
    // bulk copy, even at whole-second resolution.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    put(bucket, "dumps/2024/newest.SQL", "newest");

    auto latest = find_latest(app, good(), bucket, "");
    ASSERT_TRUE(latest) << latest.error();
    ASSERT_TRUE(latest->has_value());
    EXPECT_EQ((*latest)->key, "dumps/2024/newest.SQL");
    EXPECT_EQ((*latest)->size, 6u);
    std::string head = aws_cli(cli_home, "s3api head-object --bucket " + bucket + " --key dumps/2024/newest.SQL");
    // head-object prints the ETag with its quotes escaped as \", so the expected text wraps the
    // answered etag in escaped quotes; the answered etag therefore carries no quotes of its own.
    EXPECT_NE(head.find("\\\"" + (*latest)->etag + "\\\""), std::string::npos) << head;

    auto in_bulk = find_latest(app, good(), bucket, "bulk/");  // the one dump sits on the second page
    ASSERT_TRUE(in_bulk && in_bulk->has_value());
    EXPECT_EQ((*in_bulk)->key, "bulk/zz-old.sql.gz");

    // Under "bulk/f" there are only .txt files, so the call succeeds and answers an empty optional
    // rather than an error.
    auto none = find_latest(app, good(), bucket, "bulk/f");
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value());
}

TEST_F(s3_server, FolderListingOfAPrefixWithAndWithoutSlash) {
    std::string bucket = make_bucket("folder");
    // "dumps/" is an object whose key ends in a slash, and "dumps.sql" shares the "dumps" prefix
    // without one.
    for (auto key : {"dumps/", "dumps/a.sql", "dumps/2024/b.sql", "dumps.sql", "top/x.gz"}) put(bucket, key);
    struct Case {
        const char* prefix;
        std::vector<std::string> folders;
        std::vector<std::string> files;
    };
    // With "dumps/" the object named exactly like the prefix is not listed as a file; with "dumps"
    // everything under "dumps/" folds into one folder and "dumps.sql" is a file; with an empty
    // prefix only the top level shows.
    Case cases[] = {
        {"dumps/", {"dumps/2024/"}, {"dumps/a.sql"}},
        {"dumps", {"dumps/"}, {"dumps.sql"}},
        {"", {"dumps/", "top/"}, {"dumps.sql"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        auto listing = list_s3_folder(app, good(), bucket, c.prefix);
        ASSERT_TRUE(listing) << listing.error();
        EXPECT_EQ(listing->folders, c.folders);
        std::vector<std::string> files;
        for (auto& f : listing->files) files.push_back(f.key);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(s3_server, RefusalsAndTransportFailuresInTheirTwoForms) {
    auto wrong = list_buckets(app, test::keys_profile("S3RVER", "not-the-secret"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().rfind("SignatureDoesNotMatch: ", 0), 0u) << wrong.error();
    EXPECT_GT(wrong.error().size(), std::string("SignatureDoesNotMatch: ").size());

    // An absent secret is filled from the credential store, which holds none: the empty secret is refused.
    auto absent = find_latest(app, test::keys_profile("S3RVER", std::nullopt), "any", "");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().rfind("SignatureDoesNotMatch: ", 0), 0u) << absent.error();

    // Nothing answers on port 1 of the loopback address, so the request fails in transport instead
    // of being refused by the server.
    env.s3("http://127.0.0.1:1");
    auto down = list_buckets(app, good());
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().rfind("dispatch failure: io error: Couldn't connect to server", 0), 0u) << down.error();
    // A transport error ends with a closing parenthesis, which sets it apart in form from a server
    // refusal.
    EXPECT_EQ(down.error().back(), ')');
}

TEST_F(s3_server, VerifyReportsIdentityAndBucketsOrTheirError) {
    test::AwsStub sts;
    // Only STS goes to the stub here, so the identity comes from the stub and the bucket list from
    // the test server.
    env.sts(sts.url());
    auto verified = verify_aws_profile(app, good());
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(verified->arn, "arn:aws:iam::123456789012:user/S3RVER");
    EXPECT_EQ(verified->account, "123456789012");
    ASSERT_TRUE(verified->buckets.has_value());
    EXPECT_FALSE(verified->buckets_error.has_value());

    // ListBuckets refused, identity known: the refusal goes into the answer.
    env.s3(sts.url());
    // After S3 is also pointed at the stub, this key's identity has an empty account and its
    // ListBuckets is refused, yet the verification as a whole still succeeds.
    auto limited = verify_aws_profile(app, test::keys_profile("AKIDNOACCOUNT", "noaccount-secret"));
    ASSERT_TRUE(limited) << limited.error();
    EXPECT_EQ(limited->account, "");
    // An absent bucket list serialises as null, with the refusal text under "bucketsError".
    EXPECT_EQ(write_json(*limited),
              R"({"arn":"arn:aws:iam::123456789012:user/AKIDNOACCOUNT","account":"","buckets":null,)"
              R"("bucketsError":"InvalidRequest: unsupported"})");

    auto wrong = verify_aws_profile(app, test::keys_profile("AKIDSTATIC", "wrong"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(),
              "SignatureDoesNotMatch: The request signature we calculated does not match the signature you provided.");

    // In Named mode the keys are ignored, and the error quotes the profile name with its
    // surrounding blanks trimmed.
    AwsProfile missing;
    missing.id = "p";
    missing.mode = AwsProfileMode::Named;
    missing.profile_name = "  absent-profile ";
    missing.access_key_id = "ignored";
    missing.secret_access_key = "ignored";
    auto none = verify_aws_profile(app, missing);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("the profile `absent-profile` is not in the configuration files"), std::string::npos)
        << none.error();
}
