/*
 * Whole-file reads in 64 KiB blocks and a single whole-file write, all through raw descriptors,
 * with errno turned into the system's message.
 */
#include "lib/store/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/text.h"

namespace tw {

std::string system_error_text(int e) { return std::generic_category().message(e); }

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error_text(errno));
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it.
            int e = errno;
            ::close(fd);
            return fail(system_error_text(e));
        }
        // A read of zero bytes marks the end of the file.
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = TRY(read_file_bytes(path));
    if (!is_valid_utf8(bytes)) return fail("file is not valid UTF-8");
    return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view text) {
    // Mode 0666 is reduced by the process umask; unlike replace_store_file, nothing here is synced
    // or renamed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(system_error_text(errno));
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(system_error_text(e));
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    // A failing close is reported, since a delayed write error can surface there.
    if (::close(fd) != 0) return fail(system_error_text(errno));
    return {};
}

}  // namespace tw
