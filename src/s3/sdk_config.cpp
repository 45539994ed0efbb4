/*
 * Builds an AWS SDK configuration from a stored profile. Keys mode supplies static credentials,
 * and any other mode selects a named profile. The region is us-east-1 when neither the profile nor
 * the loaded configuration gives one.
 */
#include "s3/sdk_config.h"

#include "common/text.h"

namespace tw {

std::shared_ptr<const aws::SdkConfig> build_sdk_config(const AwsProfile& profile, std::optional<aws::Env> env) {
    aws::LoadOptions options;
    options.env = std::move(env);
    std::string region(trim(profile.region));
    // A blank region leaves the choice to the loader.
    if (!region.empty()) options.region = region;
    if (profile.mode == AwsProfileMode::Keys) {
        aws::Credentials creds;
        creds.access_key_id = std::string(trim(profile.access_key_id));
        creds.secret_access_key = std::string(trim(profile.secret_access_key.value_or("")));
        if (profile.session_token) {
            std::string token(trim(*profile.session_token));
            // A blank session token is left unset rather than sent empty.
            if (!token.empty()) creds.session_token = token;
        }
        creds.provider_name = std::string(kStaticProviderName);
        options.credentials = std::make_shared<aws::StaticCredentialsProvider>(std::move(creds));
    } else {
        std::string name(trim(profile.profile_name));
        if (!name.empty()) options.profile_name = name;
    }
    auto config = aws::load_sdk_config(std::move(options));
    // For example, a blank profile region with no region in the environment or files ends up as
    // us-east-1.
    if (!config->region) config = aws::with_region(config, "us-east-1");
    return config;
}

}  // namespace tw
