// Shared configuration files and endpoint resolution.
#include <gtest/gtest.h>

#include "aws/endpoints.h"
#include "aws/shared_config.h"

using namespace tw::aws;

TEST(aws_shared_config, SectionsKeysCommentsAndNestedBlocks) {
    // Both flavors parse into one SharedConfig, config first, so for the same profile the
    // credentials file's values override it.
    SharedConfig cfg;
    parse_shared_file(R"(# comment
[default]
region = eu-west-1 ; trailing comment
s3 =
  addressing_style = path
  max_concurrent_requests = 4
output=json
[profile dev]
Region=us-east-2
services = local
[plain]
region = ignored-in-config
[sso-session corp]
sso_region = eu-central-1
[services local]
s3 =
  endpoint_url = http://127.0.0.1:9000
; another comment
)",
                      IniFlavor::Config, cfg);
    // Credentials sections are bare profile names, while the config flavor writes profile before
    // any name but default.
    parse_shared_file("[dev]\naws_access_key_id = AK\n[default]\nregion = from-credentials\n", IniFlavor::Credentials, cfg);

    ASSERT_NE(cfg.profile("default"), nullptr);
    EXPECT_EQ(*cfg.profile("default")->get("region"), "from-credentials");  // the credentials file wins
    // A key with an empty value followed by indented lines opens a nested block, read with
    // get_nested.
    EXPECT_EQ(*cfg.profile("default")->get_nested("s3", "addressing_style"), "path");
    EXPECT_EQ(*cfg.profile("default")->get("output"), "json");  // the block ended at the unindented key
    EXPECT_EQ(*cfg.profile("dev")->get("region"), "us-east-2");  // keys are case-insensitive
    EXPECT_EQ(*cfg.profile("dev")->get("aws_access_key_id"), "AK");
    // In the config flavor, a bare section name other than default is not a profile.
    EXPECT_EQ(cfg.profile("plain"), nullptr);
    // sso-session and services sections go to their own maps, not to the profiles.
    EXPECT_EQ(*cfg.sso_sessions.at("corp").get("sso_region"), "eu-central-1");
    EXPECT_EQ(*cfg.services.at("local").get_nested("s3", "endpoint_url"), "http://127.0.0.1:9000");
}

TEST(aws_endpoints, ConfiguredUrlsInTheirPrecedence) {
    SdkConfig config;
    config.profile_name = "default";
    parse_shared_file("[default]\nendpoint_url = http://profile:1\nservices = svc\n[services svc]\nsts =\n  endpoint_url = http://services-sts:2\n",
                      IniFlavor::Config, config.files);
    auto host = [&](std::string_view service) { return resolve_endpoint(config, service, "eu-west-3").authority(); };
    // s3 has no entry in the services block, so the profile's endpoint_url applies, while sts
    // takes its services entry.
    EXPECT_EQ(host("s3"), "profile:1");
    EXPECT_EQ(host("sts"), "services-sts:2");
    config.env.vars["AWS_ENDPOINT_URL"] = "http://global:3/";
    // The global environment URL beats the services block.
    EXPECT_EQ(host("sts"), "global:3");
    config.env.vars["AWS_ENDPOINT_URL_S3"] = "http://127.0.0.1:4/base/";
    Endpoint s3 = resolve_endpoint(config, "s3", "eu-west-3");
    EXPECT_EQ(s3.authority(), "127.0.0.1:4");
    // The base path loses its trailing slash.
    EXPECT_EQ(s3.base_path, "/base");
    // A default port is not part of the Host header that gets signed.
    for (auto [url, authority] : {std::pair{"https://minio.corp:443", "minio.corp"}, {"http://minio.corp:80/", "minio.corp"},
                                  {"http://minio.corp:443", "minio.corp:443"}, {"https://[::1]:9000", "[::1]:9000"}}) {
        config.env.vars["AWS_ENDPOINT_URL_S3"] = url;
        EXPECT_EQ(resolve_endpoint(config, "s3", "eu-west-3").authority(), authority) << url;
    }
    config.env.vars["AWS_IGNORE_CONFIGURED_ENDPOINT_URLS"] = "true";
    // With configured URLs ignored, hosts are built from service and region.
    EXPECT_EQ(host("s3"), "s3.eu-west-3.amazonaws.com");
    EXPECT_EQ(host("sts"), "sts.eu-west-3.amazonaws.com");
    EXPECT_EQ(resolve_endpoint(config, "sso", "eu-west-1").host, "portal.sso.eu-west-1.amazonaws.com");
}

TEST(aws_endpoints, VirtualHostNeedsALabelSafeBucket) {
    // Per these cases, dotted names pass only without https. Uppercase, fewer than three
    // characters, a leading hyphen, spaces and IPv4-like names fail either way.
    for (auto [bucket, https, ok] : {std::tuple{"my-bucket", true, true}, {"my.bucket", true, false},
                                     {"my.bucket", false, true}, {"My-Bucket", true, false}, {"ab", true, false},
                                     {"-ab", true, false}, {"192.168.1.1", false, false}, {"a b", true, false}})
        EXPECT_EQ(bucket_allows_virtual_host(bucket, https), ok) << bucket;
    for (auto [host, ip] : {std::pair{"127.0.0.1", true}, {"localhost", true}, {"[::1]", true}, {"minio.local", false}})
        EXPECT_EQ(is_ip_or_localhost(host), ip) << host;
}
