/*
 * Unpacks an update package and installs the executable it holds. gunzip inflates the whole gzip
 * stream into memory, up to a size cap. executable_from_package then walks the tar's 512-byte
 * headers, collects the regular files and picks the one to install. replace_executable writes
 * those bytes to a hidden temporary file beside the target and renames it over the target. A
 * caller chains the two public functions, extraction first.
 */
#include "update_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/core.h>

namespace tw::shell {
namespace {

// Cap on the inflated size, 2^30 bytes. It is checked after each 64 KiB round of output, so the
// buffer can pass the cap by at most one round before failing.
constexpr size_t kMaxUnpacked = size_t(1) << 30;

Result<std::string> gunzip(std::string_view data) {
    z_stream z{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a bare zlib stream.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("zlib init failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return fail("the package is not a valid gzip file");
        }
        out.append(buf, sizeof buf - z.avail_out);
        if (out.size() > kMaxUnpacked) {
            inflateEnd(&z);
            return fail("the package is too large");
        }
        // The input is used up and output space remains, yet the stream has not ended, so no more
        // data can arrive and the gzip trailer is missing.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            return fail("the package is truncated");
        }
    }
    inflateEnd(&z);
    return out;
}

// Parses a tar numeric field. Leading NULs and spaces are skipped, and once a nonzero value is
// read, a NUL, space or non-octal character ends it. Example: "0000644 " gives 6*64 + 4*8 + 4 =
// 420. A blank field gives 0.
uint64_t octal(std::string_view field) {
    uint64_t v = 0;
    for (char c : field) {
        if (c == '\0' || c == ' ') {
            if (v) break;
            continue;
        }
        if (c < '0' || c > '7') break;
        v = v * 8 + uint64_t(c - '0');
    }
    return v;
}

std::string cstr(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

}  // namespace

Result<std::string> executable_from_package(std::string_view tar_gz, std::string_view executable_name) {
    std::string tar = TRY(gunzip(tar_gz));
    std::vector<std::pair<std::string, std::string>> files;
    std::string long_name;
    for (size_t pos = 0; pos + 512 <= tar.size();) {
        std::string_view h(tar.data() + pos, 512);
        if (h.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
        uint64_t size = octal(h.substr(124, 12));
        char type = h[156];
        size_t data = pos + 512;
        if (size > tar.size() - data) return fail("the package's archive is truncated");
        std::string name = cstr(h.substr(0, 100));
        if (h.substr(257, 5) == "ustar") {
            std::string prefix = cstr(h.substr(345, 155));
            if (!prefix.empty()) name = prefix + "/" + name;
        }
        // A GNU 'L' entry's data is the path of the next entry. It is held until that entry, which
        // takes it as its name and clears it.
        if (type == 'L') {
            long_name = cstr(std::string_view(tar.data() + data, size));
        } else {
            if (!long_name.empty()) name = std::exchange(long_name, {});
            // Only regular files are kept: type '0', or NUL from older tars. Directories, links
            // and the rest are skipped.
            if (type == '0' || type == '\0') files.emplace_back(name, tar.substr(data, size));
        }
        // Skips the data rounded up to whole blocks. A 700-byte file takes (700 + 511) / 512 = 2
        // blocks, so the next header starts 1024 bytes after data.
        pos = data + (size + 511) / 512 * 512;
    }
    // The first file whose last path component equals executable_name wins, whatever its
    // directory. If no file matches and the archive holds exactly one, that file is taken under
    // any name.
    for (auto& [name, bytes] : files)
        if (std::filesystem::path(name).filename() == executable_name) return std::move(bytes);
    if (files.size() == 1) return std::move(files.front().second);
    return fail(fmt::format("the package holds no file named {}", executable_name));
}

Status replace_executable(const std::string& target, std::string_view bytes) {
    std::filesystem::path path(target);
    // The temporary file sits in the target's own directory, so the later rename stays within one
    // filesystem. mkstemp fills in the XXXXXX in place through temp.data().
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".update-XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return fail(fmt::format("Couldn't write next to {}: {}", target, std::strerror(errno)));
    // errno is saved first because close and unlink may overwrite it.
    auto give_up = [&](std::string_view what) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        return fail(fmt::format("Couldn't {} {}: {}", what, temp, std::strerror(err)));
    };
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("write");
        }
        done += size_t(n);
    }
    if (fchmod(fd, 0755) != 0) return give_up("set the mode of");
    if (fsync(fd) != 0) return give_up("sync");
    // After a failed close the descriptor is not closed again, so this path only removes the
    // temporary file.
    if (close(fd) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return fail(fmt::format("Couldn't write {}: {}", temp, std::strerror(err)));
    }
    // rename replaces target in one step, and the old file stays until it succeeds. On failure the
    // temporary file is removed and target is untouched.
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return fail(fmt::format("Couldn't replace {}: {}", target, std::strerror(err)));
    }
    return {};
}

}  // namespace tw::shell
