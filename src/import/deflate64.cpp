/*
 * Inflates a Deflate64 stream on demand. read fills the caller's buffer by driving a state machine
 * that moves from BlockHeader to Stored or Codes and back, until the end of the final block makes
 * it Done. Compressed bytes come from the source into input_, fill_bits packs them LSB first into
 * the 64-bit bits_, and take_bits and decode consume them from there. Every output byte passes
 * through put, which also keeps it in a 64 KiB ring window that matches copy from. A match longer
 * than the space left in dst stays in match_left_ and match_dist_ and continues on the next call.
 */
#include "import/deflate64.h"

#include <array>
#include <cstring>

namespace tw {
namespace {

constexpr uint32_t kWindowSize = 65536;
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr unsigned kMaxBits = 15;

// The last entry is length code 285: base 3 plus 16 extra bits. Example: symbol 265 is index 8,
// giving 11 plus one extra bit, so 11 or 12.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Codes 30 and 31 reach up to 49153 + 16383 = 65536, exactly the window size.
constexpr std::array<uint32_t, 32> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Codes are assigned MSB first but bits arrive LSB first, so table indices are reversed: 110 over
// 3 bits becomes 011.
uint32_t reverse_bits(uint32_t code, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

}  // namespace

// Canonical Huffman code as one lookup table indexed by the next max_bits input bits (LSB
// first); each entry holds symbol << 4 | code length, 0 for bit patterns no code uses.
struct Deflate64Decoder::Huffman {
    std::vector<uint32_t> table;
    unsigned max_bits = 0;

    // False for an over-subscribed set of lengths. Incomplete sets are kept (a lone
    // distance code is legal); their unused patterns fail when met.
    bool build(const uint8_t* lengths, size_t count) {
        std::array<uint16_t, kMaxBits + 1> per_length{};
        for (size_t i = 0; i < count; ++i) per_length[lengths[i]]++;
        // Symbols of length 0 take no code, so their count is dropped before the check.
        per_length[0] = 0;
        max_bits = 0;
        // left is the number of unused codes at the current length; each length doubles it and
        // spends its count. Lengths {1,1,1} give 2 - 3 = -1 and fail.
        int left = 1;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            left = left * 2 - per_length[len];
            if (left < 0) return false;
            if (per_length[len]) max_bits = len;
        }
        if (max_bits == 0) max_bits = 1;
        table.assign(size_t{1} << max_bits, 0);
        std::array<uint32_t, kMaxBits + 2> next{};
        uint32_t code = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            // First canonical code of each length. Lengths {2,1,3,3} give next 0, 2 and 6, so
            // symbol 1 gets 0, symbol 0 gets 10, symbols 2 and 3 get 110 and 111.
            code = (code + per_length[len - 1]) << 1;
            next[len] = code;
        }
        for (size_t sym = 0; sym < count; ++sym) {
            unsigned len = lengths[sym];
            if (!len) continue;
            uint32_t index = reverse_bits(next[len]++, len);
            // Every index whose low len bits equal the reversed code matches, whatever the higher
            // bits; stepping by 1 << len covers them all.
            for (uint32_t i = index; i < table.size(); i += uint32_t{1} << len)
                table[i] = static_cast<uint32_t>(sym) << 4 | len;
        }
        return true;
    }
};

Deflate64Decoder::Deflate64Decoder(std::unique_ptr<ByteReader> source)
    : source_(std::move(source)),
      input_(kInputBufferSize),
      lit_(std::make_unique<Huffman>()),
      dist_(std::make_unique<Huffman>()),
      window_(kWindowSize) {}

Deflate64Decoder::~Deflate64Decoder() = default;

Status Deflate64Decoder::fill_bits(unsigned n) {
    while (bit_count_ < n) {
        // The source is read only after input_ is used up; a read of 0 bytes marks its end for
        // good.
        if (in_pos_ == in_end_ && !source_ended_) {
            in_pos_ = 0;
            in_end_ = TRY(source_->read(input_));
            if (in_end_ == 0) source_ended_ = true;
        }
        uint64_t byte = 0;
        if (in_pos_ < in_end_) {
            byte = static_cast<uint8_t>(input_[in_pos_++]);
        } else {
            // Past the end: pad with zeros so a short last code can still be looked up.
            if (padded_bits_ >= 32) return fail("unexpected end of compressed data");
            padded_bits_ += 8;
        }
        bits_ |= byte << bit_count_;
        bit_count_ += 8;
    }
    return {};
}

Result<uint32_t> Deflate64Decoder::take_bits(unsigned n) {
    if (n == 0) return uint32_t{0};
    TRY(fill_bits(n));
    uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    bit_count_ -= n;
    if (bit_count_ < padded_bits_) return fail("unexpected end of compressed data");
    return v;
}

Result<unsigned> Deflate64Decoder::decode(const Huffman& h, const char* invalid) {
    TRY(fill_bits(h.max_bits));
    // The entry's own length, possibly below max_bits, decides how many bits are consumed.
    uint32_t entry = h.table[bits_ & ((uint64_t{1} << h.max_bits) - 1)];
    unsigned len = entry & 15;
    if (len == 0) return fail(invalid);
    bits_ >>= len;
    bit_count_ -= len;
    if (bit_count_ < padded_bits_) return fail("unexpected end of compressed data");
    return entry >> 4;
}

Status Deflate64Decoder::read_dynamic_tables() {
    // hlit is 257..288 and hdist 1..32, so lengths has room for both; a repeat may run from the
    // literal lengths into the distance lengths.
    unsigned hlit = TRY(take_bits(5)) + 257;
    unsigned hdist = TRY(take_bits(5)) + 1;
    unsigned hclen = TRY(take_bits(4)) + 4;
    std::array<uint8_t, 19> cl_lengths{};
    for (unsigned i = 0; i < hclen; ++i) cl_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(TRY(take_bits(3)));
    Huffman cl;
    if (!cl.build(cl_lengths.data(), cl_lengths.size())) return fail("invalid code lengths set");

    std::array<uint8_t, 288 + 32> lengths{};
    unsigned count = hlit + hdist;
    for (unsigned i = 0; i < count;) {
        auto sym = decode(cl, "invalid code lengths set");
        if (!sym) return fail(sym.error());
        if (*sym < 16) {
            lengths[i++] = static_cast<uint8_t>(*sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (*sym == 16) {
            // 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros and 18 writes
            // 11..138 zeros.
            if (i == 0) return fail("invalid bit length repeat");
            value = lengths[i - 1];
            repeat = 3 + TRY(take_bits(2));
        } else if (*sym == 17) {
            repeat = 3 + TRY(take_bits(3));
        } else {
            repeat = 11 + TRY(take_bits(7));
        }
        if (i + repeat > count) return fail("invalid bit length repeat");
        while (repeat--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return fail("invalid code -- missing end-of-block");
    if (!lit_->build(lengths.data(), hlit)) return fail("invalid literal/lengths set");
    if (!dist_->build(lengths.data() + hlit, hdist)) return fail("invalid distances set");
    return {};
}

Status Deflate64Decoder::read_block_header() {
    final_block_ = TRY(take_bits(1)) != 0;
    uint32_t type = TRY(take_bits(2));
    if (type == 0) {
        take_bits(bit_count_ % 8).value();  // to the byte boundary; these bits are in hand
        uint32_t len = TRY(take_bits(16));
        uint32_t nlen = TRY(take_bits(16));
        if ((len ^ 0xffff) != nlen) return fail("invalid stored block lengths");
        // The stored bytes then come from whole bytes still in bits_, then straight from input_.
        stored_left_ = len;
        state_ = State::Stored;
    } else if (type == 1) {
        // The fixed codes of deflate: literal lengths 8, 9, 7 and 8 over four ranges and all
        // distance lengths 5; both sets are complete, so build cannot fail here.
        std::array<uint8_t, 288> lit{};
        std::memset(lit.data(), 8, 144);
        std::memset(lit.data() + 144, 9, 112);
        std::memset(lit.data() + 256, 7, 24);
        std::memset(lit.data() + 280, 8, 8);
        std::array<uint8_t, 32> dist{};
        dist.fill(5);
        lit_->build(lit.data(), lit.size());
        dist_->build(dist.data(), dist.size());
        state_ = State::Codes;
    } else if (type == 2) {
        TRY(read_dynamic_tables());
        state_ = State::Codes;
    } else {
        return fail("invalid block type");
    }
    return {};
}

// window_pos_ wraps at 2^32, a multiple of 65536, so masking keeps slot order across the wrap.
void Deflate64Decoder::put(uint8_t byte, char* dst, size_t& n) {
    window_[window_pos_++ & kWindowMask] = byte;
    dst[n++] = static_cast<char>(byte);
}

Result<size_t> Deflate64Decoder::read(std::span<char> dst) {
    char* out = dst.data();
    size_t n = 0;
    while (n < dst.size()) {
        if (match_left_ > 0) {
            size_t k = std::min<size_t>(match_left_, dst.size() - n);
            // Copies byte by byte so an overlapping match repeats fresh output: distance 1, length
            // 5 after 'a' gives aaaaa.
            for (size_t i = 0; i < k; ++i) put(window_[(window_pos_ - match_dist_) & kWindowMask], out, n);
            match_left_ -= static_cast<uint32_t>(k);
            produced_ += k;
            continue;
        }
        switch (state_) {
        case State::Done:
            // Returns what this call has produced; once nothing is pending, 0 marks the end of the
            // stream.
            return n;
        case State::BlockHeader:
            TRY(read_block_header());
            break;
        case State::Stored: {
            if (stored_left_ == 0) {
                state_ = final_block_ ? State::Done : State::BlockHeader;
                break;
            }
            uint8_t byte;
            // After alignment bit_count_ stays a multiple of 8, so 8 bits here are one whole
            // stored byte.
            if (bit_count_ >= 8) {
                byte = static_cast<uint8_t>(TRY(take_bits(8)));
            } else {
                if (in_pos_ == in_end_) {
                    in_pos_ = 0;
                    in_end_ = TRY(source_->read(input_));
                    if (in_end_ == 0) return fail("unexpected end of compressed data");
                }
                byte = static_cast<uint8_t>(input_[in_pos_++]);
            }
            put(byte, out, n);
            ++produced_;
            --stored_left_;
            break;
        }
        case State::Codes: {
            unsigned sym = TRY(decode(*lit_, "invalid literal/length code"));
            if (sym < 256) {
                put(static_cast<uint8_t>(sym), out, n);
                ++produced_;
            } else if (sym == 256) {
                state_ = final_block_ ? State::Done : State::BlockHeader;
            } else {
                sym -= 257;
                // Symbols 286 and 287 exist only in the fixed code and carry no length.
                if (sym >= kLengthBase.size()) return fail("invalid literal/length code");
                uint32_t length = kLengthBase[sym] + TRY(take_bits(kLengthExtra[sym]));
                unsigned dsym = TRY(decode(*dist_, "invalid distance code"));
                if (dsym >= kDistBase.size()) return fail("invalid distance code");
                uint32_t dist = kDistBase[dsym] + TRY(take_bits(kDistExtra[dsym]));
                // produced_ counts all output of the stream, so a match may reach into earlier
                // blocks but never before the first byte.
                if (dist > produced_) return fail("invalid distance too far back");
                match_left_ = length;
                match_dist_ = dist;
            }
            break;
        }
        }
    }
    return n;
}

}  // namespace tw
