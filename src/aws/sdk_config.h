#pragma once
// The loaded client configuration: region, credentials provider, the shared files and
// environment it was loaded from, and the retry settings. Immutable once loaded; every
// client made from it shares it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "aws/credentials.h"
#include "aws/env.h"
#include "aws/shared_config.h"

namespace tw::aws {

struct RetrySettings {
    int max_attempts = 3;
    std::chrono::milliseconds base_delay{1000};
    std::chrono::milliseconds max_delay{20000};
};

struct SdkConfig {
    Env env;
    SharedConfig files;
    std::string profile_name;      // the profile the chains read
    bool profile_named = false;    // chosen explicitly (argument or AWS_PROFILE)
    std::optional<std::string> region;
    std::shared_ptr<CredentialsProvider> credentials;
    RetrySettings retry;

    const IniSection* profile() const { return files.profile(profile_name); }
};

struct LoadOptions {
    std::optional<std::string> region;                         // replaces the region chain
    std::shared_ptr<CredentialsProvider> credentials;          // replaces the credential chain
    std::optional<std::string> profile_name;                   // replaces AWS_PROFILE / "default"
    std::optional<Env> env;                                    // default: the process environment
};

// Loads the configuration. Settles the region (the override, else AWS_REGION,
// AWS_DEFAULT_REGION, the profile's region, instance metadata); credentials are not
// fetched here but by the first request.
std::shared_ptr<const SdkConfig> load_sdk_config(LoadOptions options);

// The same configuration with another region.
std::shared_ptr<const SdkConfig> with_region(const std::shared_ptr<const SdkConfig>& config, std::string region);

}  // namespace tw::aws
