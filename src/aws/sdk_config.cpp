/*
 * Builds the shared SdkConfig in order: environment, shared files, profile name, region, then the
 * credentials provider. The order matters because each step reads what the earlier ones set.
 */
#include "aws/sdk_config.h"

#include "aws/credential_chain.h"
#include "aws/imds.h"

namespace tw::aws {

std::shared_ptr<const SdkConfig> load_sdk_config(LoadOptions options) {
    auto config = std::make_shared<SdkConfig>();
    config->env = options.env ? std::move(*options.env) : Env::from_process();
    config->files = load_shared_config(config->env);
    if (options.profile_name) {
        config->profile_name = *options.profile_name;
        config->profile_named = true;
    } else {
        config->profile_name = default_profile_name(config->env);
        // The profile counts as named only when AWS_PROFILE is set; otherwise the name is whatever
        // default_profile_name chose.
        config->profile_named = config->env.get("AWS_PROFILE").has_value();
    }
    if (options.region) {
        config->region = options.region;
    } else if (auto r = config->env.get("AWS_REGION")) {
        config->region = r;
    } else if (auto r = config->env.get("AWS_DEFAULT_REGION")) {
        config->region = r;
    } else if (const IniSection* p = config->profile(); p && p->get("region") && !p->get("region")->empty()) {
        config->region = *p->get("region");
    } else if (!imds_disabled(config->env)) {
        // A metadata failure or an empty answer leaves the region unset without reporting any
        // error.
        if (auto r = imds_region(config->env); r && !r->empty()) config->region = *r;
    }
    if (options.credentials) {
        config->credentials = std::move(options.credentials);
    } else {
        // The chain reads a copy of everything but the provider itself.
        auto base = std::make_shared<SdkConfig>(*config);
        config->credentials = default_credential_chain(std::move(base));
    }
    return config;
}

std::shared_ptr<const SdkConfig> with_region(const std::shared_ptr<const SdkConfig>& config, std::string region) {
    // The copy shares the credentials provider pointer, so both configurations use one provider.
    auto copy = std::make_shared<SdkConfig>(*config);
    copy->region = std::move(region);
    return copy;
}

}  // namespace tw::aws
