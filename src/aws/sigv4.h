#pragma once
// Signature Version 4 request signing.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aws/credentials.h"
#include "aws/http_types.h"

namespace tw::aws {

struct SigningRequest {
    std::string method;
    std::string path;  // decoded path, as the resource is named ("/bucket/a b.sql")
    std::vector<std::pair<std::string, std::string>> query;  // decoded names and values
    HeaderList headers;                                       // must hold "host"
    std::string payload_hash;                                 // hex SHA-256 of the body
};

struct SigningParams {
    std::string region;
    std::string service;
    std::chrono::system_clock::time_point time;
    bool normalize_path = true;   // false for S3: keys keep "//" and "."
    bool sign_security_token = true;
};

struct Signature {
    std::string canonical_request;
    std::string string_to_sign;
    std::string authorization;  // the Authorization header value
    std::string amz_date;       // 20150830T123600Z
};

std::string sha256_hex(std::string_view data);
// RFC 3986 percent-encoding of everything but A-Z a-z 0-9 - . _ ~ (and "/" when keep_slash).
std::string uri_encode(std::string_view text, bool keep_slash);
std::string amz_date(std::chrono::system_clock::time_point time);

// The canonical request, string to sign and Authorization value. The request's headers
// must already hold x-amz-date (and the token header when one is signed).
Signature compute_signature(const SigningRequest& request, const Credentials& credentials, const SigningParams& params);

// Adds x-amz-date, x-amz-content-sha256 (when add_content_sha is set), the token header and
// Authorization to the request's headers.
void sign_request(SigningRequest& request, const Credentials& credentials, const SigningParams& params,
                  bool add_content_sha);

}  // namespace tw::aws
