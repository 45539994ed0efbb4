/*
 * Sends HTTP requests through libcurl easy handles that HttpClient keeps in an idle pool. send
 * collects the whole body into the response. stream passes status and headers to on_headers once,
 * before the first body bytes, then hands each chunk to on_chunk; either callback can stop the
 * transfer by returning false. Both paths share configure, which sets the URL, headers, time-outs
 * and method, and a Transfer record that curl's header and write callbacks fill. Handles are reset
 * and pooled after use, except after a stopped transfer. curl failures become Transport, Response
 * or Body errors depending on how far the response got.
 */
#include "aws/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstring>

namespace tw::aws {
namespace {

// Constructed once through a function-local static in the HttpClient constructor, so
// curl_global_init runs a single time.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Lowers ASCII letters only, independent of the locale.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Drops leading spaces and tabs, and the trailing whitespace and CRLF that curl passes with each
// header line.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// State of one transfer, shared with the curl callbacks.
struct Transfer {
    CURL* curl = nullptr;
    HeaderList headers;
    int status = 0;
    bool headers_done = false;
    bool stopped = false;
    // These point at the caller's callbacks and are set only for the duration of stream.
    const OnHeaders* on_headers = nullptr;
    const OnChunk* on_chunk = nullptr;
    // When set, body bytes are appended here and on_chunk is not used.
    std::string* sink = nullptr;  // whole-body mode
    uint64_t received = 0;
};

// curl calls this once per header line, including the status line and the blank terminator; the
// blank line has no colon and is ignored. The status is the three characters after the first
// space, so "HTTP/1.1 404 Not Found" gives 404. Returning size * n tells curl the line was
// consumed.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new status line: interim (100 Continue) or redirect answers are replaced.
        t->headers.clear();
        auto sp = line.find(' ');
        t->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t->headers.emplace_back(lower(std::string(line.substr(0, colon))), trim(line.substr(colon + 1)));
    }
    return size * n;
}

// Runs on_headers at most once. Without an on_headers callback, as in send, it only sets the flag.
bool deliver_headers(Transfer* t) {
    if (t->headers_done) return true;
    t->headers_done = true;
    if (t->on_headers && !(*t->on_headers)(t->status, t->headers)) {
        t->stopped = true;
        return false;
    }
    return true;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // Headers are delivered lazily at the first body bytes. A false from on_headers aborts the
    // transfer through CURL_WRITEFUNC_ERROR.
    if (!deliver_headers(t)) return CURL_WRITEFUNC_ERROR;
    // Counts every body byte, in both modes, for the "after N body bytes" detail.
    t->received += len;
    if (t->sink) {
        t->sink->append(data, len);
        return len;
    }
    if (t->on_chunk && !(*t->on_chunk)(std::string_view(data, len))) {
        t->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return len;
}

curl_slist* build_headers(const HttpRequest& request) {
    curl_slist* list = nullptr;
    for (const auto& [k, v] : request.headers) {
        // An empty value is written as "name;", which curl sends as an empty header, whereas
        // "name:" would remove the header.
        std::string line = v.empty() ? k + ";" : k + ": " + v;
        list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip and no default Accept header that would not be signed.
    list = curl_slist_append(list, "Expect:");
    list = curl_slist_append(list, "Accept:");
    return list;
}

void configure(CURL* curl, const HttpRequest& request, Transfer& t, curl_slist* headers, char* errbuf) {
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed; a 3xx answer comes back as is.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    // A stalled connection (under 1 byte/s for a minute) fails instead of hanging.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // A 256 KiB receive buffer lets write_cb see larger chunks.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // HEAD uses NOBODY, so no body is read and write_cb may never run.
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // POST always gets its body set, even when empty; other custom methods only when they
        // carry one. curl reads request.body during perform, so it must stay alive until then.
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }
}

std::string redacted_url(const std::string& url) {
    // The query of a URL can carry identifiers but never a secret here; keep it short anyway.
    auto q = url.find('?');
    // Only the part before '?' is kept in error texts.
    return q == std::string::npos ? url : url.substr(0, q);
}

AwsError transport_error(CURLcode code, const char* errbuf, const HttpRequest& request, ErrorKind kind) {
    AwsError e;
    e.kind = kind;
    if (kind == ErrorKind::Body) {
        e.description = "response body failed";
    } else {
        e.description = "dispatch failure";
    }
    // The first cause tells a time-out from other I/O failures. curl's error buffer is added as a
    // third cause only when it says more than the code's standard text.
    bool timeout = code == CURLE_OPERATION_TIMEDOUT;
    e.causes.push_back(timeout ? "timeout" : "io error");
    e.causes.push_back(curl_easy_strerror(code));
    if (errbuf && *errbuf && std::strcmp(errbuf, curl_easy_strerror(code)) != 0) e.causes.push_back(errbuf);
    e.detail = fmt::format("curl error {} on {} {}", static_cast<int>(code), request.method, redacted_url(request.url));
    return e;
}

}  // namespace

HttpClient::HttpClient() { static CurlGlobal global; }

HttpClient::~HttpClient() {
    for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

// Reuses the most recently pooled handle under the lock; a new handle is created outside the lock.
void* HttpClient::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            void* h = idle_.back();
            idle_.pop_back();
            return h;
        }
    }
    CURL* curl = curl_easy_init();
    if (!curl) std::abort();  // allocation failure
    return curl;
}

void HttpClient::release(void* handle) {
    curl_easy_reset(static_cast<CURL*>(handle));  // keeps the connection cache
    std::lock_guard lock(mutex_);
    idle_.push_back(handle);
}

AwsResult<HttpResponse> HttpClient::send(const HttpRequest& request) {
    CURL* curl = static_cast<CURL*>(acquire());
    Transfer t;
    HttpResponse response;
    t.sink = &response.body;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = build_headers(request);
    configure(curl, request, t, headers, errbuf);
    CURLcode rc = curl_easy_perform(curl);
    // The status is read before release, because the pooled handle is reset and may be taken by
    // another thread.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The header list is freed only after perform, since curl keeps a pointer to it during the
    // transfer.
    curl_slist_free_all(headers);
    release(curl);
    if (rc != CURLE_OK) {
        auto e = transport_error(rc, errbuf, request, ErrorKind::Transport);
        // A nonzero status means a status line arrived before the failure.
        if (status != 0) {
            // A response started but could not be read to its end.
            e.kind = ErrorKind::Response;
            e.status = static_cast<int>(status);
            e.headers = std::move(t.headers);
            e.description = "response error";
        }
        return fail_aws(std::move(e));
    }
    // Any status, including 4xx and 5xx, is returned here as a successful HttpResponse.
    response.status = static_cast<int>(status);
    response.headers = std::move(t.headers);
    return response;
}

AwsResult<TransferEnd> HttpClient::stream(const HttpRequest& request, const OnHeaders& on_headers,
                                          const OnChunk& on_chunk) {
    CURL* curl = static_cast<CURL*>(acquire());
    Transfer t;
    t.on_headers = &on_headers;
    t.on_chunk = &on_chunk;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = build_headers(request);
    configure(curl, request, t, headers, errbuf);
    CURLcode rc = curl_easy_perform(curl);
    // With an empty body write_cb never runs, so headers are delivered here; a false from
    // on_headers is not acted on afterwards.
    if (rc == CURLE_OK && !t.headers_done) deliver_headers(&t);  // an empty body
    curl_slist_free_all(headers);
    // A callback's refusal ends as Stopped, not as an error, even though curl reported a write
    // failure.
    if (t.stopped) {
        // A connection left mid-body can't be reused; drop the handle instead of pooling it.
        curl_easy_cleanup(curl);
        return TransferEnd::Stopped;
    }
    release(curl);
    if (rc != CURLE_OK) {
        // Body if headers had already been delivered, otherwise Transport.
        auto kind = t.headers_done ? ErrorKind::Body : ErrorKind::Transport;
        auto e = transport_error(rc, errbuf, request, kind);
        if (t.headers_done) {
            e.status = t.status;
            // Appends, for example, " after 1048576 body bytes" to show how far the body got.
            e.detail += fmt::format(" after {} body bytes", t.received);
        }
        return fail_aws(std::move(e));
    }
    return TransferEnd::Complete;
}

}  // namespace tw::aws
