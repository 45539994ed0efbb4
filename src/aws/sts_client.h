/*
 * StsClient owns a ServiceClient for the "sts" service and routes every operation through its
 * private post, which form-encodes the parameters. CallerIdentity and AssumeRoleParams carry the
 * data out and in.
 */
#pragma once
// The STS operations: GetCallerIdentity for the program, AssumeRole and
// AssumeRoleWithWebIdentity for the credential chain. Blocking.
#include <memory>
#include <optional>
#include <string>

#include "aws/credentials.h"
#include "aws/error.h"
#include "aws/sdk_config.h"
#include "aws/service_client.h"

namespace tw::aws {

struct CallerIdentity {
    std::optional<std::string> arn;
    std::optional<std::string> account;
    std::optional<std::string> user_id;
};

// Only role_arn and session_name are always sent. external_id and duration_seconds become
// parameters only when set, and the duration travels as the given text.
struct AssumeRoleParams {
    std::string role_arn;
    std::string session_name;
    std::optional<std::string> external_id;
    std::optional<std::string> duration_seconds;
};

class StsClient {
public:
    explicit StsClient(std::shared_ptr<const SdkConfig> config, std::optional<std::string> region = std::nullopt);

    AwsResult<CallerIdentity> get_caller_identity();
    AwsResult<Credentials> assume_role(const AssumeRoleParams& params);
    // Unsigned: the token is the proof.
    AwsResult<Credentials> assume_role_with_web_identity(const std::string& role_arn, const std::string& session_name,
                                                         const std::string& token);

private:
    AwsResult<HttpResponse> post(std::vector<std::pair<std::string, std::string>> params, bool unsigned_request);
    ServiceClient service_;
};

}  // namespace tw::aws
