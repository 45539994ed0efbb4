/*
 * Reads the region and the instance role's credentials from the instance metadata service. Each
 * read goes through imds_get, which first PUTs for a session token and then GETs one path with it,
 * on a fresh HttpClient. So neither connections nor tokens are reused, and imds_credentials, with
 * its two reads, fetches two tokens. Both a missing answer and a non-200 answer come back as
 * ErrorKind::Transport errors.
 */
#include "aws/imds.h"

#include <fmt/format.h>

#include "aws/http_client.h"
#include "aws/json_credentials.h"

namespace tw::aws {
namespace {

std::string base_url(const Env& env) {
    std::string url = env.get("AWS_EC2_METADATA_SERVICE_ENDPOINT").value_or("http://169.254.169.254");
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

AwsError imds_error(std::string cause, std::string detail) {
    AwsError e;
    e.kind = ErrorKind::Transport;
    e.description = "instance metadata failed";
    e.causes.push_back(std::move(cause));
    e.detail = std::move(detail);
    return e;
}

// The token, then one GET with it.
AwsResult<std::string> imds_get(const Env& env, const std::string& path) {
    HttpClient http;
    std::string base = base_url(env);
    HttpRequest put;
    put.method = "PUT";
    put.url = base + "/latest/api/token";
    put.headers = {{"x-aws-ec2-metadata-token-ttl-seconds", "21600"}};
    // Both limits are short, so a host without a metadata service fails within about a second per
    // request rather than with no overall limit.
    put.timeout_ms = 1000;
    put.connect_timeout_ms = 1000;
    auto token = http.send(put);
    if (!token) return fail_aws(std::move(token).error());
    if (token->status != 200)
        return fail_aws(imds_error(fmt::format("token request answered HTTP {}", token->status), put.url));
    HttpRequest get;
    get.url = base + path;
    get.headers = {{"x-aws-ec2-metadata-token", token->body}};
    get.timeout_ms = 1000;
    get.connect_timeout_ms = 1000;
    auto answer = http.send(get);
    if (!answer) return fail_aws(std::move(answer).error());
    if (answer->status != 200)
        return fail_aws(imds_error(fmt::format("{} answered HTTP {}", path, answer->status), get.url));
    return answer->body;
}

}  // namespace

bool imds_disabled(const Env& env) {
    auto v = env.get("AWS_EC2_METADATA_DISABLED");
    if (!v) return false;
    std::string s = *v;
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the word true in any letter case counts: "TRUE" disables the service, but "1" or "yes"
    // do not.
    return s == "true";
}

AwsResult<std::string> imds_region(const Env& env) {
    if (imds_disabled(env)) return fail_aws(imds_error("disabled by AWS_EC2_METADATA_DISABLED", ""));
    return imds_get(env, "/latest/meta-data/placement/region");
}

AwsResult<Credentials> imds_credentials(const Env& env) {
    if (imds_disabled(env)) return fail_aws(imds_error("disabled by AWS_EC2_METADATA_DISABLED", ""));
    auto roles = imds_get(env, "/latest/meta-data/iam/security-credentials/");
    if (!roles) return fail_aws(std::move(roles).error());
    // The listing holds one role per line and only the first is used: a then b on two lines gives
    // a. An empty listing leaves role empty and fails below.
    std::string role = roles->substr(0, roles->find('\n'));
    if (role.empty()) return fail_aws(imds_error("no instance role", ""));
    auto doc = imds_get(env, "/latest/meta-data/iam/security-credentials/" + role);
    if (!doc) return fail_aws(std::move(doc).error());
    return credentials_from_json(*doc, "instance metadata");
}

}  // namespace tw::aws
