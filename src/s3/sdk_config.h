#pragma once
// The client configuration of one command or job step, built from an AwsProfile.
#include <memory>
#include <optional>

#include "aws/env.h"
#include "aws/sdk_config.h"
#include "lib/store/records.h"

namespace tw {

inline constexpr std::string_view kStaticProviderName = "tidewell";

// Region: the trimmed profile region, else the chain's, else "us-east-1". Mode "keys":
// static credentials from the trimmed key fields; mode "named": the trimmed profileName
// selects the local profile (blank leaves the choice to AWS_PROFILE / "default").
// Never fails; credentials are fetched by the first request. env: for tests.
std::shared_ptr<const aws::SdkConfig> build_sdk_config(const AwsProfile& profile,
                                                       std::optional<aws::Env> env = std::nullopt);

}  // namespace tw
