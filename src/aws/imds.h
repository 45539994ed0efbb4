#pragma once
// EC2 instance metadata, IMDSv2 only: PUT /latest/api/token, then GETs with the token.
// AWS_EC2_METADATA_SERVICE_ENDPOINT moves it; AWS_EC2_METADATA_DISABLED=true turns it off.
#include <optional>
#include <string>

#include "aws/credentials.h"
#include "aws/env.h"

namespace tw::aws {

bool imds_disabled(const Env& env);
AwsResult<std::string> imds_region(const Env& env);
AwsResult<Credentials> imds_credentials(const Env& env);

}  // namespace tw::aws
