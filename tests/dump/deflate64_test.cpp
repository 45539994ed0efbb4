/*
 * Feeds hand-built bit streams to Deflate64Decoder through an in-memory reader, reads the output
 * back in chunks of a chosen size, and checks either the exact bytes or the exact error text.
 * BitWriter packs bits into bytes from the lowest bit up, so a stream can be written symbol by
 * symbol with the fixed code table.
 */
#include "import/deflate64.h"

#include <gtest/gtest.h>

#include "dump/support/dump_fixtures.h"

namespace tw {
namespace {

// Packs a deflate bit stream: extra bits LSB first, Huffman codes MSB first.
class BitWriter {
public:
    void bits(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) put((value >> i) & 1);
    }
    void code(uint32_t code, unsigned n) {
        for (unsigned i = n; i-- > 0;) put((code >> i) & 1);
    }
    // Fixed-code literal/length symbol.
    void symbol(unsigned sym) {
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + sym - 280, 8);
    }
    std::string bytes() const { return out_; }

private:
    void put(uint32_t bit) {
        // A new zero byte is started each time the bit count reaches a multiple of eight, and each
        // bit is ORed in at position used_ % 8.
        if (used_ % 8 == 0) out_.push_back('\0');
        out_.back() = static_cast<char>(out_.back() | (bit << (used_ % 8)));
        ++used_;
    }
    std::string out_;
    size_t used_ = 0;
};

Result<std::string> inflate64(std::string stream, size_t chunk) {
    Deflate64Decoder decoder(std::make_unique<test::MemoryReader>(std::move(stream)));
    return test::read_all(decoder, chunk);
}

// The parts that set Deflate64 apart, which the 7-Zip encoder never emits: length code 285
// with its 16 extra bits (up to 65,538) and the 64 KiB farthest distance.
TEST(Deflate64, LongestMatchAndFarthestDistance) {
    BitWriter w;
    w.bits(1, 1);  // final block
    w.bits(1, 2);  // fixed codes
    for (char c : std::string("abc")) w.symbol(static_cast<unsigned char>(c));
    w.symbol(285);
    w.bits(65535, 16);  // length 65,538
    w.code(2, 5);       // distance 3
    w.symbol('Z');
    w.symbol(285);
    w.bits(7, 16);      // length 10
    w.code(31, 5);
    w.bits(16383, 14);  // distance 65,536
    w.symbol(256);

    std::string expected = "abc";
    // Copying one byte at a time from three back lets the match overlap its own output, which
    // repeats "abc" as the long match does.
    for (int i = 0; i < 65538; ++i) expected.push_back(expected[expected.size() - 3]);
    expected.push_back('Z');
    for (int i = 0; i < 10; ++i) expected.push_back(expected[expected.size() - 65536]);

    // The one-byte and 4097-byte chunks make the decoder hand back this output across many reads,
    // not in one call.
    for (size_t chunk : {size_t{262144}, size_t{1}, size_t{4097}}) {
        auto out = inflate64(w.bytes(), chunk);
        ASSERT_TRUE(out) << out.error();
        EXPECT_TRUE(*out == expected) << "chunk " << chunk;
    }
}

TEST(Deflate64, MalformedStreamsFail) {
    auto stream = [](auto&& build) {
        BitWriter w;
        build(w);
        return w.bytes();
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"reserved block type", stream([](BitWriter& w) { w.bits(1, 1); w.bits(3, 2); }), "invalid block type"},
        {"distance before any output", stream([](BitWriter& w) {
             // Distance code 1 reaches two bytes back while only one byte has been written.
             w.bits(1, 1), w.bits(1, 2), w.symbol('a'), w.symbol(257), w.code(1, 5), w.symbol(256);
         }),
         "invalid distance too far back"},
        {"stored lengths that disagree", std::string("\x01\x05\x00\x05\x00hello", 10), "invalid stored block lengths"},
        {"cut before the end of block", stream([](BitWriter& w) { w.bits(1, 1), w.bits(1, 2), w.symbol('a'); }),
         "unexpected end of compressed data"},
        {"empty input", "", "unexpected end of compressed data"},
    };
    for (const auto& c : cases) {
        auto out = inflate64(c.bytes, 262144);
        ASSERT_FALSE(out) << c.what;
        EXPECT_EQ(out.error(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace tw
