#pragma once
// Zip archives through libzip: the entries that can hold a dump, and decoded entry readers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/dump_reader.h"

typedef struct zip zip_t;

namespace tw {

// An entry that passed the filter: lower-cased name, central-directory index, uncompressed size.
struct ZipCandidate {
    std::string name_lower;
    uint64_t index = 0;
    uint64_t size = 0;
};

// Folders, "__MACOSX/" resource forks (as written, case-sensitive) and dot-files at any depth.
bool is_skipped_zip_entry(std::string_view name);

// The pass that finds anything decides: ".sql" names, then ".gz" names, then every entry;
// within it the largest size wins, a later entry winning a tie. Empty for an empty list.
std::optional<size_t> choose_zip_candidate(const std::vector<ZipCandidate>& candidates);

class ZipArchive {
public:
    // Opening the file fails with the system's text; reading its directory with "Invalid zip: {}".
    static Result<std::unique_ptr<ZipArchive>> open(const std::filesystem::path& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Every entry is opened once while scanning; one that the reader refuses (an encrypted
    // entry, an unknown method) fails the whole scan with the reader's text.
    Result<std::vector<ZipCandidate>> candidates();

    // The entry's name as stored.
    std::string entry_name(uint64_t index) const;

    // The entry's decompressed bytes (stored, deflate, bzip2 by libzip; Deflate64 by ours),
    // its CRC-32 checked at the end. Error: the zip reader's text.
    Result<std::unique_ptr<ByteReader>> open_entry(uint64_t index);

private:
    explicit ZipArchive(zip_t* archive) : archive_(archive) {}
    zip_t* archive_;
};

}  // namespace tw
