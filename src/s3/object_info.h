#pragma once
// One S3 object as the program reports it, and the listings built from them.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "aws/s3_client.h"
#include "common/record.h"

namespace tw {

struct ObjectInfo {
    std::string key;
    uint64_t size = 0;
    std::string last_modified;  // time text, "" when it cannot be written
    std::string etag;           // without surrounding quotes
    // Orders objects; never serialised.
    int64_t modified_secs = 0;
    uint32_t modified_nanos = 0;
};

struct FolderListing {
    std::vector<std::string> folders;
    std::vector<ObjectInfo> files;  // newest first
};

// nullopt for an object without a key or a modification time.
std::optional<ObjectInfo> object_info_from(const aws::S3Object& object);
std::string serialize_object_info(const ObjectInfo& info);

// Strictly later instant.
bool newer_than(const ObjectInfo& a, const ObjectInfo& b);
// Stable, newest first: insertion up to 20 entries, merge sort above.
void sort_objects_newest_first(std::vector<ObjectInfo>& objects);
void insertion_sort_objects(std::vector<ObjectInfo>& objects);

// Keys that end in ".zip", ".gz" or ".sql", ASCII case ignored.
bool is_dump_key(std::string_view key);

}  // namespace tw

template <>
struct tw::RecordInfo<tw::ObjectInfo> {
    static constexpr std::string_view name = "ObjectInfo";
    static inline const auto fields = std::make_tuple(
        tw::field("key", &ObjectInfo::key), tw::field("size", &ObjectInfo::size),
        tw::field("lastModified", &ObjectInfo::last_modified), tw::field("etag", &ObjectInfo::etag));
};

template <>
struct tw::RecordInfo<tw::FolderListing> {
    static constexpr std::string_view name = "FolderListing";
    static inline const auto fields =
        std::make_tuple(tw::field("folders", &FolderListing::folders), tw::field("files", &FolderListing::files));
};
