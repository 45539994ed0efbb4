#include "mysql/option_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "mysql/fd.h"
#include "common/text.h"
#include "common/uuid.h"

namespace tw {

namespace {

std::filesystem::path temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return tmpdir;
    return "/tmp";
}

// Backslashes first, so the one put before a quote stays single. Line breaks are written as
// the client's escapes: a raw one would end the value and let the rest of it stand as options
// of their own (a host or user can come from someone else's shared import file).
std::string escape_option_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string option_file_content(const MysqlConn& conn) {
    return fmt::format("[client]\nhost=\"{}\"\nport={}\nuser=\"{}\"\npassword=\"{}\"\n",
                       escape_option_value(trim(conn.host)), conn.port,
                       escape_option_value(trim(conn.user)),
                       escape_option_value(conn.password.value_or(std::string{})));
}

}  // namespace

Result<std::filesystem::path> write_client_option_file(const MysqlConn& conn) {
    std::filesystem::path path = temp_folder() / fmt::format("tidewell-{}.cnf", new_uuid_v4());
    // Mode 0600 from the creation on: the password is never readable by anyone else.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return fail(io_error_text(errno));
    if (auto written = write_all(fd.get(), option_file_content(conn)); !written) {
        fd.reset();
        ::unlink(path.c_str());
        return fail(written.error());
    }
    if (::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(path.c_str());
        return fail(io_error_text(err));
    }
    return path;
}

ClientOptionFile& ClientOptionFile::operator=(ClientOptionFile&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void ClientOptionFile::release() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
}

}  // namespace tw
