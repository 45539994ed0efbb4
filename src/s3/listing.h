#pragma once
// Newest dump under a prefix and the one-level folder listing. Blocking: each page is
// requested after the previous one was handled.
#include <optional>
#include <string>

#include "aws/s3_client.h"
#include "common/result.h"
#include "s3/object_info.h"

namespace tw {

// One ListObjectsV2 page, or its failure worded by aws_error_text.
Result<aws::ListObjectsV2Page> page_to_objects(aws::AwsResult<aws::ListObjectsV2Page> page);

// The newest object at any depth under prefix whose key ends in .zip/.gz/.sql; nullopt
// when none does. A failed page fails the whole search.
Result<std::optional<ObjectInfo>> find_latest_object(aws::S3Client& client, const std::string& bucket,
                                                     const std::string& prefix);

// Common prefixes in listing order and the objects directly under prefix (the folder's
// own placeholder object skipped), newest first.
Result<FolderListing> list_s3_folder(aws::S3Client& client, const std::string& bucket, const std::string& prefix);

}  // namespace tw
