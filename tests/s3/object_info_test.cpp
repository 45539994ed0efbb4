// ObjectInfo from listing entries, the dump-key rule and the newest-first orders.
#include <gtest/gtest.h>

#include "s3/buckets.h"
#include "s3/error_text.h"
#include "s3/object_info.h"

using namespace tw;

namespace {

// Builds a listing entry in field order: key, time, etag, size.
aws::S3Object object(std::optional<std::string> key, std::optional<aws::S3Timestamp> t,
                     std::optional<std::string> etag = std::nullopt, std::optional<int64_t> size = std::nullopt) {
    return aws::S3Object{std::move(key), t, std::move(etag), size};
}

// Builds an ObjectInfo with only a key and a modification instant; the nanoseconds can break ties
// between equal seconds.
ObjectInfo at(std::string key, int64_t secs, uint32_t nanos = 0) {
    ObjectInfo o;
    o.key = std::move(key);
    o.modified_secs = secs;
    o.modified_nanos = nanos;
    return o;
}

std::vector<std::string> keys(const std::vector<ObjectInfo>& v) {
    std::vector<std::string> out;
    for (auto& o : v) out.push_back(o.key);
    return out;
}

}  // namespace

// The expected JSON shows 1704067200 seconds as 2024-01-01T00:00:00Z and 500000000 nanoseconds as
// a trimmed ".5" fraction. All surrounding quotes are stripped from an etag, negative or missing
// sizes become 0, and a missing etag becomes "". A time in year 10000 gives an empty lastModified.
// Entries without a key or a time give no ObjectInfo.
TEST(s3_object_info, FieldsFromAListingEntry) {
    struct Case {
        const char* name;
        aws::S3Object in;
        std::optional<std::string> json;  // nullopt: dropped
    };
    aws::S3Timestamp t{1704067200, 500000000};
    std::vector<Case> cases = {
        {"quoted etag", object("a/x.sql", t, "\"\"\"123\"\"\"", 42),
         R"({"key":"a/x.sql","size":42,"lastModified":"2024-01-01T00:00:00.5Z","etag":"123"})"},
        {"negative size", object("k", aws::S3Timestamp{1704067200, 0}, "\"e\"", -5),
         R"({"key":"k","size":0,"lastModified":"2024-01-01T00:00:00Z","etag":"e"})"},
        {"no size, no etag", object("k", aws::S3Timestamp{1704067200, 0}),
         R"({"key":"k","size":0,"lastModified":"2024-01-01T00:00:00Z","etag":""})"},
        {"etag of quotes only", object("k", aws::S3Timestamp{1704067200, 0}, "\"\"\"\""),
         R"({"key":"k","size":0,"lastModified":"2024-01-01T00:00:00Z","etag":""})"},
        {"time beyond year 9999", object("k", aws::S3Timestamp{253402300800, 0}, std::nullopt, 1),
         R"({"key":"k","size":1,"lastModified":"","etag":""})"},
        {"no key", object(std::nullopt, t), std::nullopt},
        {"no time", object("k", std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = object_info_from(c.in);
        // An entry must be dropped exactly when the case expects no JSON.
        ASSERT_EQ(info.has_value(), c.json.has_value());
        if (info) {
            EXPECT_EQ(serialize_object_info(*info), *c.json);
        }
    }
}

TEST(s3_object_info, DumpKeysEndInZipGzOrSqlWhateverTheCase) {
    // The suffix compares without regard to case, and ".gz" alone counts; "gzip", a folder key,
    // "gz" without a dot and ".sql.bak" do not.
    for (auto key : {"a/DUMP.SQL", "a/x.Gz", "a/y.tar.gz", ".gz", "b.ZIP"}) EXPECT_TRUE(is_dump_key(key)) << key;
    for (auto key : {"a/z.gzip", "a/notes.txt", "a/", "gz", "a/x.sql.bak", ""}) EXPECT_FALSE(is_dump_key(key)) << key;
}

TEST(s3_object_info, NewestFirstIsStableForShortAndLongLists) {
    // The expected order comes from std::stable_sort with newer_than, so both
    // sort_objects_newest_first and insertion_sort_objects must keep entries with equal instants
    // in their original order.
    for (size_t n : {2u, 5u, 20u, 21u, 64u}) {
        SCOPED_TRACE(n);
        std::vector<ObjectInfo> list;
        // Instants repeat every 4 entries, and nanoseconds break some ties.
        for (size_t i = 0; i < n; ++i) list.push_back(at("k" + std::to_string(i), 100 + i % 4, i % 8 == 0 ? 1 : 0));
        auto expected = list;
        std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return newer_than(a, b); });
        sort_objects_newest_first(list);
        EXPECT_EQ(keys(list), keys(expected));
        auto by_insertion = list;
        std::reverse(by_insertion.begin(), by_insertion.end());
        std::vector<ObjectInfo> original;
        // Rebuilt from scratch because list has already been sorted.
        for (size_t i = 0; i < n; ++i) original.push_back(at("k" + std::to_string(i), 100 + i % 4, i % 8 == 0 ? 1 : 0));
        insertion_sort_objects(original);
        EXPECT_EQ(keys(original), keys(expected));
    }
}

TEST(s3_bucket_names, SortByBytesShorterFirst) {
    for (size_t extra : {0u, 20u}) {  // insertion sort and the general sort
        // Byte order puts 'Z' (0x5A) before 'a', "a" before "a-b" as its prefix, and '-' (0x2D)
        // before '.' (0x2E). Duplicates are kept. The UTF-8 name starts with byte 0xC3, so it
        // sorts after every "zz..." name.
        std::vector<std::string> names = {"a.b", "a-b", "a", "\xC3\xA9t\xC3\xA9", "Z", "a-b"};
        for (size_t i = 0; i < extra; ++i) names.push_back("zz" + std::to_string(100 + i));
        sort_bucket_names(names);
        std::vector<std::string> head(names.begin(), names.begin() + 5);
        EXPECT_EQ(head, (std::vector<std::string>{"Z", "a", "a-b", "a-b", "a.b"}));
        EXPECT_EQ(names.back(), "\xC3\xA9t\xC3\xA9");  // bytes above 0x7F sort last
    }
}

TEST(s3_error_text, BothForms) {
    aws::AwsError denied;
    denied.kind = aws::ErrorKind::Service;
    denied.status = 403;
    denied.code = "AccessDenied";
    denied.message = "Access Denied";
    // A service error with a code gives "code: message", and just the code when there is no
    // message.
    EXPECT_EQ(aws_error_text(denied), "AccessDenied: Access Denied");
    denied.message.reset();
    EXPECT_EQ(aws_error_text(denied), "AccessDenied");

    aws::AwsError no_code;
    no_code.kind = aws::ErrorKind::Service;
    no_code.status = 404;
    no_code.description = "service error";
    no_code.causes = {"unhandled error (HTTP status 404)"};
    no_code.detail = "HTTP status 404";
    // Without a code, the text is the description, each cause after ": ", and the detail in
    // parentheses.
    EXPECT_EQ(aws_error_text(no_code), "service error: unhandled error (HTTP status 404) (HTTP status 404)");

    aws::AwsError transport;
    transport.description = "dispatch failure";
    transport.causes = {"io error", "Couldn't connect to server"};
    transport.detail = "curl error 7";
    // A transport error with no kind set uses the same form, and several causes are chained with
    // ": ".
    EXPECT_EQ(aws_error_text(transport), "dispatch failure: io error: Couldn't connect to server (curl error 7)");
}
