/*
 * Creates the random invoke key and compares keys in time that does not depend on their contents.
 */
#include "invoke_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>

namespace tw::shell {

Result<std::string> make_invoke_key() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            // An interrupted getrandom is retried, and a short read continues filling from where
            // it stopped.
            if (errno == EINTR) continue;
            return fail(fmt::format("getrandom failed: {}", std::strerror(errno)));
        }
        got += size_t(n);
    }
    std::string key;
    for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
    return key;
}

bool same_key(std::string_view expected, std::string_view given) {
    // Only a length difference ends the comparison early; otherwise every byte is XORed into diff.
    if (expected.size() != given.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

}  // namespace tw::shell
