#pragma once
// The standard credential chain: environment; the profile (static keys, role_arn with
// source_profile or credential_source through STS AssumeRole, credential_process,
// single sign-on from the token cache, web_identity_token_file); web identity from the
// environment; container credentials; instance metadata (IMDSv2).
#include <memory>

#include "aws/credentials.h"
#include "aws/sdk_config.h"

namespace tw::aws {

// A provider that runs the chain at its first use (and again when what it got expires).
// `base` supplies environment, files, profile and region; its own provider is not used.
std::shared_ptr<CredentialsProvider> default_credential_chain(std::shared_ptr<const SdkConfig> base);

// Runs the chain once.
AwsResult<Credentials> resolve_credentials(const SdkConfig& base);

}  // namespace tw::aws
