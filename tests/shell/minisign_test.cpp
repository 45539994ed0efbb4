// Our signature check against signatures made by the reference tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "minisign.h"
#include "test_files.h"

namespace fs = std::filesystem;
using tw::shell::parse_minisign_key;
using tw::shell::verify_minisign;
using tw::test::slurp;

namespace {

// Writes the bytes exactly as given, in binary mode.
void spit(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

// A failing command records a fatal failure; the ASSERT returns only from this helper, not from
// the calling test.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

class MinisignTest : public tw::test::FolderTest {
protected:
    MinisignTest() : FolderTest("tw-minisign") {}
    void SetUp() override {
        // Two password-less key pairs (-W), overwritten if present (-f), so that one key can sign
        // a package the other's public key must refuse.
        for (auto* name : {"a", "b"})
            sh("minisign -G -W -f -p " + (dir / name).string() + ".pub -s " + (dir / name).string() + ".key >/dev/null");
        // A package of about 100 kB that every signature in the fixture covers.
        spit(dir / "pkg", std::string(100000, 'x') + "package body");
    }

    // Each call overwrites pkg.sig, so a signature must be read before the next sign; -t sets the
    // trusted comment that the tampering case edits, and "-l" in flags asks for the legacy form.
    std::string sign(const std::string& key, const std::string& flags = "") {
        sh("minisign -S -W " + flags + " -s " + (dir / key).string() + ".key -m " + (dir / "pkg").string() +
           " -x " + (dir / "pkg.sig").string() + " -t 'tidewell 0.2.0' >/dev/null");
        return slurp(dir / "pkg.sig");
    }
    // base64 -w0 writes one unwrapped line, the whole-file encoding that keys and signatures are
    // also accepted in.
    std::string base64_of_file(const fs::path& p) {
        sh("base64 -w0 " + p.string() + " > " + (dir / "b64").string());
        return slurp(dir / "b64");
    }
};

TEST_F(MinisignTest, AcceptsThePrehashedAndLegacyFormsInEveryKeyForm) {
    std::string data = slurp(dir / "pkg");
    std::string file = slurp(dir / "a.pub");
    // The same key is tried as the whole .pub file and as that file base64-encoded.
    for (const std::string& key_text : {base64_of_file(dir / "a.pub"), file}) {
        auto key = parse_minisign_key(key_text);
        ASSERT_TRUE(key) << key.error();
        for (std::string flags : {"", "-l"}) {
            auto sig = sign("a", flags);
            EXPECT_TRUE(verify_minisign(*key, sig, data)) << flags;
            EXPECT_TRUE(verify_minisign(*key, base64_of_file(dir / "pkg.sig"), data)) << flags;
        }
    }
}

TEST_F(MinisignTest, RefusesWhatTheReferenceToolRefuses) {
    auto key = parse_minisign_key(base64_of_file(dir / "a.pub"));
    ASSERT_TRUE(key);
    std::string data = slurp(dir / "pkg");
    std::string good = sign("a");
    std::string tampered_comment = good;
    // 14 is the length of "tidewell 0.2.0", and the replacement is just as long, so only the
    // comment's content differs.
    tampered_comment.replace(tampered_comment.find("tidewell 0.2.0"), 14, "tidewell 9.9.9");
    std::string tampered_data = data;
    // Flips the lowest bit of a single byte in the middle of the package.
    tampered_data[5000] ^= 1;
    struct Case {
        const char* what;
        std::string signature, data, error;
    } cases[] = {
        {"tampered package", good, tampered_data, "does not match the package"},
        {"legacy, tampered package", sign("a", "-l"), tampered_data, "does not match the package"},
        {"signed by another key", sign("b"), data, "another key"},
        {"trusted comment changed", tampered_comment, data, "trusted comment"},
        {"not a signature", "hello", data, "not in a known form"},
    };
    for (auto& c : cases) {
        auto st = verify_minisign(*key, c.signature, c.data);
        ASSERT_FALSE(st) << c.what;
        EXPECT_NE(st.error().find(c.error), std::string::npos) << c.what << ": " << st.error();
    }
}

TEST(MinisignKey, RefusesMalformedKeys) {
    // Each text must fail to parse as a key.
    for (const char* text : {"", "not base64!", "RWQ=", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo="})
        EXPECT_FALSE(parse_minisign_key(text)) << text;
}

}  // namespace
