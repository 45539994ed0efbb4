#pragma once
// What the S3 and STS clients share: endpoint, signing, the standard retry mode and the
// reading of error documents.
#include <memory>
#include <string>

#include "aws/error.h"
#include "aws/http_client.h"
#include "aws/sdk_config.h"
#include "aws/sigv4.h"

namespace tw::aws {

struct ServiceRequest {
    std::string method = "GET";
    std::string host;   // authority with port
    std::string scheme; // https/http
    std::string path;   // decoded path
    std::vector<std::pair<std::string, std::string>> query;  // decoded
    HeaderList headers;
    std::string body;
    bool is_s3 = false;       // no path normalisation, x-amz-content-sha256
    bool unsigned_request = false;
};

// The URL of a request: scheme://host + encoded path + encoded, sorted query.
std::string request_url(const ServiceRequest& request);

// Reads Code, Message and RequestId from an S3 (<Error>) or STS (<ErrorResponse>) document.
void read_error_document(std::string_view body, AwsError& into);

// A service error for a response with a failure status.
AwsError service_error(const HttpResponse& response);

// A success status whose body is not the expected document (what: why).
AwsError unreadable_answer(const HttpResponse& response, std::string what);

// Whether the standard retry mode tries again after this failure.
bool is_retryable(const AwsError& error);

class ServiceClient {
public:
    ServiceClient(std::shared_ptr<const SdkConfig> config, std::string region, std::string service,
                  std::shared_ptr<HttpClient> http);

    const std::string& region() const { return region_; }
    const std::shared_ptr<const SdkConfig>& config() const { return config_; }
    const std::shared_ptr<HttpClient>& http() const { return http_; }

    // Signs (fetching credentials on first use), sends with retries, and answers the
    // response of a success status or the error.
    AwsResult<HttpResponse> call(const ServiceRequest& request);

    // Like call, but the body of a success goes piece by piece to on_chunk. Error
    // responses and failures before the headers are retried; a body failure is not.
    AwsResult<TransferEnd> call_streaming(const ServiceRequest& request, const OnHeaders& on_headers,
                                          const OnChunk& on_chunk);

protected:
    AwsResult<HttpRequest> prepare(const ServiceRequest& request);
    void backoff(int attempt) const;

    std::shared_ptr<const SdkConfig> config_;
    std::string region_;
    std::string service_;
    std::shared_ptr<HttpClient> http_;
};

}  // namespace tw::aws
