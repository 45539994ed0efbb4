#include "aws/credential_chain.h"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <fstream>
#include <set>
#include <sstream>

#include "aws/endpoints.h"
#include "aws/credential_process.h"
#include "aws/http_client.h"
#include "aws/imds.h"
#include "aws/iso_time.h"
#include "aws/json_credentials.h"
#include "aws/sts_client.h"
#include "common/json.h"

namespace tw::aws {
namespace {

using Maybe = std::optional<AwsResult<Credentials>>;  // nullopt: this source holds none

std::optional<std::string> read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string sha1_hex(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", out[i]);
    return hex;
}

std::string session_name() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return fmt::format("tidewell-{}", ms.count());
}

std::string sts_region(const SdkConfig& base) { return base.region.value_or("us-east-1"); }

// A configuration for a chain step that signs with the given credentials.
std::shared_ptr<const SdkConfig> signing_config(const SdkConfig& base, std::optional<Credentials> creds) {
    auto copy = std::make_shared<SdkConfig>(base);
    copy->credentials = creds ? std::make_shared<StaticCredentialsProvider>(std::move(*creds)) : nullptr;
    return copy;
}

AwsResult<Credentials> wrap_failure(AwsResult<Credentials> result, std::string step) {
    if (result) return result;
    AwsError e = std::move(result).error();
    if (e.kind == ErrorKind::Credentials) {
        e.causes.insert(e.causes.begin(), std::move(step));
        return fail_aws(std::move(e));
    }
    // A failed call inside the chain: keep the call's texts as causes, and its service
    // code and message so that the answer's own words reach the user.
    AwsError c = credentials_error(std::move(step), e.detail);
    c.causes.push_back(e.code && e.message ? *e.code + ": " + *e.message : e.code ? *e.code : e.chain_text());
    return fail_aws(std::move(c));
}

Maybe environment_credentials(const Env& env) {
    auto key = env.get("AWS_ACCESS_KEY_ID");
    auto secret = env.get("AWS_SECRET_ACCESS_KEY");
    if (!key || !secret) return std::nullopt;
    Credentials c{*key, *secret, env.get("AWS_SESSION_TOKEN"), std::nullopt, "environment"};
    return c;
}

AwsResult<Credentials> web_identity(const SdkConfig& base, const std::string& token_file, const std::string& role_arn,
                                    std::optional<std::string> session) {
    auto token = read_text_file(token_file);
    if (!token) return fail_aws(credentials_error(fmt::format("the web identity token file {} cannot be read", token_file)));
    StsClient sts(signing_config(base, std::nullopt), sts_region(base));
    return wrap_failure(sts.assume_role_with_web_identity(role_arn, session.value_or(session_name()), *token),
                        "AssumeRoleWithWebIdentity failed");
}

bool container_host_allowed(const Endpoint& ep) {
    if (ep.scheme == "https") return true;
    std::string h = ep.host;
    return h == "localhost" || h.starts_with("127.") || h == "[::1]" || h == "169.254.170.2" ||
           h == "169.254.170.23" || h == "[fd00:ec2::23]";
}

Maybe container_credentials(const Env& env) {
    std::string url;
    if (auto rel = env.get("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI")) {
        url = "http://169.254.170.2" + *rel;
    } else if (auto full = env.get("AWS_CONTAINER_CREDENTIALS_FULL_URI")) {
        auto ep = parse_endpoint_url(*full);
        if (!ep || !container_host_allowed(*ep))
            return fail_aws(credentials_error(
                fmt::format("the container endpoint {} is neither https nor a loopback address", *full)));
        url = *full;
    } else {
        return std::nullopt;
    }
    HttpRequest req;
    req.url = url;
    req.timeout_ms = 5000;
    req.connect_timeout_ms = 2000;
    std::optional<std::string> auth;
    if (auto file = env.get("AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE")) {
        auth = read_text_file(*file);
        if (!auth) return fail_aws(credentials_error(fmt::format("the container token file {} cannot be read", *file)));
    } else {
        auth = env.get("AWS_CONTAINER_AUTHORIZATION_TOKEN");
    }
    if (auth) req.headers.emplace_back("Authorization", *auth);
    HttpClient http;
    AwsResult<HttpResponse> response = http.send(req);
    for (int attempt = 1; attempt < 3 && !response; ++attempt) response = http.send(req);
    if (!response)
        return wrap_failure(fail_aws(std::move(response).error()), "the container endpoint did not answer");
    if (response->status != 200)
        return fail_aws(credentials_error(fmt::format("the container endpoint answered HTTP {}", response->status),
                                          response->body.substr(0, 200)));
    auto creds = credentials_from_json(response->body, "container");
    return creds;
}

AwsResult<Credentials> sso_credentials(const SdkConfig& base, const std::string& profile_name, const IniSection& p) {
    std::string start_url, region, cache_key;
    if (const std::string* session = p.get("sso_session")) {
        auto it = base.files.sso_sessions.find(*session);
        if (it == base.files.sso_sessions.end())
            return fail_aws(credentials_error(
                fmt::format("the profile `{}` names the sso-session `{}`, which is not in {}", profile_name, *session,
                            base.files.config_path.string())));
        const std::string* url = it->second.get("sso_start_url");
        const std::string* r = it->second.get("sso_region");
        if (!url || !r)
            return fail_aws(credentials_error(fmt::format("the sso-session `{}` lacks sso_start_url or sso_region", *session)));
        start_url = *url;
        region = *r;
        cache_key = *session;
    } else {
        const std::string* url = p.get("sso_start_url");
        const std::string* r = p.get("sso_region");
        if (!url || !r)
            return fail_aws(credentials_error(fmt::format("the profile `{}` lacks sso_start_url or sso_region", profile_name)));
        start_url = *url;
        region = *r;
        cache_key = start_url;
    }
    const std::string* account = p.get("sso_account_id");
    const std::string* role = p.get("sso_role_name");
    if (!account || !role)
        return fail_aws(credentials_error(fmt::format("the profile `{}` lacks sso_account_id or sso_role_name", profile_name)));

    auto cache_file = home_folder(base.env) / ".aws" / "sso" / "cache" / (sha1_hex(cache_key) + ".json");
    auto cached = read_text_file(cache_file.string());
    if (!cached)
        return fail_aws(credentials_error(
            fmt::format("no single sign-on token is cached for `{}`; sign in again", cache_key), cache_file.string()));
    auto doc = json::parse(*cached);
    const json::Value* token = doc ? doc->find("accessToken") : nullptr;
    const json::Value* expires = doc ? doc->find("expiresAt") : nullptr;
    if (!token || token->kind != json::Kind::String || !expires || expires->kind != json::Kind::String)
        return fail_aws(credentials_error("the cached single sign-on token is unreadable", cache_file.string()));
    auto exp = parse_iso8601(expires->text);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    if (!exp || exp->seconds <= now.count())
        return fail_aws(credentials_error(
            fmt::format("the single sign-on session for `{}` has expired; sign in again", cache_key), expires->text));

    ServiceClient portal(signing_config(base, std::nullopt), region, "sso", nullptr);
    Endpoint ep = resolve_endpoint(base, "sso", region);
    ServiceRequest r;
    r.scheme = ep.scheme;
    r.host = ep.authority();
    r.path = ep.base_path + "/federation/credentials";
    r.query = {{"account_id", *account}, {"role_name", *role}};
    r.headers = {{"x-amz-sso_bearer_token", token->text}};
    r.unsigned_request = true;
    auto response = portal.call(r);
    if (!response) {
        AwsError e = std::move(response).error();
        if (e.kind == ErrorKind::Service) {
            // The portal answers JSON: {"message": "..."}.
            return fail_aws(credentials_error(
                fmt::format("the single sign-on portal refused GetRoleCredentials (HTTP {})", e.status), e.detail));
        }
        return wrap_failure(fail_aws(std::move(e)), "the single sign-on portal did not answer");
    }
    auto answer = json::parse(response->body);
    const json::Value* rc = answer ? answer->find("roleCredentials") : nullptr;
    auto field = [&](const char* k) -> std::optional<std::string> {
        const json::Value* v = rc ? rc->find(k) : nullptr;
        if (!v || v->kind != json::Kind::String) return std::nullopt;
        return v->text;
    };
    auto key = field("accessKeyId");
    auto secret = field("secretAccessKey");
    if (!key || !secret) return fail_aws(credentials_error("the single sign-on portal answered no role credentials"));
    Credentials c{*key, *secret, field("sessionToken"), std::nullopt, "sso"};
    if (const json::Value* e = rc->find("expiration"))
        if (auto ms = e->as_i64()) c.expiration = std::chrono::system_clock::time_point(std::chrono::milliseconds(*ms));
    return c;
}

class Chain {
public:
    explicit Chain(const SdkConfig& base) : base_(base) {}

    // The credentials a profile yields; nullopt when it names no source of credentials.
    Maybe profile(const std::string& name) {
        const IniSection* p = base_.files.profile(name);
        if (!p) return std::nullopt;
        if (!visited_.insert(name).second)
            return fail_aws(credentials_error(fmt::format("the profile `{}` takes part in a source_profile loop", name)));
        if (const std::string* role = p->get("role_arn")) {
            if (const std::string* token_file = p->get("web_identity_token_file"))
                return web_identity(base_, *token_file, *role, opt(p->get("role_session_name")));
            auto source = role_source(name, *p);
            if (!source) return fail_aws(std::move(source).error());
            StsClient sts(signing_config(base_, std::move(*source)), sts_region(base_));
            AssumeRoleParams params{*role, opt(p->get("role_session_name")).value_or(session_name()),
                                    opt(p->get("external_id")), opt(p->get("duration_seconds"))};
            return wrap_failure(sts.assume_role(params), fmt::format("AssumeRole for the profile `{}` failed", name));
        }
        if (p->get("sso_session") || p->get("sso_start_url")) return sso_credentials(base_, name, *p);
        if (const std::string* process = p->get("credential_process")) return process_credentials(*process);
        return static_keys(name, *p);
    }

private:
    static std::optional<std::string> opt(const std::string* v) {
        if (!v || v->empty()) return std::nullopt;
        return *v;
    }

    Maybe static_keys(const std::string& name, const IniSection& p) {
        const std::string* key = p.get("aws_access_key_id");
        if (!key) return std::nullopt;
        const std::string* secret = p.get("aws_secret_access_key");
        if (!secret)
            return fail_aws(credentials_error(
                fmt::format("the profile `{}` has aws_access_key_id but no aws_secret_access_key", name)));
        return Credentials{*key, *secret, opt(p.get("aws_session_token")), std::nullopt, "profile " + name};
    }

    AwsResult<Credentials> role_source(const std::string& name, const IniSection& p) {
        if (const std::string* source = p.get("source_profile")) {
            Maybe got = std::nullopt;
            if (*source == name) {
                got = static_keys(name, p);  // a role profile that holds its own keys
            } else if (!base_.files.profile(*source)) {
                return fail_aws(credentials_error(
                    fmt::format("the source_profile `{}` of the profile `{}` is not in the configuration files", *source, name)));
            } else {
                got = profile(*source);
            }
            if (!got)
                return fail_aws(credentials_error(fmt::format("the source_profile `{}` holds no credentials", *source)));
            return std::move(*got);
        }
        if (const std::string* cs = p.get("credential_source")) {
            Maybe got = std::nullopt;
            if (*cs == "Environment") got = environment_credentials(base_.env);
            else if (*cs == "Ec2InstanceMetadata") got = imds_credentials(base_.env);
            else if (*cs == "EcsContainer") got = container_credentials(base_.env);
            else return fail_aws(credentials_error(fmt::format("unknown credential_source `{}`", *cs)));
            if (!got) return fail_aws(credentials_error(fmt::format("the credential_source {} holds no credentials", *cs)));
            return std::move(*got);
        }
        return fail_aws(credentials_error(
            fmt::format("the profile `{}` has role_arn but neither source_profile nor credential_source", name)));
    }

    const SdkConfig& base_;
    std::set<std::string> visited_;
};

}  // namespace

AwsResult<Credentials> resolve_credentials(const SdkConfig& base) {
    if (auto env = environment_credentials(base.env)) return std::move(*env);

    if (base.files.profile(base.profile_name)) {
        Chain chain(base);
        if (auto got = chain.profile(base.profile_name)) return std::move(*got);
    } else if (base.profile_named) {
        return fail_aws(credentials_error(
            fmt::format("the profile `{}` is not in the configuration files", base.profile_name),
            fmt::format("looked in {} and {}", base.files.config_path.string(), base.files.credentials_path.string())));
    }

    if (auto file = base.env.get("AWS_WEB_IDENTITY_TOKEN_FILE"))
        if (auto role = base.env.get("AWS_ROLE_ARN"))
            return web_identity(base, *file, *role, base.env.get("AWS_ROLE_SESSION_NAME"));

    if (auto got = container_credentials(base.env)) return std::move(*got);

    std::string imds_note = "disabled";
    if (!imds_disabled(base.env)) {
        auto got = imds_credentials(base.env);
        if (got) return got;
        imds_note = got.error().chain_text();
    }
    return fail_aws(credentials_error(
        "no credentials found",
        fmt::format("looked in the environment (AWS_ACCESS_KEY_ID), the profile `{}` of {} and {}, web identity "
                    "(AWS_WEB_IDENTITY_TOKEN_FILE), the container endpoint (AWS_CONTAINER_CREDENTIALS_*) and "
                    "instance metadata ({})",
                    base.profile_name, base.files.config_path.string(), base.files.credentials_path.string(),
                    imds_note)));
}

std::shared_ptr<CredentialsProvider> default_credential_chain(std::shared_ptr<const SdkConfig> base) {
    return std::make_shared<CachingCredentialsProvider>([base] { return resolve_credentials(*base); });
}

}  // namespace tw::aws
