/*
 * Turns S3 listing entries into ObjectInfo records and orders them. object_info_from requires a
 * key and a time, strips quotes from the ETag and maps a missing or negative size to 0. Objects
 * sort newest first by seconds, then by nanoseconds. Both sort paths are stable, so equal times
 * keep their listing order. is_dump_key matches extensions with ASCII case folded.
 */
#include "s3/object_info.h"

#include <algorithm>

#include "common/time_text.h"

namespace tw {

std::optional<ObjectInfo> object_info_from(const aws::S3Object& object) {
    if (!object.key || !object.last_modified) return std::nullopt;
    ObjectInfo info;
    info.key = *object.key;
    info.modified_secs = object.last_modified->seconds;
    info.modified_nanos = object.last_modified->nanos;
    info.last_modified = rfc3339_utc(info.modified_secs, info.modified_nanos);
    if (object.etag) {
        std::string_view e = *object.etag;
        while (!e.empty() && e.front() == '"') e.remove_prefix(1);
        while (!e.empty() && e.back() == '"') e.remove_suffix(1);
        info.etag = std::string(e);
    }
    // A missing or negative size becomes 0 so the cast to unsigned cannot wrap.
    info.size = object.size && *object.size > 0 ? static_cast<uint64_t>(*object.size) : 0;
    return info;
}

std::string serialize_object_info(const ObjectInfo& info) { return write_json(info); }

bool newer_than(const ObjectInfo& a, const ObjectInfo& b) {
    return a.modified_secs > b.modified_secs || (a.modified_secs == b.modified_secs && a.modified_nanos > b.modified_nanos);
}

void insertion_sort_objects(std::vector<ObjectInfo>& objects) {
    for (size_t i = 1; i < objects.size(); ++i) {
        ObjectInfo item = std::move(objects[i]);
        size_t j = i;
        // Strict newer_than keeps equal times in their original order.
        while (j > 0 && newer_than(item, objects[j - 1])) {
            objects[j] = std::move(objects[j - 1]);
            --j;
        }
        objects[j] = std::move(item);
    }
}

void sort_objects_newest_first(std::vector<ObjectInfo>& objects) {
    if (objects.size() < 2) return;
    if (objects.size() <= 20) {
        insertion_sort_objects(objects);
        return;
    }
    std::stable_sort(objects.begin(), objects.end(), newer_than);  // a stable merge sort
}

bool is_dump_key(std::string_view key) {
    auto ends_with = [&](std::string_view suffix) {
        if (key.size() < suffix.size()) return false;
        auto tail = key.substr(key.size() - suffix.size());
        return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char c, char s) {
            // Only the key's character is lowered because the suffixes are already lowercase, so
            // "DUMP.SQL" matches ".sql".
            return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == s;
        });
    };
    return ends_with(".zip") || ends_with(".gz") || ends_with(".sql");
}

}  // namespace tw
