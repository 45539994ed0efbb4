#pragma once
// Bucket listing and the verification of a profile.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/record.h"
#include "common/result.h"
#include "lib/store/records.h"

namespace tw {

struct VerifyResult {
    std::string arn;
    std::string account;
    std::optional<std::vector<std::string>> buckets;  // null when the listing failed
    std::optional<std::string> buckets_error;         // null when it succeeded
};

// Ascending by bytes; the shorter of two names with a common start first.
void insertion_sort_bucket_names(std::vector<std::string>& names);
void sort_bucket_names(std::vector<std::string>& names);

// ListBuckets in the configuration's region, names sorted by bytes. Blocking.
Result<std::vector<std::string>> list_buckets_for_profile(const AwsProfile& profile);

// GetCallerIdentity, then the bucket listing whose failure goes into the answer. Blocking.
Result<VerifyResult> verify_profile(const AwsProfile& profile);

}  // namespace tw

template <>
struct tw::RecordInfo<tw::VerifyResult> {
    static constexpr std::string_view name = "VerifyResult";
    static inline const auto fields = std::make_tuple(
        tw::field("arn", &VerifyResult::arn), tw::field("account", &VerifyResult::account),
        tw::nullable("buckets", &VerifyResult::buckets), tw::nullable("bucketsError", &VerifyResult::buckets_error));
};
