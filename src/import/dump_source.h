#pragma once
// Opening a dump by its file name's ending and checking it before the database is touched.
#include <filesystem>
#include <memory>
#include <string_view>

#include "import/dump_reader.h"
#include "import/zip_archive.h"

namespace tw {

struct JobContext;

enum class DumpKind { Plain, Gzip, Zip };

// ".zip" (any case) is a zip archive, else ".gz" (any case) gzip, anything else plain SQL.
DumpKind dump_kind_for(std::string_view file_name);

// A dump ready to stream: its body reader, the counter its CountingReader adds to, and the
// total of the "import" stage (the file's size, or the zip entry's uncompressed size).
struct DumpSource {
    std::unique_ptr<ZipArchive> archive;  // first, so it outlives the entry reader
    std::unique_ptr<ByteReader> body;
    ByteCounter counter;
    uint64_t total = 0;
};

// Opens the dump and proves it readable: the gzip test for a gzip file, the directory read
// and the entry chosen (and logged as "Using zip entry {} ({})") for a zip.
Result<DumpSource> open_dump(const std::filesystem::path& path, std::string_view file_name, const JobContext& ctx);

// Decodes the first bytes of a gzip file through a handle of its own.
// Error: "Not a valid gzip file: {}" with the decoder's text, or the system's text.
Status gzip_test(const std::filesystem::path& path);

}  // namespace tw
