/*
 * Tests the gzip side of dump import: which reader a file name selects, how GzipDecoder decodes
 * multi-member streams and reports damage, and how gzip_test and open_dump check and count a .gz
 * file. Most cases go through gunzip. It wraps a byte string in a test::MemoryReader, decodes it
 * through a GzipDecoder and collects all output with test::read_all. The expected error texts are
 * therefore the decoder's own messages, passed through unchanged.
 */
#include "import/gzip_decoder.h"

#include <gtest/gtest.h>

#include "import/dump_file_reader.h"
#include "import/dump_import.h"
#include "import/dump_source.h"
#include "import/progress.h"
#include "dump/support/dump_fixtures.h"
#include "support/test_app_handle.h"

namespace tw {
namespace {

// max_read caps how many bytes the source hands over per read, and chunk sets the size of each
// output read. The defaults serve the whole input in one read.
Result<std::string> gunzip(std::string bytes, size_t max_read = SIZE_MAX, size_t chunk = 262144) {
    GzipDecoder decoder(std::make_unique<test::MemoryReader>(std::move(bytes), max_read));
    return test::read_all(decoder, chunk);
}

// The table pins the suffix rule. Matching ignores case (DUMP.ZIP, dump.sql.GZ). A name that is
// just "gz" stays Plain, and neither ".tgz" nor ".gzip" counts as gzip.
TEST(DumpKind, ChosenByTheNameAlone) {
    struct Case {
        const char* name;
        DumpKind kind;
    } cases[] = {
        {"dump.zip", DumpKind::Zip},       {"DUMP.ZIP", DumpKind::Zip},      {"a.Zip", DumpKind::Zip},
        {"dump.sql.GZ", DumpKind::Gzip},   {"dump.gz", DumpKind::Gzip},      {"snapshot.sql.gz", DumpKind::Gzip},
        {"dump.tgz", DumpKind::Plain},     {"dump.sql", DumpKind::Plain},    {"notes.txt", DumpKind::Plain},
        {"dump", DumpKind::Plain},         {"gz", DumpKind::Plain},          {"zip.sql", DumpKind::Plain},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_kind_for(c.name), c.kind) << c.name;
    EXPECT_TRUE(is_gz_name("X.Gz"));
    EXPECT_FALSE(is_gz_name("x.gzip"));
}

TEST(GzipDecoder, ConcatenatedMembersDecodeOneAfterTheOther) {
    std::string a = test::mixed_data(300000, 1), b = test::mixed_data(123457, 2);
    // The empty member in the middle checks that a member yielding no bytes does not end the
    // stream, so decoding must go on into the third member and give a+b.
    std::string both = test::gzip_member(a) + test::gzip_member("") + test::gzip_member(b);
    // Whole reads, and a source that trickles a few bytes at a time into small output reads.
    EXPECT_EQ(gunzip(both).value(), a + b);
    // With 7-byte source reads and 1000-byte output reads, member boundaries and trailers fall
    // across many calls, so the decoder must carry its state between reads.
    EXPECT_EQ(gunzip(both, 7, 1000).value(), a + b);
    // A single empty member decodes to an empty string, unlike empty input below, which is an
    // error.
    EXPECT_EQ(gunzip(test::gzip_member("")).value(), "");
}

TEST(GzipDecoder, DamagedStreamsFail) {
    std::string body = "CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);\n";
    std::string good = test::gzip_member(body);
    // Toggles the low bit of the byte from_end bytes before the end. A gzip member ends with a
    // 4-byte CRC-32 and then a 4-byte length, so 8 hits the CRC and 4 hits the length.
    auto flipped = [&](size_t from_end) {
        std::string s = good;
        s[s.size() - from_end] ^= 0x01;
        return s;
    };
    // Bytes after a complete member are read as the start of another member, so trailing junk
    // fails the whole stream with a header error rather than being ignored.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty input", "", "unexpected end of file"},
        {"plain SQL", body, "incorrect header check"},
        {"cut inside the member", good.substr(0, good.size() - 5), "unexpected end of file"},
        {"CRC-32 changed", flipped(8), "incorrect data check"},
        {"length changed", flipped(4), "incorrect length check"},
        {"garbage after a member", good + "PK\x03\x04 junk", "incorrect header check"},
    };
    for (const auto& c : cases) {
        auto out = gunzip(c.bytes);
        ASSERT_FALSE(out) << c.what;
        EXPECT_EQ(out.error(), c.error) << c.what;
    }
}

TEST(GzipDumpFile, TestedBeforeUseAndCountedCompressed) {
    test::TempDir dir;
    std::string sql = test::mixed_data(2'000'000, 3);
    std::string gz = test::gzip_member(sql.substr(0, 1'000'000)) + test::gzip_member(sql.substr(1'000'000));
    test::write_file(dir.path() / "d.sql.gz", gz);
    test::write_file(dir.path() / "bad.gz", "-- not gzip at all\n");
    test::write_file(dir.path() / "bad.sql", "-- not gzip at all\n");
    test::write_file(dir.path() / "empty.gz", test::gzip_member(""));

    // Decoder errors get the "Not a valid gzip file: " prefix, while a file-system error comes
    // back as the bare system text.
    EXPECT_EQ(gzip_test(dir.path() / "bad.gz").error(), "Not a valid gzip file: incorrect header check");
    EXPECT_TRUE(gzip_test(dir.path() / "empty.gz"));
    EXPECT_EQ(gzip_test(dir.path() / "missing.gz").error(), "No such file or directory");

    // A null handle in JobContext means no events are sent.
    JobContext ctx{nullptr, "imp"};
    // The display name, not the path, picks the kind: d.sql.gz is decoded under "D.SQL.GZ", and
    // bad.gz under "bad.sql" is streamed raw.
    auto source = open_dump(dir.path() / "d.sql.gz", "D.SQL.GZ", ctx);
    ASSERT_TRUE(source) << source.error();
    // total and the final counter are both the compressed file size, not the 2,000,000 decoded
    // bytes, so progress counts file bytes.
    EXPECT_EQ(source->total, gz.size());
    EXPECT_EQ(test::read_all(*source->body).value(), sql);
    EXPECT_EQ(source->counter->load(), gz.size());  // compressed bytes, header included

    // The same bytes under a plain name are streamed unchanged.
    auto plain = open_dump(dir.path() / "bad.gz", "bad.sql", ctx);
    ASSERT_TRUE(plain);
    EXPECT_EQ(test::read_all(*plain->body, 100).value(), "-- not gzip at all\n");
    // Under its own .gz name the same file is rejected when opened, before any body is read.
    EXPECT_EQ(open_dump(dir.path() / "bad.gz", "bad.gz", ctx).error(), "Not a valid gzip file: incorrect header check");
}

}  // namespace
}  // namespace tw
