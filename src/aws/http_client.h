#pragma once
// libcurl transport. One HttpClient keeps a small pool of curl handles, so requests made
// through it one after another reuse their connections. Proxies come from the standard
// environment variables (libcurl reads them), trust from the system CA store.
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "aws/error.h"
#include "aws/http_types.h"

namespace tw::aws {

// Called once with the status and headers of the final response; false stops the transfer.
using OnHeaders = std::function<bool(int status, const HeaderList& headers)>;
// Called for each piece of the body in order; false stops the transfer.
using OnChunk = std::function<bool(std::string_view chunk)>;

enum class TransferEnd { Complete, Stopped };

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and reads the whole answer. Fails only without a response
    // (ErrorKind::Transport); any status is a response.
    AwsResult<HttpResponse> send(const HttpRequest& request);

    // Sends the request and hands the body over piece by piece. A failure before the
    // headers is ErrorKind::Transport; one after them is ErrorKind::Body.
    AwsResult<TransferEnd> stream(const HttpRequest& request, const OnHeaders& on_headers, const OnChunk& on_chunk);

private:
    void* acquire();
    void release(void* handle);
    std::mutex mutex_;
    std::vector<void*> idle_;
};

}  // namespace tw::aws
