/*
 * Provides a case-insensitive header lookup and a one-line rendering of an error's cause chain.
 */
#include "aws/error.h"

#include <strings.h>

namespace tw::aws {

const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return &v;
    return nullptr;
}

const std::string* AwsError::header(std::string_view name) const { return find_header(headers, name); }

std::string AwsError::chain_text() const {
    std::string out = description;
    for (const auto& cause : causes) {
        // For example "failed to load credentials" with cause "x" gives "failed to load
        // credentials: x".
        out += ": ";
        out += cause;
    }
    return out;
}

}  // namespace tw::aws
