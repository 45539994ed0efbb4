/*
 * Chooses a dump's reader chain from the file name's ending and proves the dump readable before
 * the database is touched. Plain and gzip files get a FileReader wrapped in a CountingReader, and
 * gzip adds a GzipDecoder on top after a separate test. A zip opens its archive, picks one entry
 * and counts that entry's bytes, adding a decoder when the entry's own name ends with .gz. The
 * counter always sits below any decoder, so progress compares bytes taken from the file or entry
 * with that source's size.
 */
#include "import/dump_source.h"

#include <fmt/format.h>

#include "import/dump_file_reader.h"
#include "import/dump_import.h"
#include "import/gzip_decoder.h"
#include "import/progress.h"

namespace tw {
namespace {

bool ends_with_nocase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    name = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = name[i];
        // Only the name is lowered, so each suffix passed in is written in lowercase: "DUMP.GZ"
        // matches ".gz".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

Result<DumpSource> open_zip_dump(const std::filesystem::path& path, const JobContext& ctx) {
    DumpSource source;
    source.counter = make_byte_counter();
    source.archive = TRY(ZipArchive::open(path));
    auto candidates = TRY(source.archive->candidates());
    auto chosen = choose_zip_candidate(candidates);
    if (!chosen) return fail("Zip archive contains no files");
    const ZipCandidate& entry = candidates[*chosen];
    auto reader = TRY(source.archive->open_entry(entry.index));
    std::string name = source.archive->entry_name(entry.index);
    log_info(ctx, progress_text::using_zip_entry(name, entry.size));
    source.body = std::make_unique<CountingReader>(std::move(reader), source.counter);
    // The inner name decides decoding: "db.sql.gz" inside "backup.zip" is read through a
    // GzipDecoder.
    if (is_gz_name(name)) source.body = std::make_unique<GzipDecoder>(std::move(source.body));
    source.total = entry.size;
    return source;
}

}  // namespace

bool is_gz_name(std::string_view name) { return ends_with_nocase(name, ".gz"); }

DumpKind dump_kind_for(std::string_view file_name) {
    if (ends_with_nocase(file_name, ".zip")) return DumpKind::Zip;
    if (is_gz_name(file_name)) return DumpKind::Gzip;
    return DumpKind::Plain;
}

Status gzip_test(const std::filesystem::path& path) {
    auto file = TRY(FileReader::open(path));
    GzipDecoder decoder(std::move(file));
    char probe[64];
    // One small read checks the header and the first data; an empty file fails with "unexpected
    // end of file", and damage further in only shows during streaming.
    auto n = decoder.read(probe);
    if (!n) return fail(fmt::format("Not a valid gzip file: {}", n.error()));
    return {};
}

Result<DumpSource> open_dump(const std::filesystem::path& path, std::string_view file_name, const JobContext& ctx) {
    DumpKind kind = dump_kind_for(file_name);
    if (kind == DumpKind::Zip) return open_zip_dump(path, ctx);

    DumpSource source;
    source.counter = make_byte_counter();
    auto file = TRY(FileReader::open(path));
    source.total = file->size();
    source.body = std::make_unique<CountingReader>(std::move(file), source.counter);
    if (kind == DumpKind::Gzip) {
        // The test reads through its own handle, so the body's reader still starts at offset 0.
        TRY(gzip_test(path));
        source.body = std::make_unique<GzipDecoder>(std::move(source.body));
    }
    return source;
}

}  // namespace tw
