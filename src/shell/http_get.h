#pragma once
// A streaming HTTP(S) GET through libcurl; proxies come from the standard environment.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::shell {

struct HttpSink {
    // Before the first chunk of the final response (also for an empty body).
    std::function<void(std::optional<uint64_t> content_length)> on_start;
    std::function<void(std::string_view chunk)> on_chunk;
};

// Fails with the transport's text or "HTTP {status} from {url}".
Status http_get(const std::string& url, const HttpSink& sink);

// The whole body, at most max_bytes.
Result<std::string> http_get_text(const std::string& url, size_t max_bytes);

}  // namespace tw::shell
