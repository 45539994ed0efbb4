/*
 * Computes Signature Version 4 signatures with OpenSSL SHA-256 and HMAC. sign_request adds the
 * date, optional content-hash and token headers, then calls compute_signature. That function
 * builds the canonical request from the method, encoded path, sorted query, selected headers and
 * payload hash, then hashes it into the string to sign. It derives the signing key from the secret
 * through the date, region, service and "aws4_request". The helpers above do the hex output,
 * lower-casing, header value folding and path normalization those steps need.
 */
#include "aws/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>
#include <fmt/format.h>

namespace tw::aws {
namespace {

std::string hex(const unsigned char* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        // Lower-case hex, high nibble first: byte 0xAB gives "ab".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

std::string hmac(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Header values: trimmed, inner runs of blanks made one.
std::string canonical_value(std::string_view v) {
    std::string out;
    bool space = false;
    for (char c : v) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        // A blank is written only before a following character and never at the start, so "  a \t
        // b  " becomes "a b". Leading and trailing blanks vanish and inner runs shrink to one.
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Removes "." and ".." segments and empty segments, keeping a trailing slash.
std::string normalize(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        auto seg = path.substr(i, j - i);
        // A ".." at the root has nothing to pop and is dropped, and empty segments from "//" are
        // skipped. Example: "/a/./b/../c//" keeps a and c, and its trailing slash gives "/a/c/".
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (auto p : parts) {
        out += '/';
        out += p;
    }
    bool trailing = !path.empty() && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
    // An empty result, as from "" or "/..", becomes "/".
    if (out.empty() || trailing) out += '/';
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr);
    return hex(out, len);
}

std::string uri_encode(std::string_view text, bool keep_slash) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, so each byte of a multi-byte UTF-8 character gets its own upper-case hex
    // escape; a space gives "%20".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string amz_date(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    // UTC, so the stamp does not depend on the local time zone.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

Signature compute_signature(const SigningRequest& request, const Credentials& credentials, const SigningParams& params) {
    Signature sig;
    sig.amz_date = amz_date(params.time);
    // The scope date is the first eight characters, the YYYYMMDD part of the stamp.
    std::string date = sig.amz_date.substr(0, 8);

    std::string path = params.normalize_path ? normalize(request.path) : std::string(request.path);
    if (path.empty()) path = "/";
    std::string canonical_uri = uri_encode(path, true);

    std::vector<std::pair<std::string, std::string>> query;
    for (const auto& [k, v] : request.query) query.emplace_back(uri_encode(k, false), uri_encode(v, false));
    // Sorting runs on the encoded pairs, by name and then by value for repeated names.
    std::sort(query.begin(), query.end());
    std::string canonical_query;
    for (const auto& [k, v] : query) {
        if (!canonical_query.empty()) canonical_query += '&';
        canonical_query += k + "=" + v;
    }

    // Repeated headers join their values with "," in the order they were given.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [k, v] : request.headers) {
        std::string name = lower(k);
        // Left out of the signature: the Authorization being computed, user-agent, expect, and the
        // token header when the params say it travels unsigned.
        if (name == "authorization" || name == "user-agent" || name == "expect" ||
            (name == "x-amz-security-token" && !params.sign_security_token))
            continue;
        auto it = std::find_if(headers.begin(), headers.end(), [&](auto& h) { return h.first == name; });
        if (it == headers.end()) headers.emplace_back(name, canonical_value(v));
        else it->second += "," + canonical_value(v);
    }
    std::stable_sort(headers.begin(), headers.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string canonical_headers, signed_headers;
    for (const auto& [k, v] : headers) {
        // Each header line ends in a newline, so with the newline in the format below, the
        // canonical request holds a blank line before the signed-header list.
        canonical_headers += k + ":" + v + "\n";
        if (!signed_headers.empty()) signed_headers += ';';
        signed_headers += k;
    }

    sig.canonical_request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", request.method, canonical_uri, canonical_query,
                                        canonical_headers, signed_headers, request.payload_hash);
    std::string scope = fmt::format("{}/{}/{}/aws4_request", date, params.region, params.service);
    sig.string_to_sign =
        fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", sig.amz_date, scope, sha256_hex(sig.canonical_request));

    // Each HMAC result is the key of the next, starting from the secret prefixed with "AWS4". The
    // final HMAC over the string to sign is hex-encoded.
    std::string k = hmac("AWS4" + credentials.secret_access_key, date);
    k = hmac(k, params.region);
    k = hmac(k, params.service);
    k = hmac(k, "aws4_request");
    std::string raw = hmac(k, sig.string_to_sign);
    std::string signature = hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    sig.authorization = fmt::format("AWS4-HMAC-SHA256 Credential={}/{}, SignedHeaders={}, Signature={}",
                                    credentials.access_key_id, scope, signed_headers, signature);
    return sig;
}

void sign_request(SigningRequest& request, const Credentials& credentials, const SigningParams& params,
                  bool add_content_sha) {
    // Uses the same params.time as compute_signature, so the header matches the stamp inside the
    // signature. Headers are only appended here, so a request must be signed once.
    request.headers.emplace_back("x-amz-date", amz_date(params.time));
    if (add_content_sha) request.headers.emplace_back("x-amz-content-sha256", request.payload_hash);
    if (credentials.session_token && params.sign_security_token)
        request.headers.emplace_back("x-amz-security-token", *credentials.session_token);
    Signature sig = compute_signature(request, credentials, params);
    // Appended after the signature is computed, so the token is sent but not covered by it.
    if (credentials.session_token && !params.sign_security_token)
        request.headers.emplace_back("x-amz-security-token", *credentials.session_token);
    request.headers.emplace_back("Authorization", sig.authorization);
}

}  // namespace tw::aws
