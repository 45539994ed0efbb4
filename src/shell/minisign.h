#pragma once
// Verification of detached signatures in minisign's format: a two-line public key file
// ("untrusted comment: ...", then Base64 of "Ed" + 8-byte key id + Ed25519 key) and a
// four-line signature file (untrusted comment, Base64 of algorithm + key id + signature,
// "trusted comment: ...", Base64 of the global signature over signature + trusted comment).
// Algorithm "ED" signs the BLAKE2b-512 of the data, the legacy "Ed" the data itself.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::shell {

struct MinisignKey {
    std::array<uint8_t, 8> id;
    std::array<uint8_t, 32> key;
};

Result<std::string> base64_decode(std::string_view text);

// Accepts the Base64 of the whole key file (the form of the built-in configuration), the key
// file's text, or its key line alone.
Result<MinisignKey> parse_minisign_key(std::string_view text);

// signature: the signature file's text, or the Base64 of it.
Status verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data);

}  // namespace tw::shell
