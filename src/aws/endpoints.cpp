/*
 * Picks where a service is reached. Unless AWS_IGNORE_CONFIGURED_ENDPOINT_URLS is true, the first
 * configured URL that parses wins. The order is the service-specific variable, the general
 * variable, the profile's services block, then the profile's endpoint_url. Otherwise the regional
 * host is built. parse_endpoint_url splits a URL into scheme, host, port and base path. Two
 * helpers decide whether a host is an IP literal or localhost, and whether a bucket name may
 * become a host label.
 */
#include "aws/endpoints.h"

#include <arpa/inet.h>

#include <cctype>

namespace tw::aws {
namespace {

// Builds the variable suffix, for example "s3" becomes "S3" in AWS_ENDPOINT_URL_S3.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Only "true" in any letter case counts; "1", "yes" or an unset variable are false.
bool truthy(const std::optional<std::string>& v) {
    if (!v) return false;
    std::string s = *v;
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "true";
}

// The profile's services section, block named after the service.
const std::string* services_endpoint(const SdkConfig& config, std::string_view service_id) {
    // The profile's "services" key names a section of the services file, and that section's block
    // for service_id supplies endpoint_url. A missing link at any step gives null.
    const IniSection* profile = config.profile();
    if (!profile) return nullptr;
    const std::string* name = profile->get("services");
    if (!name) return nullptr;
    auto it = config.files.services.find(*name);
    if (it == config.files.services.end()) return nullptr;
    return it->second.get_nested(service_id, "endpoint_url");
}

}  // namespace

std::optional<Endpoint> parse_endpoint_url(std::string_view url) {
    Endpoint e;
    auto sep = url.find("://");
    // Without "://" the text is not taken as a URL, and the next candidate is tried.
    if (sep == std::string_view::npos) return std::nullopt;
    e.scheme = std::string(url.substr(0, sep));
    for (auto& c : e.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.scheme != "http" && e.scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    e.base_path = std::string(path);
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        e.host = std::string(authority.substr(0, close + 1));
        if (close + 1 < authority.size() && authority[close + 1] == ':') e.port = std::string(authority.substr(close + 2));
    } else {
        auto colon = authority.rfind(':');
        e.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) e.port = std::string(authority.substr(colon + 1));
    }
    if (e.host.empty()) return std::nullopt;
    // The transport leaves a scheme's default port out of the Host header; the signed host must match.
    if ((e.scheme == "http" && e.port == "80") || (e.scheme == "https" && e.port == "443")) e.port.clear();
    e.custom = true;
    return e;
}

Endpoint resolve_endpoint(const SdkConfig& config, std::string_view service_id, std::string_view region) {
    if (!truthy(config.env.get("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS"))) {
        std::vector<std::optional<std::string>> candidates;
        candidates.push_back(config.env.get("AWS_ENDPOINT_URL_" + upper(service_id)));
        candidates.push_back(config.env.get("AWS_ENDPOINT_URL"));
        if (auto* s = services_endpoint(config, service_id)) candidates.push_back(*s);
        if (const IniSection* p = config.profile())
            if (auto* s = p->get("endpoint_url")) candidates.push_back(*s);
        // Empty candidates and ones that fail to parse are skipped, falling through to the next
        // one and finally to the regional default.
        for (auto& c : candidates)
            if (c && !c->empty())
                if (auto e = parse_endpoint_url(*c)) return *e;
    }
    // Regions starting "cn-" use amazonaws.com.cn. For example sts in cn-north-1 gives
    // sts.cn-north-1.amazonaws.com.cn, and sso in us-east-1 gives
    // portal.sso.us-east-1.amazonaws.com.
    std::string suffix = std::string(region).starts_with("cn-") ? "amazonaws.com.cn" : "amazonaws.com";
    Endpoint e;
    e.scheme = "https";
    if (service_id == "sso") e.host = "portal.sso." + std::string(region) + "." + suffix;
    else e.host = std::string(service_id) + "." + std::string(region) + "." + suffix;
    return e;
}

bool is_ip_or_localhost(std::string_view host) {
    if (host == "localhost") return true;
    std::string h(host);
    // Brackets are removed first, because inet_pton accepts only the bare address.
    if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

bool bucket_allows_virtual_host(std::string_view bucket, bool https) {
    if (bucket.size() < 3 || bucket.size() > 63) return false;
    if (bucket.front() == '-' || bucket.back() == '-' || bucket.front() == '.' || bucket.back() == '.') return false;
    for (char c : bucket) {
        // A dot is accepted only when https is false.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (c == '.' && !https);
        if (!ok) return false;
    }
    if (bucket.find("..") != std::string_view::npos) return false;
    unsigned char buf[4];
    if (inet_pton(AF_INET, std::string(bucket).c_str(), buf) == 1) return false;
    return true;
}

}  // namespace tw::aws
