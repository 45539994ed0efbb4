/*
 * Finds the region a bucket lives in and builds an S3 client there. probe_region asks
 * GetBucketLocation first and maps its constraint. If that fails, it sends HeadBucket and reads
 * x-amz-bucket-region from the answer or from an error response. client_for_bucket keeps the first
 * client unless a different region turns up.
 */
#include "s3/bucket_region.h"

#include "common/text.h"
#include "s3/sdk_config.h"

namespace tw {

std::string region_from_constraint(const std::optional<std::string>& constraint) {
    if (!constraint || constraint->empty()) return "us-east-1";
    // "EU" is the legacy constraint for eu-west-1.
    if (*constraint == "EU") return "eu-west-1";
    return *constraint;
}

namespace {

std::optional<std::string> probe_region(aws::S3Client& client, const std::string& bucket) {
    if (auto location = client.get_bucket_location(bucket)) return region_from_constraint(location->constraint);
    auto head = client.head_bucket(bucket);
    if (head) {
        if (const std::string* r = aws::find_header(*head, "x-amz-bucket-region")) return *r;
        return std::nullopt;
    }
    const aws::AwsError& e = head.error();
    // An error without a response, such as a connection failure, carries no header to read.
    if (!e.has_response()) return std::nullopt;
    const std::string* r = e.header("x-amz-bucket-region");
    if (r && is_valid_utf8(*r)) return *r;
    return std::nullopt;
}

}  // namespace

aws::S3Client client_for_bucket(std::shared_ptr<const aws::SdkConfig> config, const std::string& bucket) {
    aws::S3Client first(config);
    auto found = probe_region(first, bucket);
    // When no region was found, or it matches the configured one, the first client is reused
    // rather than rebuilt.
    if (!found || *found == first.region()) return first;
    return first.with_region(*found);
}

aws::S3Client client_for_bucket(const AwsProfile& profile, const std::string& bucket) {
    return client_for_bucket(build_sdk_config(profile), bucket);
}

}  // namespace tw
