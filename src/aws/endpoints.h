#pragma once
// Where a service is reached: the configured endpoint URL (AWS_ENDPOINT_URL_<SERVICE>,
// AWS_ENDPOINT_URL, the profile's services section, the profile's endpoint_url) or the
// regional default.
#include <optional>
#include <string>
#include <string_view>

#include "aws/sdk_config.h"

namespace tw::aws {

struct Endpoint {
    std::string scheme;  // "https" or "http"
    std::string host;    // without port
    std::string port;    // empty for the scheme's default
    std::string base_path;  // "" or "/prefix" (no trailing slash)
    bool custom = false;    // from configuration, not the regional default

    std::string authority() const { return port.empty() ? host : host + ":" + port; }
};

std::optional<Endpoint> parse_endpoint_url(std::string_view url);

// service_id: "s3", "sts", "sso" (as in the variable and config names).
Endpoint resolve_endpoint(const SdkConfig& config, std::string_view service_id, std::string_view region);

// Host is an IPv4/IPv6 literal or "localhost".
bool is_ip_or_localhost(std::string_view host);

// Bucket names that may become a host name label (lower case, digits, "-", 3 to 63 long,
// no dots on https).
bool bucket_allows_virtual_host(std::string_view bucket, bool https);

}  // namespace tw::aws
