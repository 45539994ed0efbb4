#pragma once
// The S3 operations the program calls. Blocking: run them on the blocking pool.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/error.h"
#include "aws/http_client.h"
#include "aws/sdk_config.h"
#include "aws/service_client.h"

namespace tw::aws {

struct S3Timestamp {
    int64_t seconds = 0;
    uint32_t nanos = 0;
};

struct S3Object {
    std::optional<std::string> key;
    std::optional<S3Timestamp> last_modified;
    std::optional<std::string> etag;  // as sent, quotes included
    std::optional<int64_t> size;
};

struct ListObjectsV2Request {
    std::string bucket;
    std::string prefix;  // always sent, also when empty
    std::optional<std::string> delimiter;
    std::optional<std::string> continuation_token;
};

struct ListObjectsV2Page {
    std::vector<S3Object> contents;
    std::vector<std::optional<std::string>> common_prefixes;
    bool is_truncated = false;
    std::optional<std::string> next_continuation_token;
};

struct BucketLocation {
    std::optional<std::string> constraint;  // absent when the element is missing
};

struct ObjectHeaders {
    int status = 0;
    std::optional<int64_t> content_length;
    HeaderList headers;
};

// Parses an ISO 8601 / RFC 3339 UTC time such as 2024-01-02T03:04:05.123Z.
std::optional<S3Timestamp> parse_timestamp(std::string_view text);

class S3Client {
public:
    S3Client(std::shared_ptr<const SdkConfig> config, std::optional<std::string> region = std::nullopt);

    const std::string& region() const { return service_.region(); }
    const std::shared_ptr<const SdkConfig>& config() const { return service_.config(); }

    // The same client in another region; connections stay shared.
    S3Client with_region(std::string region) const;

    AwsResult<BucketLocation> get_bucket_location(const std::string& bucket);
    // Success answers the response headers (x-amz-bucket-region among them).
    AwsResult<HeaderList> head_bucket(const std::string& bucket);
    AwsResult<ListObjectsV2Page> list_objects_v2(const ListObjectsV2Request& request);
    // Bucket names in answer order; a bucket without a name is nullopt.
    AwsResult<std::vector<std::optional<std::string>>> list_buckets();

    // GetObject with the body streamed: on_headers gets the status line's headers and the
    // Content-Length (return false to stop before the body), on_chunk each piece of the body
    // (return false to stop). Nothing of the body is kept. A failure of the request is a
    // service or transport error; a failure while the body flows has ErrorKind::Body.
    AwsResult<TransferEnd> get_object_streaming(const std::string& bucket, const std::string& key,
                                                const std::function<bool(const ObjectHeaders&)>& on_headers,
                                                const OnChunk& on_chunk);

    // For tests and benchmarks: the URL and headers of a GetObject as this client sends it.
    ServiceRequest object_request(const std::string& method, const std::string& bucket, const std::string& key) const;

private:
    S3Client(ServiceClient service, bool path_style);
    ServiceRequest bucket_request(const std::string& method, const std::string& bucket, std::string key_path) const;

    ServiceClient service_;
    bool force_path_style_ = false;
};

}  // namespace tw::aws
