/*
 * Lists a profile's buckets and verifies a profile's credentials. Bucket names are sorted by
 * unsigned bytes, by insertion sort for up to 20 names and std::sort above that. verify_profile
 * fails only when GetCallerIdentity fails. A failed bucket listing after it is recorded in the
 * result instead.
 */
#include "s3/buckets.h"

#include <algorithm>

#include "aws/s3_client.h"
#include "aws/sts_client.h"
#include "s3/error_text.h"
#include "s3/sdk_config.h"

namespace tw {
namespace {

// std::string compares char, which is signed here; names order by unsigned bytes.
bool byte_less(const std::string& a, const std::string& b) {
    // Comparing as unsigned makes a byte such as 0xC3 (195) sort after 'a' (97); as signed char it
    // would be negative and come first.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

void insertion_sort_bucket_names(std::vector<std::string>& names) {
    for (size_t i = 1; i < names.size(); ++i) {
        std::string item = std::move(names[i]);
        size_t j = i;
        // The strict comparison stops at an equal name, so equal names keep their order.
        while (j > 0 && byte_less(item, names[j - 1])) {
            names[j] = std::move(names[j - 1]);
            --j;
        }
        names[j] = std::move(item);
    }
}

void sort_bucket_names(std::vector<std::string>& names) {
    if (names.size() < 2) return;
    // std::sort is not stable, but names that compare equal are identical strings, so both paths
    // give the same result.
    if (names.size() <= 20) insertion_sort_bucket_names(names);
    else std::sort(names.begin(), names.end(), byte_less);
}

Result<std::vector<std::string>> list_buckets_for_profile(const AwsProfile& profile) {
    aws::S3Client client(build_sdk_config(profile));
    auto answer = client.list_buckets();
    if (!answer) return fail(aws_error_text(answer.error()));
    std::vector<std::string> names;
    // Entries without a name are skipped.
    for (auto& name : *answer)
        if (name) names.push_back(std::move(*name));
    sort_bucket_names(names);
    return names;
}

Result<VerifyResult> verify_profile(const AwsProfile& profile) {
    aws::StsClient sts(build_sdk_config(profile));
    auto identity = sts.get_caller_identity();
    if (!identity) return fail(aws_error_text(identity.error()));
    VerifyResult result;
    result.arn = identity->arn.value_or("");
    result.account = identity->account.value_or("");
    auto buckets = list_buckets_for_profile(profile);
    // Exactly one of buckets and buckets_error is set.
    if (buckets) result.buckets = std::move(*buckets);
    else result.buckets_error = std::move(buckets).error();
    return result;
}

}  // namespace tw
