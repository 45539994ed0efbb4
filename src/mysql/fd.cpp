/*
 * Implements moving and closing owned descriptors, error texts, a write loop that writes
 * everything and a close-on-exec pipe. Fd::reset closes the descriptor it held, so assigning into
 * an Fd closes the old one.
 */
#include "mysql/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace tw {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without the self-check, self-assignment would release the descriptor and then close it.
    if (this != &other) reset(other.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::string io_error_text(int errnum) {
    char buf[256];
    // GNU strerror_r answers a pointer that may or may not be buf.
    return std::string(strerror_r(errnum, buf, sizeof buf));
}

std::string error_text(const std::error_code& error) {
    // These categories carry errno values, so they share strerror_r's wording; others use their
    // own message.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return io_error_text(error.value());
    return error.message();
}

Status write_all(int fd, std::string_view data, int* errnum) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            // An interrupted write is retried with the same data.
            if (errno == EINTR) continue;
            if (errnum) *errnum = errno;
            return fail(io_error_text(errno));
        }
        // A write that accepts zero bytes would otherwise loop forever.
        if (n == 0) {
            if (errnum) *errnum = 0;
            return fail("failed to write whole buffer");
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<std::pair<Fd, Fd>> make_pipe() {
    int fds[2];
    // Close-on-exec keeps programs started later from inheriting either end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(io_error_text(errno));
    return std::pair{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace tw
