#pragma once
// A dump file read through an 8 KiB buffer; large requests go straight to the file.
#include <filesystem>
#include <memory>
#include <vector>

#include "import/dump_reader.h"
#include "mysql/fd.h"

namespace tw {

class FileReader final : public ByteReader {
public:
    static constexpr size_t kBufferSize = 8192;

    // Error: the system's text.
    static Result<std::unique_ptr<FileReader>> open(const std::filesystem::path& path);

    // The size of the open file; 0 when it cannot be read.
    uint64_t size() const { return size_; }

    Result<size_t> read(std::span<char> dst) override;

private:
    FileReader(Fd fd, uint64_t size) : fd_(std::move(fd)), size_(size), buffer_(kBufferSize) {}
    Result<size_t> read_file(char* dst, size_t n);

    Fd fd_;
    uint64_t size_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

}  // namespace tw
