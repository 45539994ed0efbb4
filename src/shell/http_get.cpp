/*
 * Runs a blocking libcurl GET restricted to http and https, follows up to five redirects, and
 * streams the body to an HttpSink. Transfer pairs the handle with the sink so on_start reports the
 * content length exactly once, before any on_chunk. That happens either on the first chunk or
 * after a transfer that delivered no body. http_get_text builds on this to collect a whole body up
 * to a size cap.
 */
#include "http_get.h"

#include <curl/curl.h>

#include <memory>

#include <fmt/core.h>

namespace tw::shell {
namespace {

struct Transfer {
    CURL* curl;
    const HttpSink& sink;
    // Limits on_start to one call across all chunks and the final call after the transfer.
    bool started = false;

    void start() {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        // A length of -1 means unknown, as with a chunked response, and reaches on_start as
        // nullopt.
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (sink.on_start) sink.on_start(length >= 0 ? std::optional<uint64_t>(uint64_t(length)) : std::nullopt);
    }
};

// Returning n tells libcurl every byte was accepted, so the transfer continues.
size_t on_write(char* data, size_t, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->start();
    if (t->sink.on_chunk) t->sink.on_chunk(std::string_view(data, n));
    return n;
}

}  // namespace

Status http_get(const std::string& url, const HttpSink& sink) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("curl init failed");
    Transfer t{curl.get(), sink};
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    // A status of 400 or above makes perform fail with CURLE_HTTP_RETURNED_ERROR instead of
    // passing the error body to the sink.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // A rate below 1 byte per second for 60 seconds aborts a stalled transfer. There is no total
    // time limit, so a large file may take as long as it keeps moving.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "tidewell-updater");
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        return fail(fmt::format("HTTP {} from {}", status, url));
    }
    if (rc != CURLE_OK) return fail(fmt::format("{} ({})", curl_easy_strerror(rc), *error ? error : url.c_str()));
    // Covers an empty body, where on_write never ran, so on_start still fires once.
    t.start();
    return {};
}

Result<std::string> http_get_text(const std::string& url, size_t max_bytes) {
    std::string body;
    bool too_big = false;
    HttpSink sink{.on_start = {}, .on_chunk = [&](std::string_view c) {
                      // A chunk that would push the body past max_bytes is dropped and marks the
                      // result too large. The transfer is not stopped, so the failure only shows
                      // after the whole download.
                      if (body.size() + c.size() > max_bytes) too_big = true;
                      else body.append(c);
                  }};
    TRY(http_get(url, sink));
    if (too_big) return fail(fmt::format("the answer of {} is too large", url));
    return body;
}

}  // namespace tw::shell
