/*
 * Implements the caching provider's refresh rule and the shared constructor for credentials
 * errors.
 */
#include "aws/credentials.h"

namespace tw::aws {

AwsResult<Credentials> CachingCredentialsProvider::credentials() {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::system_clock::now();
    // Credentials without an expiration are reused forever. Those expiring at 12:10 are reused
    // until 12:05, and after that fetch_ runs.
    if (cached_ && (!cached_->expiration || *cached_->expiration - std::chrono::minutes(5) > now)) return *cached_;
    // The fetch runs under the lock, so concurrent callers wait for one fetch instead of fetching
    // twice.
    auto fresh = fetch_();
    if (!fresh) return fresh;
    cached_ = *fresh;
    return fresh;
}

AwsError credentials_error(std::string cause, std::string detail) {
    AwsError e;
    e.kind = ErrorKind::Credentials;
    e.description = "failed to load credentials";
    e.causes.push_back(std::move(cause));
    e.detail = detail.empty() ? "no credentials for the request" : std::move(detail);
    return e;
}

}  // namespace tw::aws
