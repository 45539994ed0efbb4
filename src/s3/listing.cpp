/*
 * Walks ListObjectsV2 pages for a bucket and prefix. It either searches every depth for the newest
 * dump object or lists one folder level using "/" as delimiter. each_page sends a request, passes
 * the page to a visitor and resends with the continuation token until the listing ends. A failed
 * page leaves through TRY and fails the whole call.
 */
#include "s3/listing.h"

#include "s3/error_text.h"

namespace tw {
namespace {

// Requests the pages one after another and hands each to visit; the first failure ends it.
// An empty token, or the token just sent coming back, ends the listing instead of looping.
template <class Visit>
Status each_page(aws::S3Client& client, aws::ListObjectsV2Request request, Visit&& visit) {
    for (;;) {
        auto page = TRY(page_to_objects(client.list_objects_v2(request)));
        visit(page);
        const auto& next = page.next_continuation_token;
        // Stops when the page is not truncated or the token is missing, empty or equal to the one
        // just sent, so a repeating service cannot loop forever.
        if (!page.is_truncated || !next || next->empty() || next == request.continuation_token) return {};
        request.continuation_token = std::move(page.next_continuation_token);
    }
}

}  // namespace

Result<aws::ListObjectsV2Page> page_to_objects(aws::AwsResult<aws::ListObjectsV2Page> page) {
    if (!page) return fail(aws_error_text(page.error()));
    return std::move(*page);
}

Result<std::optional<ObjectInfo>> find_latest_object(aws::S3Client& client, const std::string& bucket,
                                                     const std::string& prefix) {
    std::optional<ObjectInfo> best;
    // With no delimiter, keys at every depth come back.
    TRY(each_page(client, {bucket, prefix, std::nullopt, std::nullopt}, [&](const aws::ListObjectsV2Page& page) {
        for (const auto& object : page.contents) {
            auto info = object_info_from(object);
            if (!info || !is_dump_key(info->key)) continue;
            // Only a strictly newer time replaces the best, so among equal times the first one
            // listed wins.
            if (!best || newer_than(*info, *best)) best = std::move(*info);
        }
    }));
    return best;
}

Result<FolderListing> list_s3_folder(aws::S3Client& client, const std::string& bucket, const std::string& prefix) {
    FolderListing listing;
    // The "/" delimiter folds deeper keys into common prefixes.
    TRY(each_page(client, {bucket, prefix, std::string("/"), std::nullopt}, [&](const aws::ListObjectsV2Page& page) {
        for (const auto& p : page.common_prefixes)
            if (p) listing.folders.push_back(*p);
        for (const auto& object : page.contents) {
            auto info = object_info_from(object);
            // A key equal to the prefix, such as a "backups/" placeholder, is the folder itself.
            if (!info || info->key == prefix) continue;
            listing.files.push_back(std::move(*info));
        }
    }));
    // The sort runs once, after every page has been gathered.
    sort_objects_newest_first(listing.files);
    return listing;
}

}  // namespace tw
