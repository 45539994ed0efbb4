/*
 * Reads a dump file through an 8 KiB buffer, with the file's size taken once at open. The buffer
 * is refilled only when it is drained, and while it is drained a request of at least 8192 bytes
 * goes straight to the descriptor.
 */
#include "import/dump_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tw {

Result<std::unique_ptr<FileReader>> FileReader::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(io_error_text(errno));
    Fd owned(fd);
    struct stat st {};
    // A failed fstat gives size 0 instead of failing the open.
    uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return std::unique_ptr<FileReader>(new FileReader(std::move(owned), size));
}

Result<size_t> FileReader::read_file(char* dst, size_t n) {
    for (;;) {
        ssize_t got = ::read(fd_.get(), dst, n);
        if (got >= 0) return static_cast<size_t>(got);
        // An interrupted read is retried; any other error ends the read with the system's text.
        if (errno != EINTR) return fail(io_error_text(errno));
    }
}

Result<size_t> FileReader::read(std::span<char> dst) {
    if (pos_ == end_) {
        if (dst.size() >= buffer_.size()) return read_file(dst.data(), dst.size());
        pos_ = 0;
        end_ = TRY(read_file(buffer_.data(), buffer_.size()));
        if (end_ == 0) return size_t{0};
    }
    size_t n = std::min(dst.size(), end_ - pos_);
    std::memcpy(dst.data(), buffer_.data() + pos_, n);
    pos_ += n;
    return n;
}

}  // namespace tw
