/*
 * Implements the dump test helpers: seeded SQL-like data, gzip members made with zlib, file and
 * shell helpers, an in-memory ByteReader, a read-to-end loop and a zip entry method lookup through
 * libzip. A static initializer also sets SIGPIPE to ignored for the whole test binary as soon as
 * it loads.
 */
#include "dump/support/dump_fixtures.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace tw::test {

// The program ignores SIGPIPE at start-up so that a client that exits early gives a broken
// pipe error instead of ending the process; the test binary does the same.
[[maybe_unused]] static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

std::string mixed_data(size_t size, uint32_t seed) {
    std::string out;
    out.reserve(size + 1024);
    // next() advances x by a linear congruential step, and every choice below comes from it, so
    // the output depends only on size and seed.
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    static constexpr std::string_view words[] = {"INSERT", "INTO", "`t`", "VALUES", "(1,'a')", "NULL", "0x3F", "é",
                                                 "-- note", "COMMIT;", "\t", "\r\n"};
    while (out.size() < size) {
        // Case 0 copies 3 to 302 bytes from 1 to 65,536 bytes back, byte by byte so the copy may
        // overlap itself (back 1, len 10 repeats one byte ten times). Case 1 appends a 70,000 to
        // 74,999 byte run of one letter once in 64 tries. Case 2 appends 4000 generator bytes once
        // in 32 tries. All other values append twelve words and a newline.
        switch (next() % 8) {
        case 0: {  // repeat an earlier stretch from up to 64 KiB back
            // Copies need some history first, and back is capped by the current size so from never
            // goes below 0.
            if (out.size() < 300) break;
            size_t back = 1 + next() % std::min<size_t>(out.size(), 65536);
            size_t len = 3 + next() % 300;
            size_t from = out.size() - back;
            for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
            break;
        }
        case 1:
            if (next() % 64 == 0) out.append(70000 + next() % 5000, static_cast<char>('a' + next() % 26));
            break;
        case 2:
            if (next() % 32 == 0)
                for (int i = 0; i < 4000; ++i) out.push_back(static_cast<char>(next() >> 24));
            break;
        default:
            for (int i = 0; i < 12; ++i) {
                out.append(words[next() % std::size(words)]);
                out.push_back(' ');
            }
            out.push_back('\n');
        }
    }
    // The last append may overshoot, so the result is cut to exactly size bytes.
    out.resize(size);
    return out;
}

std::string gzip_member(std::string_view data) {
    z_stream z{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The buffer is deflateBound's worst case plus 64 bytes, so one deflate call with Z_FINISH can
    // finish the member.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    // Cuts the buffer down to the bytes deflate actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void write_file(const std::filesystem::path& path, std::string_view data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int sh(const std::string& command) {
    int rc = std::system(command.c_str());
    // A command ended by a signal gives 128 plus the signal number, so SIGKILL gives 137.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

Result<size_t> MemoryReader::read(std::span<char> dst) {
    // Each read gives the smallest of dst's room, the bytes left and max_read_. It returns 0 at
    // the end, which read_all takes as end of input.
    size_t n = std::min({dst.size(), data_.size() - pos_, max_read_});
    std::copy_n(data_.data() + pos_, n, dst.data());
    pos_ += n;
    return n;
}

Result<std::string> read_all(ByteReader& reader, size_t chunk) {
    std::string out;
    std::string buf(chunk, '\0');
    for (;;) {
        // TRY hands the reader's error straight back, dropping any bytes collected so far.
        size_t n = TRY(reader.read(buf));
        if (n == 0) return out;
        out.append(buf, 0, n);
    }
}

int zip_entry_method(const std::filesystem::path& archive, const std::string& name) {
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!za) return -1;
    zip_stat_t st;
    // Gives -1 when the archive will not open or has no entry of that name, and otherwise the
    // entry's comp_method.
    int method = zip_stat(za, name.c_str(), 0, &st) == 0 ? st.comp_method : -1;
    zip_discard(za);
    return method;
}

}  // namespace tw::test
