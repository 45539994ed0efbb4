/*
 * Implements the S3 operations on top of ServiceClient. Each operation builds a ServiceRequest
 * through bucket_request, which takes the host and path from the resolved endpoint and the
 * addressing style. ServiceClient then signs, sends and retries it, and the XML answer is read
 * with pugixml. Only 2xx answers reach the parsers, because ServiceClient turns other statuses
 * into errors. Optional fields stay nullopt when their element is missing, so callers can tell
 * absent from empty.
 */
#include "aws/s3_client.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <charconv>

#include "aws/endpoints.h"
#include "aws/iso_time.h"

namespace tw::aws {
namespace {

// The root element's name is checked as well as well-formedness. An answer of another shape
// therefore becomes an unreadable_answer error instead of an empty result.
AwsResult<pugi::xml_document> parse_xml(const HttpResponse& response, const char* root) {
    pugi::xml_document doc;
    // Keeps an element text made only of blanks (a key " " is a key like any other).
    auto ok = doc.load_buffer(response.body.data(), response.body.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!ok) return fail_aws(unreadable_answer(response, fmt::format("malformed XML: {}", ok.description())));
    if (std::string_view(doc.document_element().name()) != root)
        return fail_aws(unreadable_answer(response, fmt::format("expected the element {}", root)));
    return doc;
}

std::optional<std::string> child_text(pugi::xml_node node, const char* name) {
    pugi::xml_node c = node.child(name);
    if (!c) return std::nullopt;
    // An element that is present but has no text gives an empty string, not nullopt.
    return std::string(c.text().get());
}

std::string profile_addressing(const SdkConfig& config) {
    if (const IniSection* p = config.profile())
        if (const std::string* style = p->get_nested("s3", "addressing_style")) return *style;
    // Only the value path changes anything; any other value, or none, lets bucket_request choose
    // per bucket.
    return "auto";
}

}  // namespace

std::optional<S3Timestamp> parse_timestamp(std::string_view text) {
    auto t = parse_iso8601(text);
    if (!t) return std::nullopt;
    return S3Timestamp{t->seconds, t->nanos};
}

S3Client::S3Client(std::shared_ptr<const SdkConfig> config, std::optional<std::string> region)
    : service_(config, region ? *region : config->region.value_or("us-east-1"), "s3", nullptr),
      force_path_style_(profile_addressing(*config) == "path") {}

S3Client::S3Client(ServiceClient service, bool path_style) : service_(std::move(service)), force_path_style_(path_style) {}

S3Client S3Client::with_region(std::string region) const {
    // Passing on the existing HttpClient keeps one connection pool between both clients.
    return S3Client(ServiceClient(service_.config(), std::move(region), "s3", service_.http()), force_path_style_);
}

ServiceRequest S3Client::bucket_request(const std::string& method, const std::string& bucket,
                                        std::string key_path) const {
    Endpoint ep = resolve_endpoint(*service_.config(), "s3", service_.region());
    // Path style is used when the profile forces it, when a custom endpoint is an IP address or
    // localhost, or when bucket_allows_virtual_host rejects the bucket for this scheme.
    bool path_style = force_path_style_ || (ep.custom && is_ip_or_localhost(ep.host)) ||
                      !bucket_allows_virtual_host(bucket, ep.scheme == "https");
    ServiceRequest r;
    r.method = method;
    r.scheme = ep.scheme;
    r.is_s3 = true;
    // With authority s3.x, an empty base path, bucket b and key path /k, path style gives host
    // s3.x and path /b/k. Virtual-host style gives host b.s3.x and path /k, or / without a key.
    if (path_style) {
        r.host = ep.authority();
        r.path = ep.base_path + "/" + bucket + key_path;
    } else {
        r.host = bucket + "." + ep.authority();
        r.path = ep.base_path + (key_path.empty() ? "/" : key_path);
    }
    return r;
}

ServiceRequest S3Client::object_request(const std::string& method, const std::string& bucket,
                                        const std::string& key) const {
    return bucket_request(method, bucket, "/" + key);
}

AwsResult<BucketLocation> S3Client::get_bucket_location(const std::string& bucket) {
    ServiceRequest r = bucket_request("GET", bucket, "");
    // The empty value still produces location= in the URL built by request_url.
    r.query = {{"location", ""}};
    auto response = service_.call(r);
    if (!response) return fail_aws(std::move(response).error());
    auto doc = parse_xml(*response, "LocationConstraint");
    if (!doc) return fail_aws(std::move(doc).error());
    // The constraint is always set: to the root's text, or to an empty string when there is none.
    return BucketLocation{std::string(doc->document_element().text().get())};
}

AwsResult<HeaderList> S3Client::head_bucket(const std::string& bucket) {
    auto response = service_.call(bucket_request("HEAD", bucket, ""));
    if (!response) return fail_aws(std::move(response).error());
    return response->headers;
}

AwsResult<ListObjectsV2Page> S3Client::list_objects_v2(const ListObjectsV2Request& request) {
    ServiceRequest r = bucket_request("GET", request.bucket, "");
    r.query = {{"list-type", "2"}, {"prefix", request.prefix}};
    if (request.delimiter) r.query.emplace_back("delimiter", *request.delimiter);
    if (request.continuation_token) r.query.emplace_back("continuation-token", *request.continuation_token);
    auto response = service_.call(r);
    if (!response) return fail_aws(std::move(response).error());
    auto doc = parse_xml(*response, "ListBucketResult");
    if (!doc) return fail_aws(std::move(doc).error());
    pugi::xml_node root = doc->document_element();
    ListObjectsV2Page page;
    for (pugi::xml_node c : root.children("Contents")) {
        S3Object o;
        o.key = child_text(c, "Key");
        if (auto t = child_text(c, "LastModified")) o.last_modified = parse_timestamp(*t);
        o.etag = child_text(c, "ETag");
        // A Size that is not a whole number, or that has anything after its digits, leaves size
        // unset.
        if (auto s = child_text(c, "Size")) {
            int64_t v = 0;
            auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
            if (ec == std::errc() && p == s->data() + s->size()) o.size = v;
        }
        page.contents.push_back(std::move(o));
    }
    for (pugi::xml_node c : root.children("CommonPrefixes")) page.common_prefixes.push_back(child_text(c, "Prefix"));
    // Only the exact text true counts; a missing element reads as false.
    page.is_truncated = child_text(root, "IsTruncated").value_or("false") == "true";
    page.next_continuation_token = child_text(root, "NextContinuationToken");
    return page;
}

AwsResult<std::vector<std::optional<std::string>>> S3Client::list_buckets() {
    Endpoint ep = resolve_endpoint(*service_.config(), "s3", service_.region());
    ServiceRequest r;
    r.scheme = ep.scheme;
    r.host = ep.authority();
    // ListBuckets names no bucket, so the host is the endpoint itself and the path is its base
    // plus /.
    r.path = ep.base_path + "/";
    r.is_s3 = true;
    auto response = service_.call(r);
    if (!response) return fail_aws(std::move(response).error());
    auto doc = parse_xml(*response, "ListAllMyBucketsResult");
    if (!doc) return fail_aws(std::move(doc).error());
    std::vector<std::optional<std::string>> names;
    for (pugi::xml_node b : doc->document_element().child("Buckets").children("Bucket"))
        names.push_back(child_text(b, "Name"));
    return names;
}

AwsResult<TransferEnd> S3Client::get_object_streaming(const std::string& bucket, const std::string& key,
                                                      const std::function<bool(const ObjectHeaders&)>& on_headers,
                                                      const OnChunk& on_chunk) {
    auto headers = [&](int status, const HeaderList& list) {
        ObjectHeaders h;
        h.status = status;
        h.headers = list;
        if (const std::string* len = find_header(list, "content-length")) {
            int64_t v = 0;
            auto [p, ec] = std::from_chars(len->data(), len->data() + len->size(), v);
            // Unlike Size in listings, characters after the digits are tolerated here. A value
            // that does not start with digits leaves content_length unset.
            if (ec == std::errc()) h.content_length = v;
        }
        return on_headers(h);
    };
    // call_streaming consumes non-2xx answers itself, so on_headers only ever sees a 2xx status.
    return service_.call_streaming(object_request("GET", bucket, key), headers, on_chunk);
}

}  // namespace tw::aws
