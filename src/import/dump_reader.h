#pragma once
// The pull interface every stage of a dump's body speaks: file, zip entry, decoders, counter.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"

namespace tw {

class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Up to dst.size() bytes into dst; 0 only at the end of the data. Error: its display text.
    virtual Result<size_t> read(std::span<char> dst) = 0;
};

// Bytes handed out by a CountingReader so far, read by the copy loop for progress.
using ByteCounter = std::shared_ptr<std::atomic<uint64_t>>;

inline ByteCounter make_byte_counter() { return std::make_shared<std::atomic<uint64_t>>(0); }

// Adds every successful read's length to the shared counter; a failed read adds nothing.
class CountingReader final : public ByteReader {
public:
    CountingReader(std::unique_ptr<ByteReader> inner, ByteCounter counter)
        : inner_(std::move(inner)), counter_(std::move(counter)) {}

    Result<size_t> read(std::span<char> dst) override {
        auto n = inner_->read(dst);
        if (n) counter_->fetch_add(*n, std::memory_order_relaxed);
        return n;
    }

private:
    std::unique_ptr<ByteReader> inner_;
    ByteCounter counter_;
};

}  // namespace tw
