#pragma once
// Points the process's AWS variables at a stub or the test S3 server for one test, in an
// empty home of its own, with instance metadata off (no traffic leaves 127.0.0.1).
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lib/store/records.h"

namespace tw::test {

class AwsEnv {
public:
    AwsEnv() {
        char tmpl[] = "/tmp/tw-s3-home.XXXXXX";
        home_ = mkdtemp(tmpl);
        for (auto name : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE", "AWS_REGION",
                          "AWS_DEFAULT_REGION", "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_S3", "AWS_ENDPOINT_URL_STS",
                          "AWS_WEB_IDENTITY_TOKEN_FILE", "AWS_CONTAINER_CREDENTIALS_FULL_URI",
                          "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI"})
            unsetenv(name);
        setenv("AWS_CONFIG_FILE", (home_ / "config").c_str(), 1);
        setenv("AWS_SHARED_CREDENTIALS_FILE", (home_ / "credentials").c_str(), 1);
        setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
    }
    ~AwsEnv() { std::filesystem::remove_all(home_); }
    void s3(const std::string& url) { setenv("AWS_ENDPOINT_URL_S3", url.c_str(), 1); }
    void sts(const std::string& url) { setenv("AWS_ENDPOINT_URL_STS", url.c_str(), 1); }
    const std::filesystem::path& home() const { return home_; }

private:
    std::filesystem::path home_;
};

inline AwsProfile keys_profile(std::string key, std::optional<std::string> secret, std::string region = "us-east-1") {
    AwsProfile p;
    p.id = "11111111-2222-3333-4444-555555555555";
    p.name = "test";
    p.region = std::move(region);
    p.mode = AwsProfileMode::Keys;
    p.access_key_id = std::move(key);
    p.secret_access_key = std::move(secret);
    return p;
}

}  // namespace tw::test
