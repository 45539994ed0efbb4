#pragma once
// Serves the embedded page files under our own scheme.
#include <span>
#include <string>
#include <string_view>

#include "app_config.h"
#include "common/result.h"

namespace tw::shell {

inline constexpr std::string_view kScheme = "tidewell";
inline constexpr std::string_view kOrigin = "tidewell://localhost";

// The whole file of a stored Brotli stream.
Result<std::string> decompress_asset(const Asset& asset);

// Content type by the key's extension.
std::string_view content_type_for(std::string_view key);

// Registers the scheme on the web context (a WebKitWebContext*).
void register_asset_scheme(void* web_context, std::span<const Asset> assets);

}  // namespace tw::shell
