#pragma once
// Credentials in the JSON form that instance metadata, the container endpoint and
// credential_process answer: AccessKeyId, SecretAccessKey, Token or SessionToken, Expiration.
#include <chrono>
#include <optional>
#include <string_view>

#include "aws/credentials.h"

namespace tw::aws {

AwsResult<Credentials> credentials_from_json(std::string_view text, std::string_view provider);

// "2024-01-02T03:04:05Z" (fraction and offsets allowed).
std::optional<std::chrono::system_clock::time_point> parse_expiration(std::string_view text);

}  // namespace tw::aws
