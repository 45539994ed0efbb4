#pragma once
#include <optional>
#include <string>

#include "aws/s3_client.h"
#include "lib/store/records.h"

namespace tw {

// The region a GetBucketLocation constraint names: absent or "" -> us-east-1, "EU" -> eu-west-1.
std::string region_from_constraint(const std::optional<std::string>& constraint);

// An S3 client in the bucket's own region (GetBucketLocation, else HeadBucket's
// x-amz-bucket-region), else in the configuration's region. Never fails; the probes'
// failures are dropped. Blocking.
aws::S3Client client_for_bucket(const AwsProfile& profile, const std::string& bucket);
aws::S3Client client_for_bucket(std::shared_ptr<const aws::SdkConfig> config, const std::string& bucket);

}  // namespace tw
