#pragma once
// Random identifiers.
#include <string>

namespace tw {

// A version 4 UUID from the kernel's random source, lower-case and hyphenated
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string new_uuid_v4();

}  // namespace tw
