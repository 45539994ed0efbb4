/*
 * Serves the embedded, Brotli-compressed page files to the web view under a custom URI scheme.
 * register_asset_scheme installs on_request on the WebKit context together with the asset list,
 * and marks the scheme secure and CORS-enabled. For each request, on_request looks up host and
 * path with find_asset and decompresses the whole file with decompress_asset. It then answers with
 * a content type chosen from the key's extension by content_type_for. A foreign host or unknown
 * path gets 404, and a stream that will not decompress gets 500.
 */
#include "asset_server.h"

#include <brotli/decode.h>
#include <webkit2/webkit2.h>

#include <array>
#include <utility>

#include <fmt/core.h>

namespace tw::shell {
namespace {

// Passed as user data to the scheme callback. The span does not own the assets, so their storage
// must outlive the web context.
struct SchemeData {
    std::span<const Asset> assets;
};

// Answers with an empty body and the given status; used by the error paths of on_request.
void finish_status(WebKitURISchemeRequest* request, int status, const char* reason) {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(empty);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    auto* data = static_cast<SchemeData*>(user_data);
    // Only tidewell://localhost/... is ours.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
    bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
    std::string key = uri ? g_uri_get_path(uri) : "";
    if (uri) g_uri_unref(uri);
    const Asset* asset = ours ? find_asset(data->assets, key) : nullptr;
    if (!asset) return finish_status(request, 404, "Not Found");
    auto body = decompress_asset(*asset);
    if (!body) return finish_status(request, 500, "Internal Server Error");
    // The decoded text is moved to the heap so GBytes can point at it without copying. The free
    // function deletes it when the last reference to gbytes is dropped.
    auto* bytes = new std::string(std::move(*body));
    GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(gbytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string type(content_type_for(asset->key));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The page's scripts see the type through the response headers too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // Content-Length is the asset's recorded uncompressed size, which decompress_asset has already
    // checked against the decoded length.
    soup_message_headers_append(headers, "Content-Length", std::to_string(asset->size).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(gbytes);
}

}  // namespace

// Decodes in one call into a buffer of exactly asset.size bytes. A decoder error, output needing
// more room, or a decoded length other than asset.size all fail, so a returned body always has the
// recorded size.
Result<std::string> decompress_asset(const Asset& asset) {
    std::string out(asset.size, '\0');
    size_t out_size = out.size();
    auto rc = BrotliDecoderDecompress(asset.stored_size, asset.stored, &out_size,
                                      reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size)
        return fail(fmt::format("embedded file {} does not decompress", asset.key));
    return out;
}

std::string_view content_type_for(std::string_view key) {
    // The suffix match is case-sensitive. For example, "app.JS" matches no entry and gets
    // application/octet-stream.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".woff2", "font/woff2"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".ico", "image/x-icon"},
    }};
    for (auto& [ext, type] : kTypes)
        if (key.ends_with(ext)) return type;
    return "application/octet-stream";
}

void register_asset_scheme(void* web_context, std::span<const Asset> assets) {
    auto* ctx = static_cast<WebKitWebContext*>(web_context);
    // This is never freed and no destroy notify is passed, because WebKit may call on_request for
    // as long as the context exists.
    auto* data = new SchemeData{assets};  // lives as long as the process
    webkit_web_context_register_uri_scheme(ctx, std::string(kScheme).c_str(), on_request, data, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    // Both flags apply to every page in this context. The secure flag lets the scheme pass
    // secure-context checks as https would, and CORS enabling lets fetch and XHR use it under CORS
    // rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
}

}  // namespace tw::shell
