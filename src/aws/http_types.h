#pragma once
// Plain HTTP request and response values shared by the transport, the signer and the clients.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::aws {

// Header names as received or sent; lookups ignore ASCII case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

const std::string* find_header(const HeaderList& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // absolute, already percent-encoded
    HeaderList headers;
    std::string body;
    long timeout_ms = 0;          // whole-transfer limit; 0 for none
    long connect_timeout_ms = 3100;
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;  // names in lower case, in arrival order
    std::string body;
    const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

}  // namespace tw::aws
