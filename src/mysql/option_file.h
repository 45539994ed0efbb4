#pragma once
// The temporary client option file that carries one run's connection and password.
#include <filesystem>

#include "common/result.h"
#include "lib/store/records.h"

namespace tw {

// Writes "[client]" with host, port, user and password into a new file "tidewell-{uuid}.cnf"
// of the temporary folder ($TMPDIR, else /tmp), created exclusively with mode 0600. Host and
// user are trimmed, the password is taken as it is (absent counts as empty); each value is
// quoted with backslashes doubled and quotes escaped. A partly written file is removed.
// Error: the system's text.
Result<std::filesystem::path> write_client_option_file(const MysqlConn& conn);

// Owns one written option file and removes it when released (a failed removal is ignored).
class ClientOptionFile {
public:
    ClientOptionFile() = default;
    explicit ClientOptionFile(std::filesystem::path path) : path_(std::move(path)) {}
    ClientOptionFile(ClientOptionFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ClientOptionFile& operator=(ClientOptionFile&& other) noexcept;
    ClientOptionFile(const ClientOptionFile&) = delete;
    ClientOptionFile& operator=(const ClientOptionFile&) = delete;
    ~ClientOptionFile() { release(); }

    const std::filesystem::path& path() const { return path_; }
    // Removes the file now.
    void release();

private:
    std::filesystem::path path_;
};

}  // namespace tw
