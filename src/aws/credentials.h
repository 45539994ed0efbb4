#pragma once
// AWS credentials and the providers that hand them out.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "aws/error.h"

namespace tw::aws {

struct Credentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> session_token;
    std::optional<std::chrono::system_clock::time_point> expiration;  // none: never expires
    std::string provider_name;
};

class CredentialsProvider {
public:
    virtual ~CredentialsProvider() = default;
    // Credentials for the next request (Credentials kind on failure). Thread-safe.
    virtual AwsResult<Credentials> credentials() = 0;
};

// Always the same credentials.
class StaticCredentialsProvider final : public CredentialsProvider {
public:
    explicit StaticCredentialsProvider(Credentials c) : creds_(std::move(c)) {}
    AwsResult<Credentials> credentials() override { return creds_; }

private:
    Credentials creds_;
};

// Wraps a fetch function: asks it at first use and again when the credentials expire
// within five minutes. A failed fetch is not remembered, so the next request tries anew.
class CachingCredentialsProvider final : public CredentialsProvider {
public:
    using Fetch = std::function<AwsResult<Credentials>()>;
    explicit CachingCredentialsProvider(Fetch fetch) : fetch_(std::move(fetch)) {}
    AwsResult<Credentials> credentials() override;

private:
    Fetch fetch_;
    std::mutex mutex_;
    std::optional<Credentials> cached_;
};

AwsError credentials_error(std::string cause, std::string detail = {});

}  // namespace tw::aws
