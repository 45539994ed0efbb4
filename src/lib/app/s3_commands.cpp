/*
 * Each AWS command takes its own copy of the profile and fills absent secrets from the credential
 * store on the calling thread. It then runs the network work through run_blocking and builds a
 * client for the bucket inside the job. A secrets failure returns before any job is queued.
 */
#include "lib/app/s3_commands.h"

#include "lib/store/keychain.h"
#include "s3/bucket_region.h"
#include "s3/listing.h"

namespace tw {

Result<std::optional<ObjectInfo>> find_latest(AppHandle& app, AwsProfile profile, const std::string& bucket,
                                              const std::string& prefix) {
    TRY(fill_aws_secrets(profile));
    return app.runtime().run_blocking([&]() -> Result<std::optional<ObjectInfo>> {
        auto client = client_for_bucket(profile, bucket);
        return find_latest_object(client, bucket, prefix);
    });
}

Result<FolderListing> list_s3_folder(AppHandle& app, AwsProfile profile, const std::string& bucket,
                                     const std::string& prefix) {
    TRY(fill_aws_secrets(profile));
    return app.runtime().run_blocking([&]() -> Result<FolderListing> {
        auto client = client_for_bucket(profile, bucket);
        // Calls the listing overload that takes a client, not this command.
        return list_s3_folder(client, bucket, prefix);
    });
}

Result<std::vector<std::string>> list_buckets(AppHandle& app, AwsProfile profile) {
    TRY(fill_aws_secrets(profile));
    // Bucket listing takes the profile itself rather than a per-bucket client.
    return app.runtime().run_blocking([&] { return list_buckets_for_profile(profile); });
}

Result<VerifyResult> verify_aws_profile(AppHandle& app, AwsProfile profile) {
    TRY(fill_aws_secrets(profile));
    return app.runtime().run_blocking([&] { return verify_profile(profile); });
}

}  // namespace tw
