#pragma once
// Bodies of the four AWS commands. Each fills the profile's absent secrets from the
// credential store first, then does its network work on the runtime's blocking pool.
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/records.h"
#include "s3/buckets.h"
#include "s3/object_info.h"

namespace tw {

// The newest .zip/.gz/.sql under prefix, or nullopt (replied as null).
Result<std::optional<ObjectInfo>> find_latest(AppHandle& app, AwsProfile profile, const std::string& bucket,
                                              const std::string& prefix);
Result<FolderListing> list_s3_folder(AppHandle& app, AwsProfile profile, const std::string& bucket,
                                     const std::string& prefix);
Result<std::vector<std::string>> list_buckets(AppHandle& app, AwsProfile profile);
Result<VerifyResult> verify_aws_profile(AppHandle& app, AwsProfile profile);

}  // namespace tw
