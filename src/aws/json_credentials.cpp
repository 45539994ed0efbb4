/*
 * Turns a JSON credentials answer into Credentials and names the provider in every error. A Code
 * other than Success is a refusal. The key pair is required; the session token and the expiration
 * are optional.
 */
#include "aws/json_credentials.h"

#include "aws/iso_time.h"
#include "common/json.h"

namespace tw::aws {

std::optional<std::chrono::system_clock::time_point> parse_expiration(std::string_view text) {
    auto t = parse_iso8601(text);
    if (!t) return std::nullopt;
    // Only whole seconds are kept; the fraction that parse_iso8601 reads is dropped.
    return std::chrono::system_clock::time_point(std::chrono::seconds(t->seconds));
}

AwsResult<Credentials> credentials_from_json(std::string_view text, std::string_view provider) {
    auto doc = json::parse(text);
    if (!doc || doc->kind != json::Kind::Object)
        return fail_aws(credentials_error(std::string(provider) + " answered no credentials document",
                                          doc ? "not a JSON object" : doc.error()));
    auto text_of = [&](std::string_view key) -> std::optional<std::string> {
        const json::Value* v = doc->find(key);
        // An empty string counts as missing, so an empty AccessKeyId fails just like an absent
        // one.
        if (!v || v->kind != json::Kind::String || v->text.empty()) return std::nullopt;
        return v->text;
    };
    if (auto code = text_of("Code"); code && *code != "Success")
        return fail_aws(credentials_error(std::string(provider) + " refused: " + *code, text_of("Message").value_or("")));
    auto key = text_of("AccessKeyId");
    auto secret = text_of("SecretAccessKey");
    if (!key || !secret)
        return fail_aws(credentials_error(std::string(provider) + " answered without AccessKeyId or SecretAccessKey"));
    Credentials c;
    c.access_key_id = *key;
    c.secret_access_key = *secret;
    c.session_token = text_of("Token");
    // Token wins; SessionToken is read only when Token is absent or empty.
    if (!c.session_token) c.session_token = text_of("SessionToken");
    // An Expiration that does not parse leaves expiration unset instead of failing the whole
    // document.
    if (auto exp = text_of("Expiration")) c.expiration = parse_expiration(*exp);
    c.provider_name = std::string(provider);
    return c;
}

}  // namespace tw::aws
