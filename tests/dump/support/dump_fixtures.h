#pragma once
// Fixture makers for the dump tests: data with long matches, gzip members, archives made
// by the real zip and 7z tools.
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/dump_reader.h"

namespace tw::test {

// Text lines with repeats at every distance up to 64 KiB, a long run of one byte, and an
// incompressible stretch, `size` bytes in all. Deterministic for a seed.
std::string mixed_data(size_t size, uint32_t seed = 1);

// One gzip member of data (zlib, default level).
std::string gzip_member(std::string_view data);

void write_file(const std::filesystem::path& path, std::string_view data);
std::string read_file(const std::filesystem::path& path);

// Runs a shell command line; its exit code (stdout and stderr go to the test log).
int sh(const std::string& command);

// Serves a text, at most `max_read` bytes a read (to trickle input into a decoder).
class MemoryReader final : public ByteReader {
public:
    explicit MemoryReader(std::string data, size_t max_read = SIZE_MAX) : data_(std::move(data)), max_read_(max_read) {}
    Result<size_t> read(std::span<char> dst) override;

private:
    std::string data_;
    size_t pos_ = 0;
    size_t max_read_;
};

// Reads a reader to its end through `chunk`-sized reads; the error text on failure.
Result<std::string> read_all(ByteReader& reader, size_t chunk = 262144);

// The zip method of an archive's entry, by name, as its central directory records it.
int zip_entry_method(const std::filesystem::path& archive, const std::string& name);

}  // namespace tw::test
