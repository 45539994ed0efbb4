#pragma once
// Inflater for Deflate64 ("enhanced deflate", zip method 9): deflate with a 64 KiB window,
// length code 285 carrying 16 extra bits and distance codes 30 and 31. Nothing packaged on
// this platform decodes it, so zip entries of that method are read raw and decoded here.
#include <cstdint>
#include <memory>
#include <vector>

#include "import/dump_reader.h"

namespace tw {

class Deflate64Decoder final : public ByteReader {
public:
    static constexpr size_t kInputBufferSize = 32768;

    // `source` yields the raw compressed stream.
    explicit Deflate64Decoder(std::unique_ptr<ByteReader> source);
    ~Deflate64Decoder() override;

    // Errors: "invalid block type", "invalid stored block lengths", "invalid code lengths set",
    // "invalid literal/length code", "invalid distance code", "invalid distance too far back",
    // "unexpected end of compressed data", or the source's failure.
    Result<size_t> read(std::span<char> dst) override;

private:
    struct Huffman;
    enum class State { BlockHeader, Stored, Codes, Done };

    Status fill_bits(unsigned n);
    Result<uint32_t> take_bits(unsigned n);
    Result<unsigned> decode(const Huffman& h, const char* invalid);
    Status read_block_header();
    Status read_dynamic_tables();
    void put(uint8_t byte, char* dst, size_t& n);

    std::unique_ptr<ByteReader> source_;
    std::vector<char> input_;
    size_t in_pos_ = 0;
    size_t in_end_ = 0;
    bool source_ended_ = false;
    uint64_t bits_ = 0;
    unsigned bit_count_ = 0;
    unsigned padded_bits_ = 0;  // zero bits added past the end of the input, at the top of bits_

    std::unique_ptr<Huffman> lit_;
    std::unique_ptr<Huffman> dist_;
    std::vector<uint8_t> window_;
    uint32_t window_pos_ = 0;
    uint64_t produced_ = 0;

    State state_ = State::BlockHeader;
    bool final_block_ = false;
    uint32_t stored_left_ = 0;
    uint32_t match_left_ = 0;
    uint32_t match_dist_ = 0;
};

}  // namespace tw
