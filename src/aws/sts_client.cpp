/*
 * Sends STS Query API calls as form-encoded POSTs through a ServiceClient and decodes the XML
 * answers with pugixml. Each public operation builds its parameter list and hands it to post. post
 * resolves the STS endpoint for the client's region, adds the API version and calls
 * ServiceClient::call. The assume-role operations then pull a Credentials record out of the
 * response with read_credentials.
 */
#include "aws/sts_client.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include "aws/endpoints.h"
#include "aws/json_credentials.h"

namespace tw::aws {
namespace {

std::optional<std::string> text(pugi::xml_node n) {
    // A missing element gives nullopt, while a present but empty one gives an empty string.
    if (!n) return std::nullopt;
    return std::string(n.text().get());
}

AwsResult<Credentials> read_credentials(const HttpResponse& response, const char* action, const char* provider) {
    pugi::xml_document doc;
    if (!doc.load_buffer(response.body.data(), response.body.size()))
        return fail_aws(unreadable_answer(response, "malformed XML"));
    std::string result = std::string(action) + "Result";
    // pugixml returns null nodes for missing children, and chaining on them stays null. So a wrong
    // root or a missing Result element lands in the missing-key check below rather than failing
    // here.
    pugi::xml_node c = doc.document_element().child(result.c_str()).child("Credentials");
    auto key = text(c.child("AccessKeyId"));
    auto secret = text(c.child("SecretAccessKey"));
    // Only AccessKeyId and SecretAccessKey are required; SessionToken and Expiration stay unset
    // when absent.
    if (!key || !secret) return fail_aws(unreadable_answer(response, fmt::format("{} answered no credentials", action)));
    Credentials creds;
    creds.access_key_id = *key;
    creds.secret_access_key = *secret;
    creds.session_token = text(c.child("SessionToken"));
    if (auto exp = text(c.child("Expiration"))) creds.expiration = parse_expiration(*exp);
    creds.provider_name = provider;
    return creds;
}

}  // namespace

StsClient::StsClient(std::shared_ptr<const SdkConfig> config, std::optional<std::string> region)
    : service_(config, region ? *region : config->region.value_or("us-east-1"), "sts", nullptr) {}

AwsResult<HttpResponse> StsClient::post(std::vector<std::pair<std::string, std::string>> params,
                                        bool unsigned_request) {
    // The endpoint is resolved on every post, from the shared config and this client's region.
    Endpoint ep = resolve_endpoint(*service_.config(), "sts", service_.region());
    ServiceRequest r;
    r.method = "POST";
    r.scheme = ep.scheme;
    r.host = ep.authority();
    r.path = ep.base_path + "/";
    r.unsigned_request = unsigned_request;
    // Version goes last, after the caller's parameters, whose order is kept in the body.
    params.emplace_back("Version", "2011-06-15");
    for (const auto& [k, v] : params) {
        if (!r.body.empty()) r.body += '&';
        // Names and values use the same percent-encoding as signing, so a space is sent as "%20",
        // not "+".
        r.body += uri_encode(k, false) + "=" + uri_encode(v, false);
    }
    r.headers.emplace_back("content-type", "application/x-www-form-urlencoded; charset=utf-8");
    return service_.call(r);
}

AwsResult<CallerIdentity> StsClient::get_caller_identity() {
    auto response = post({{"Action", "GetCallerIdentity"}}, false);
    if (!response) return fail_aws(std::move(response).error());
    pugi::xml_document doc;
    // Both a parse failure and a root element with another name count as an unreadable answer.
    if (!doc.load_buffer(response->body.data(), response->body.size()) ||
        std::string_view(doc.document_element().name()) != "GetCallerIdentityResponse")
        return fail_aws(unreadable_answer(*response, "expected the element GetCallerIdentityResponse"));
    pugi::xml_node r = doc.document_element().child("GetCallerIdentityResult");
    // Arn, Account and UserId are each optional; a missing one becomes nullopt rather than an
    // error.
    return CallerIdentity{text(r.child("Arn")), text(r.child("Account")), text(r.child("UserId"))};
}

AwsResult<Credentials> StsClient::assume_role(const AssumeRoleParams& p) {
    std::vector<std::pair<std::string, std::string>> params{
        {"Action", "AssumeRole"}, {"RoleArn", p.role_arn}, {"RoleSessionName", p.session_name}};
    if (p.external_id) params.emplace_back("ExternalId", *p.external_id);
    if (p.duration_seconds) params.emplace_back("DurationSeconds", *p.duration_seconds);
    auto response = post(std::move(params), false);
    if (!response) return fail_aws(std::move(response).error());
    return read_credentials(*response, "AssumeRole", "assume role");
}

AwsResult<Credentials> StsClient::assume_role_with_web_identity(const std::string& role_arn,
                                                                const std::string& session_name,
                                                                const std::string& token) {
    auto response = post({{"Action", "AssumeRoleWithWebIdentity"},
                          {"RoleArn", role_arn},
                          {"RoleSessionName", session_name},
                          {"WebIdentityToken", token}},
                         true);
    if (!response) return fail_aws(std::move(response).error());
    return read_credentials(*response, "AssumeRoleWithWebIdentity", "web identity");
}

}  // namespace tw::aws
