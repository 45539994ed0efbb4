#pragma once
// Owned file descriptors and the small system-call helpers the client runs share.
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/result.h"

namespace tw {

// One owned descriptor, closed when the owner goes away.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The display text of a system error number, e.g. "No such file or directory".
std::string io_error_text(int errnum);
// The display text of a system error that someone else owns.
std::string error_text(const std::error_code& error);

// Writes all of data: continues short writes, retries interrupted ones, and fails with
// "failed to write whole buffer" when a write accepts nothing. Errors are texts; a broken
// pipe reads as io_error_text(EPIPE), and `errnum` (when given) receives the errno.
Status write_all(int fd, std::string_view data, int* errnum = nullptr);

// A pipe whose both ends are close-on-exec: [0] reads, [1] writes.
Result<std::pair<Fd, Fd>> make_pipe();

}  // namespace tw
