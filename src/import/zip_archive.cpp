/*
 * Opens a zip through libzip, lists the entries that could hold a dump, picks one, and hands out
 * readers of an entry's decompressed bytes. Deflate64 entries are read raw, decoded by
 * Deflate64Decoder, and checked by CrcCheckReader. libzip decodes the other methods itself.
 * candidates opens every entry once, so an unreadable entry fails the scan, and
 * choose_zip_candidate picks among the result.
 */
#include "import/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>

#include <fmt/format.h>

#include "import/deflate64.h"
#include "mysql/fd.h"

namespace tw {
namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

std::string zip_error_code_text(int code) {
    zip_error_t error;
    // The bare code is turned into a zip_error only to borrow libzip's message. It is released
    // after the text is copied.
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return text;
}

// One opened entry as libzip yields it (decoded, or raw with ZIP_FL_COMPRESSED).
class ZipFileReader final : public ByteReader {
public:
    explicit ZipFileReader(zip_file_t* file) : file_(file) {}
    // The reader owns the opened entry and closes it when destroyed.
    ~ZipFileReader() override { zip_fclose(file_); }
    Result<size_t> read(std::span<char> dst) override {
        zip_int64_t n = zip_fread(file_, dst.data(), dst.size());
        if (n < 0) return fail(zip_error_text(zip_file_get_error(file_)));
        return static_cast<size_t>(n);
    }

private:
    zip_file_t* file_;
};

// Checks length and CRC-32 of the bytes that pass, at their end, as libzip does for its own methods.
class CrcCheckReader final : public ByteReader {
public:
    CrcCheckReader(std::unique_ptr<ByteReader> inner, uint64_t size, uint32_t crc)
        : inner_(std::move(inner)), size_(size), crc_(crc) {}
    Result<size_t> read(std::span<char> dst) override {
        size_t n = TRY(inner_->read(dst));
        // An overrun fails on the chunk that passes size_. A short entry or a CRC mismatch is
        // found only on the read that returns 0. For example, with size 100, reads of 60 and then
        // 0 fail with ZIP_ER_EOF.
        if (n > 0) {
            seen_ += n;
            running_ = crc32_z(running_, reinterpret_cast<const Bytef*>(dst.data()), n);
            if (seen_ > size_) return fail(zip_error_code_text(ZIP_ER_INCONS));
        } else if (seen_ != size_) {
            return fail(zip_error_code_text(ZIP_ER_EOF));
        } else if (running_ != crc_) {
            return fail(zip_error_code_text(ZIP_ER_CRC));
        }
        return n;
    }

private:
    std::unique_ptr<ByteReader> inner_;
    uint64_t size_;
    uint32_t crc_;
    uint64_t seen_ = 0;
    uLong running_ = crc32_z(0, nullptr, 0);
};

}  // namespace

bool is_skipped_zip_entry(std::string_view name) {
    // An empty name is not skipped.
    if (name.empty()) return false;
    // A name ending in either slash is a folder entry.
    if (name.ends_with('/') || name.ends_with('\\')) return true;
    if (name.starts_with("__MACOSX/")) return true;
    size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // Only the last component is tested. "dump/.hidden.sql" and ".DS_Store" are skipped, while
    // "a.sql" is kept.
    return last.starts_with('.');
}

std::optional<size_t> choose_zip_candidate(const std::vector<ZipCandidate>& candidates) {
    auto best_where = [&](auto&& wanted) -> std::optional<size_t> {
        std::optional<size_t> best;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (!wanted(candidates[i].name_lower)) continue;
            // The >= test lets a later entry of equal size take over.
            if (!best || candidates[i].size >= candidates[*best].size) best = i;
        }
        return best;
    };
    // Given "a.gz" at 900 and "b.sql" at 10, "b.sql" wins, because the .sql pass found something.
    if (auto sql = best_where([](const std::string& n) { return n.ends_with(".sql"); })) return sql;
    if (auto gz = best_where([](const std::string& n) { return n.ends_with(".gz"); })) return gz;
    return best_where([](const std::string&) { return true; });
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(io_error_text(errno));
    int code = 0;
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!archive) {
        ::close(fd);  // zip_fdopen owns the descriptor only once it succeeds
        return fail(fmt::format("Invalid zip: {}", zip_error_code_text(code)));
    }
    return std::unique_ptr<ZipArchive>(new ZipArchive(archive));
}

// zip_discard closes the archive without writing anything back, which suits a read-only archive.
ZipArchive::~ZipArchive() { zip_discard(archive_); }

std::string ZipArchive::entry_name(uint64_t index) const {
    const char* name = zip_get_name(archive_, index, 0);
    // A missing name becomes "", which is_skipped_zip_entry does not skip.
    return name ? name : "";
}

Result<std::vector<ZipCandidate>> ZipArchive::candidates() {
    std::vector<ZipCandidate> out;
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        // The entry is opened before the skip test, so even skipped entries must be openable. The
        // reader is dropped at once.
        TRY(open_entry(index));
        std::string name = entry_name(index);
        if (is_skipped_zip_entry(name)) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        // When stat fails or has no valid size, the size is 0, so such an entry loses any size
        // comparison.
        uint64_t size = zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        out.push_back(ZipCandidate{lower_ascii(name), index, size});
    }
    return out;
}

Result<std::unique_ptr<ByteReader>> ZipArchive::open_entry(uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0) return fail(zip_error_text(zip_get_error(archive_)));
    // comp_method is used only when libzip marks it valid.
    bool deflate64 = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE64;
    // libzip has no Deflate64 codec: take the raw bytes (still decrypted by libzip) and inflate here.
    zip_file_t* file = zip_fopen_index(archive_, index, deflate64 ? ZIP_FL_COMPRESSED : 0);
    if (!file) return fail(zip_error_text(zip_get_error(archive_)));
    std::unique_ptr<ByteReader> reader = std::make_unique<ZipFileReader>(file);
    if (deflate64) {
        // The expected size and CRC come from libzip's stat of the entry and are checked against
        // the decoder's output.
        reader = std::make_unique<CrcCheckReader>(std::make_unique<Deflate64Decoder>(std::move(reader)), st.size,
                                                  st.crc);
    }
    return reader;
}

}  // namespace tw
