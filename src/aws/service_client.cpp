/*
 * Turns ServiceRequests into signed HTTP requests and runs them with retries. prepare builds the
 * URL, the headers and the signature. call and call_streaming send through the HttpClient and turn
 * non-2xx answers into errors with service_error. is_retryable and backoff then decide whether to
 * try again and how long to wait first.
 */
#include "aws/service_client.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <random>
#include <thread>

#include "aws/endpoints.h"

namespace tw::aws {
namespace {

const char* kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

bool throttling_code(std::string_view code) {
    static const std::string_view codes[] = {"Throttling", "ThrottlingException", "ThrottledException",
                                              "RequestThrottledException", "TooManyRequestsException",
                                              "ProvisionedThroughputExceededException", "TransactionInProgressException",
                                              "RequestLimitExceeded", "BandwidthLimitExceeded", "LimitExceededException",
                                              "RequestThrottled", "SlowDown", "PriorRequestNotComplete",
                                              "EC2ThrottledException"};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

bool transient_code(std::string_view code) {
    return code == "RequestTimeout" || code == "RequestTimeoutException" || code == "InternalError";
}

}  // namespace

std::string request_url(const ServiceRequest& request) {
    // Query pairs are encoded first and then sorted, so the URL does not depend on the caller's
    // order: prefix=a and list-type=2 come out as ?list-type=2&prefix=a.
    std::string url = request.scheme + "://" + request.host + uri_encode(request.path.empty() ? "/" : request.path, true);
    std::vector<std::pair<std::string, std::string>> q;
    for (const auto& [k, v] : request.query) q.emplace_back(uri_encode(k, false), uri_encode(v, false));
    std::sort(q.begin(), q.end());
    for (size_t i = 0; i < q.size(); ++i) url += (i ? "&" : "?") + q[i].first + "=" + q[i].second;
    return url;
}

void read_error_document(std::string_view body, AwsError& into) {
    pugi::xml_document doc;
    if (body.empty() || !doc.load_buffer(body.data(), body.size())) return;
    pugi::xml_node root = doc.document_element();
    // The Error element is read either as the root or as a direct child of the root.
    pugi::xml_node error = std::string_view(root.name()) == "Error" ? root : root.child("Error");
    if (!error) return;
    auto text = [](pugi::xml_node n) -> std::optional<std::string> {
        if (!n) return std::nullopt;
        std::string v = n.text().get();
        if (v.empty()) return std::nullopt;
        return v;
    };
    into.code = text(error.child("Code"));
    into.message = text(error.child("Message"));
    into.request_id = text(error.child("RequestId"));
    // A RequestId beside the Error element is used when Error itself has none.
    if (!into.request_id) into.request_id = text(root.child("RequestId"));
}

AwsError service_error(const HttpResponse& response) {
    AwsError e;
    e.kind = ErrorKind::Service;
    e.status = response.status;
    e.headers = response.headers;
    read_error_document(response.body, e);
    // The x-amz-request-id header is used only when the body gave no request id.
    if (!e.request_id)
        if (auto* id = response.header("x-amz-request-id")) e.request_id = *id;
    e.description = "service error";
    // The first cause is the error code. Without a code it is a text such as unhandled error (HTTP
    // status 503).
    e.causes.push_back(e.code ? *e.code : fmt::format("unhandled error (HTTP status {})", response.status));
    // For example: HTTP status 403, message: Access Denied, request id: R1. Parts without a value
    // are left out.
    e.detail = fmt::format("HTTP status {}{}{}", response.status,
                           e.message ? ", message: " + *e.message : std::string{},
                           e.request_id ? ", request id: " + *e.request_id : std::string{});
    return e;
}

AwsError unreadable_answer(const HttpResponse& response, std::string what) {
    AwsError e;
    e.kind = ErrorKind::Response;
    e.status = response.status;
    e.headers = response.headers;
    e.description = "response error";
    e.causes.push_back("the answer could not be read");
    e.causes.push_back(std::move(what));
    e.detail = fmt::format("HTTP status {}, {} body bytes", response.status, response.body.size());
    return e;
}

bool is_retryable(const AwsError& error) {
    switch (error.kind) {
    case ErrorKind::Transport:
    case ErrorKind::Response:  // the connection broke while the answer was being read
        return true;
    case ErrorKind::Service:
        // These statuses are retried whatever the body said; other statuses are retried only for a
        // throttling or transient code.
        if (error.status == 429 || error.status == 500 || error.status == 502 || error.status == 503 ||
            error.status == 504)
            return true;
        return error.code && (throttling_code(*error.code) || transient_code(*error.code));
    // Every other kind, ErrorKind::Body among them, is final.
    default:
        return false;
    }
}

ServiceClient::ServiceClient(std::shared_ptr<const SdkConfig> config, std::string region, std::string service,
                             std::shared_ptr<HttpClient> http)
    : config_(std::move(config)), region_(std::move(region)), service_(std::move(service)), http_(std::move(http)) {
    if (!http_) http_ = std::make_shared<HttpClient>();
}

AwsResult<HttpRequest> ServiceClient::prepare(const ServiceRequest& request) {
    SigningRequest s;
    s.method = request.method;
    s.path = request.path.empty() ? "/" : request.path;
    s.query = request.query;
    s.headers = request.headers;
    // The host is signed here but dropped again below, because libcurl sets it from the URL.
    s.headers.emplace_back("host", request.host);
    // An empty body takes the precomputed constant instead of being hashed.
    s.payload_hash = request.body.empty() ? kEmptySha : sha256_hex(request.body);
    if (!request.unsigned_request) {
        if (!config_->credentials) return fail_aws(credentials_error("no credentials provider is configured"));
        // The provider is asked on every prepare, so each attempt signs with whatever credentials
        // it holds at that moment.
        auto creds = config_->credentials->credentials();
        if (!creds) return fail_aws(std::move(creds).error());
        SigningParams params{region_, service_, std::chrono::system_clock::now(), !request.is_s3, true};
        sign_request(s, *creds, params, request.is_s3);
    }
    HttpRequest http;
    http.method = request.method;
    http.url = request_url(request);
    for (auto& h : s.headers)
        if (h.first != "host") http.headers.push_back(h);
    http.body = request.body;
    return http;
}

void ServiceClient::backoff(int attempt) const {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    double factor = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    auto cap = std::min<double>(static_cast<double>(config_->retry.max_delay.count()),
                                static_cast<double>(config_->retry.base_delay.count()) * (1 << attempt));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(factor * cap)));
}

AwsResult<HttpResponse> ServiceClient::call(const ServiceRequest& request) {
    // A max_attempts of zero or less still sends once. With the default of 3, attempts 0 and 1 may
    // be followed by a backoff, and attempt 2 returns whatever it got.
    int attempts = std::max(1, config_->retry.max_attempts);
    for (int attempt = 0;; ++attempt) {
        auto http = prepare(request);  // signed anew: the date moves on between attempts
        // A failed prepare, such as missing credentials, is returned at once and never retried.
        if (!http) return fail_aws(std::move(http).error());
        auto response = http_->send(*http);
        AwsError error;
        if (!response) {
            error = std::move(response).error();
        } else if (response->status >= 200 && response->status < 300) {
            return response;
        } else {
            error = service_error(*response);
        }
        if (attempt + 1 >= attempts || !is_retryable(error)) return fail_aws(std::move(error));
        backoff(attempt);
    }
}

AwsResult<TransferEnd> ServiceClient::call_streaming(const ServiceRequest& request, const OnHeaders& on_headers,
                                                     const OnChunk& on_chunk) {
    int attempts = std::max(1, config_->retry.max_attempts);
    for (int attempt = 0;; ++attempt) {
        auto http = prepare(request);
        if (!http) return fail_aws(std::move(http).error());
        // An error status is read whole as an error document instead of reaching the caller.
        HttpResponse failure;
        bool failed = false;
        auto headers = [&](int status, const HeaderList& list) {
            if (status < 200 || status >= 300) {
                failed = true;
                failure.status = status;
                failure.headers = list;
                return true;
            }
            return on_headers(status, list);
        };
        auto chunk = [&](std::string_view piece) {
            if (failed) {
                // The append runs only while the kept body is under 1 MiB, so it can exceed that
                // by at most one piece. Later pieces are read and discarded.
                if (failure.body.size() < (1 << 20)) failure.body.append(piece);
                return true;
            }
            return on_chunk(piece);
        };
        auto end = http_->stream(*http, headers, chunk);
        AwsError error;
        // An error status takes precedence over what stream returned. A transfer that broke while
        // reading the error body is still a service error, built from what arrived.
        if (failed) {
            error = service_error(failure);
        } else if (!end) {
            error = std::move(end).error();
            // A body failure is never retried: the caller already has the headers and part of the
            // body, and another attempt would deliver them again.
            if (error.kind == ErrorKind::Body) return fail_aws(std::move(error));
        } else {
            return end;
        }
        if (attempt + 1 >= attempts || !is_retryable(error)) return fail_aws(std::move(error));
        backoff(attempt);
    }
}

}  // namespace tw::aws
