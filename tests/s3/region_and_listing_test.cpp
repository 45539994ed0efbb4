// Region probe, listings and streamed GetObject against the stub's S3 faults.
#include <gtest/gtest.h>

#include "s3/bucket_region.h"
#include "s3/error_text.h"
#include "s3/listing.h"
#include "s3/sdk_config.h"
#include "stub_env.h"
#include "stubs/stub_process.h"

using namespace tw;

namespace {

// Each test gets its own AwsStub, with the S3 and STS endpoints pointed at its URL through AwsEnv.
// Members are destroyed in reverse order, so env goes before stub.
class s3_stub : public ::testing::Test {
protected:
    // Runs after the members are built, so stub.url() is ready.
    void SetUp() override {
        env.s3(stub.url());
        env.sts(stub.url());
    }
    // The region the client signs in, as the stub read it from the signature.
    std::string signing_region(aws::S3Client& client) {
        // The stub answers a listing with one key that names the region it read from the
        // signature. A failed or empty listing returns a marker that never matches an expected
        // key.
        auto page = client.list_objects_v2({"any", "", std::nullopt, std::nullopt});
        if (!page || page->contents.empty()) return "<listing failed>";
        return *page->contents[0].key;
    }
    // TCP connections the stub has accepted so far; asking opens one more.
    int connections() {
        // A fresh HttpClient opens its own connection, which the stub then counts.
        aws::HttpClient http;
        aws::HttpRequest request;
        request.url = stub.url() + "/stub/connections";
        auto answer = http.send(request);
        // Gives -1 when the stub cannot be reached.
        return answer ? std::stoi(answer->body) : -1;
    }
    test::AwsStub stub;
    test::AwsEnv env;
};

}  // namespace

TEST_F(s3_stub, ClientForBucketTakesTheBucketsRegion) {
    struct Case {
        const char* bucket;
        const char* profile_region;
        const char* expect;
    };
    // With no location constraint, or an empty one, the result is us-east-1 whatever the profile
    // says. When the probe is refused, the profile's region is used, and us-east-1 when that
    // region is only blanks.
    Case cases[] = {
        {"loc-none", "us-east-1", "us-east-1"},      {"loc-none", "eu-central-1", "us-east-1"},
        {"loc-empty", "eu-central-1", "us-east-1"},  {"loc-eu", "us-east-1", "eu-west-1"},
        {"loc-west2", "", "us-west-2"},              {"moved", "us-east-1", "ap-southeast-2"},
        {"head-ok", "us-east-1", "eu-north-1"},      {"refused", "eu-central-1", "eu-central-1"},
        {"refused", "  ", "us-east-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bucket) + " from " + c.profile_region);
        auto client = client_for_bucket(test::keys_profile("AKIDSTATIC", "static-secret", c.profile_region), c.bucket);
        EXPECT_EQ(client.region(), c.expect);
        // Checks the region the requests are signed in as well as the one reported, so the client
        // is really built for that region.
        EXPECT_EQ(signing_region(client), std::string("signed-in-") + c.expect + ".sql");
    }
    // No constraint means us-east-1; any other constraint is used as the region.
    EXPECT_EQ(region_from_constraint(std::nullopt), "us-east-1");
    EXPECT_EQ(region_from_constraint("af-south-1"), "af-south-1");
}

TEST_F(s3_stub, ProbesWithoutAnyResponseLeaveTheConfiguredRegionSilently) {
    env.s3("http://127.0.0.1:1");  // nothing listens there
    auto profile = test::keys_profile("AKIDSTATIC", "static-secret", " eu-west-2 ");
    auto client = client_for_bucket(profile, "b");
    // With no answer at all, the profile region " eu-west-2 " is used trimmed, and
    // client_for_bucket still returns a client.
    EXPECT_EQ(client.region(), "eu-west-2");
}

TEST_F(s3_stub, FindLatestReadsEveryPageAndFailsOnAFailedOne) {
    auto profile = test::keys_profile("AKIDSTATIC", "static-secret");
    aws::S3Client client(build_sdk_config(profile));
    // The outer result fails on a listing error, and the inner value is empty when nothing is
    // found; here the newest key is on the third page.
    auto found = find_latest_object(client, "pages", "");
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->key, "p3/dump.sql.gz");

    auto failed = find_latest_object(client, "pages-fail", "");
    ASSERT_FALSE(failed);
    // One failed page turns the whole search into the error's text.
    EXPECT_EQ(failed.error(), "AccessDenied: Access Denied");

    // A token that repeats, or an empty one, ends the listing instead of asking forever.
    for (auto [bucket, newest] : {std::pair{"same-token", "same-token-2.sql"}, {"empty-token", "empty-token-1.sql"}}) {
        auto got = find_latest_object(client, bucket, "");
        ASSERT_TRUE(got) << bucket << ": " << got.error();
        ASSERT_TRUE(got->has_value()) << bucket;
        EXPECT_EQ((*got)->key, newest);
    }
}

TEST_F(s3_stub, ListingQuirks) {
    auto profile = test::keys_profile("AKIDSTATIC", "static-secret");
    aws::S3Client client(build_sdk_config(profile));
    auto latest = find_latest_object(client, "quirks", "a/");
    ASSERT_TRUE(latest && latest->has_value());
    EXPECT_EQ((*latest)->key, "a/first.gz");  // equal instants: the one listed first

    // The files keep listing order: an entry without a time is dropped, and a key of one blank is
    // kept.
    auto folder = list_s3_folder(client, "quirks", "a/");
    ASSERT_TRUE(folder) << folder.error();
    std::vector<std::string> keys;
    for (auto& f : folder->files) keys.push_back(f.key);
    // No-time dropped; a key of one blank stays a blank.
    EXPECT_EQ(keys, (std::vector<std::string>{"a/first.gz", "a/second.zip", "a/quoted.sql", " "}));
    // The stub's quoted etag and missing size come out stripped and as 0, as in the listing-entry
    // rules.
    EXPECT_EQ(serialize_object_info(folder->files[2]),
              R"({"key":"a/quoted.sql","size":0,"lastModified":"2024-01-01T00:00:00.5Z","etag":"123"})");
}

TEST_F(s3_stub, OneConnectionCarriesTheProbesAndEveryPage) {
    // "moved" costs two probes and a client in another region; "pages" three pages.
    auto profile = test::keys_profile("AKIDSTATIC", "static-secret");
    // This call opens a connection of its own, which is already counted in before.
    int before = connections();
    auto client = client_for_bucket(profile, "moved");
    ASSERT_EQ(client.region(), "ap-southeast-2");
    auto found = find_latest_object(client, "pages", "");
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(connections() - before, 2);  // ours, and the one that asks
}

TEST_F(s3_stub, ThrottledAndBrokenAnswersAreRetried) {
    auto profile = test::keys_profile("AKIDSTATIC", "static-secret");
    aws::S3Client client(build_sdk_config(profile));
    // The flaky bucket answers with throttling or broken replies before a good one, so the call
    // succeeds only through retries.
    auto page = client.list_objects_v2({"flaky", "x", std::nullopt, std::nullopt});
    ASSERT_TRUE(page) << aws_error_text(page.error());
    auto cut = client.list_objects_v2({"cut-once", "x", std::nullopt, std::nullopt});  // broken off, then whole
    ASSERT_TRUE(cut) << aws_error_text(cut.error());
    EXPECT_EQ(cut->contents.size(), 1u);
    // Counts body bytes over all attempts, so the total shows that a failed attempt's body never
    // reaches the callback.
    uint64_t bytes = 0;
    auto got = client.get_object_streaming(
        "flaky", "obj", [](const aws::ObjectHeaders&) { return true; },
        [&](std::string_view chunk) { return bytes += chunk.size(), true; });
    ASSERT_TRUE(got) << aws_error_text(got.error());
    EXPECT_EQ(bytes, 100000u);  // only the successful answer's body arrives
}

TEST_F(s3_stub, StreamedBodyCutShortIsABodyFailure) {
    auto profile = test::keys_profile("AKIDSTATIC", "static-secret");
    aws::S3Client client(build_sdk_config(profile));
    std::optional<int64_t> length;
    uint64_t bytes = 0;
    size_t chunks = 0;
    // The headers declare 1 << 20 bytes, but only 65536 arrive before the body is cut off. The
    // result is an error of kind Body with a non-empty chain text, after at least one chunk was
    // delivered.
    auto got = client.get_object_streaming(
        "cut-body", "dump.sql", [&](const aws::ObjectHeaders& h) { return length = h.content_length, true; },
        [&](std::string_view chunk) { return bytes += chunk.size(), ++chunks, true; });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, aws::ErrorKind::Body);
    EXPECT_EQ(length, 1 << 20);
    EXPECT_EQ(bytes, 65536u);
    EXPECT_GE(chunks, 1u);
    EXPECT_FALSE(got.error().chain_text().empty());

    // The receiver can stop the transfer at any chunk.
    bytes = 0;
    auto stopped = client.get_object_streaming(
        "other", "obj", [](const aws::ObjectHeaders&) { return true; },
        [&](std::string_view chunk) { return bytes += chunk.size(), false; });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, aws::TransferEnd::Stopped);
    EXPECT_LT(bytes, 100000u);
}
