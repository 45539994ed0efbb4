/*
 * Verifies minisign signatures with Ed25519 through OpenSSL. parse_minisign_key reads a public key
 * file, its Base64 form or its bare key line into a key id and a 32-byte key. verify_minisign
 * checks a signature file's key id, then the signature over the data, or over its BLAKE2b-512 hash
 * in the prehashed "ED" form. It then checks the global signature over the trusted comment. Both
 * rely on base64_decode, and lines_of splits files into non-empty lines.
 */
#include "minisign.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include <fmt/core.h>

namespace tw::shell {
namespace {

// Splits on \n, drops a trailing \r and skips blank lines, so "a\r\n\nb" gives ["a", "b"].
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool ed25519_verify(const uint8_t* pub, const uint8_t* sig, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub, 32), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is given because OpenSSL's Ed25519 signs the message itself in one shot. Any setup
    // failure counts as a mismatch.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Always reads 64 signature bytes from sig.
    return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const uint8_t*>(message.data()), message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
    unsigned char out[64];
    unsigned int len = 0;
    // Fails when the OpenSSL build has no BLAKE2b-512.
    if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
        return fail("BLAKE2b-512 is not available");
    return std::string(reinterpret_cast<char*>(out), 64);
}

}  // namespace

// Accepts the standard alphabet, where = padding must complete the last group of four. Surrounding
// spaces and trailing line breaks are trimmed. For example, "QQ==" gives "A", but "QQ" is rejected
// because 2 is not a multiple of 4.
Result<std::string> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
    size_t pad = 0;
    while (!text.empty() && text.back() == '=' && pad < 2) text.remove_suffix(1), ++pad;
    if ((text.size() + pad) % 4 != 0) return fail("invalid Base64");
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) return fail("invalid Base64");
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        // Each character shifts in 6 bits, and a byte is emitted whenever 8 or more bits are
        // pending, so four characters yield three bytes.
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
    std::string file(text);
    // A text with no comment line and no newline may be the whole key file in Base64. The decoded
    // form is used only if it contains a comment line; otherwise the text is read as the key line.
    if (file.find("untrusted comment:") == std::string::npos && file.find('\n') == std::string::npos) {
        // The Base64 of the key file, or the key line itself.
        auto decoded = base64_decode(file);
        if (decoded && decoded->find("untrusted comment:") != std::string::npos) file = *decoded;
    }
    auto lines = lines_of(file);
    // The key is the last non-empty line, which skips the untrusted comment.
    std::string_view key_line = lines.empty() ? std::string_view() : lines.back();
    auto raw = base64_decode(key_line);
    // The key is 42 bytes: "Ed", an 8-byte key id, then the 32-byte Ed25519 key.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return fail("invalid public key");
    MinisignKey key;
    std::memcpy(key.id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Status verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data) {
    std::string text(signature);
    // A signature without a comment line is taken as the Base64 of the whole signature file.
    if (text.find("untrusted comment:") == std::string::npos) {
        auto decoded = base64_decode(text);
        if (!decoded) return fail("the signature is not in a known form");
        text = *decoded;
    }
    auto lines = lines_of(text);
    // The lines come in a fixed order: untrusted comment, signature, trusted comment, global
    // signature.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
        return fail("the signature is not in a known form");
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The signature is 74 bytes (2 for the algorithm, 8 for the key id, 64 for the signature), and
    // the global signature is 64 bytes.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail("the signature is not in a known form");
    std::string_view algorithm(sig->data(), 2);
    if (algorithm != "ED" && algorithm != "Ed") return fail(fmt::format("unknown signature algorithm {}", algorithm));
    // A key id mismatch is reported before any cryptographic check.
    if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0) return fail("the package was signed by another key");
    const auto* sig_bytes = reinterpret_cast<const uint8_t*>(sig->data() + 10);
    std::string prehashed;
    std::string_view message = data;
    if (algorithm == "ED") {
        prehashed = TRY(blake2b512(data));
        message = prehashed;
    }
    if (!ed25519_verify(key.key.data(), sig_bytes, message)) return fail("the signature does not match the package");
    std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
    // The global signature covers the 64 signature bytes followed by the trusted comment after its
    // prefix, which ties the comment to this signature.
    std::string signed_comment = std::string(sig->data() + 10, 64) + std::string(trusted);
    if (!ed25519_verify(key.key.data(), reinterpret_cast<const uint8_t*>(global->data()), signed_comment))
        return fail("the trusted comment's signature does not match");
    return {};
}

}  // namespace tw::shell
