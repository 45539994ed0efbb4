#pragma once
// A gzip stream of one or more members (RFC 1952), each checked against its CRC-32 and length.
#include <memory>
#include <vector>

#include "import/dump_reader.h"

namespace tw {

class GzipDecoder final : public ByteReader {
public:
    static constexpr size_t kInputBufferSize = 32768;

    explicit GzipDecoder(std::unique_ptr<ByteReader> source);
    ~GzipDecoder() override;
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    // Fills dst as far as the data goes. Errors: zlib's text for a bad header or corrupt data
    // ("incorrect header check", "incorrect data check", ...), "unexpected end of file" for
    // input cut inside a member, or the source's own failure.
    Result<size_t> read(std::span<char> dst) override;

private:
    struct Stream;
    std::unique_ptr<ByteReader> source_;
    std::unique_ptr<Stream> stream_;
    std::vector<char> input_;
    bool at_member_end_ = false;  // the last member's trailer was read and checked
    bool finished_ = false;
};

}  // namespace tw
