#pragma once
// What the subsystems see of the application: its folders, the event emitter and the
// runtime. The window shell implements it for the real program; tests and the command
// harness implement it in-process.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/runtime.h"

namespace tw {

inline constexpr std::string_view kBundleId = "com.orvanta.tidewell";

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The per-user folders, each ending in the bundle identifier. Resolving creates nothing.
    virtual Result<std::filesystem::path> config_dir() const = 0;
    virtual Result<std::filesystem::path> data_dir() const = 0;
    virtual Result<std::filesystem::path> cache_dir() const = 0;

    // Sends an event to the page. payload_json is compact JSON. Callable from any thread;
    // events sent by one thread arrive in the order they were sent.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    virtual Runtime& runtime() = 0;
};

// The XDG base folders followed by the bundle identifier: $XDG_CONFIG_HOME (else
// ~/.config), $XDG_DATA_HOME (else ~/.local/share), $XDG_CACHE_HOME (else ~/.cache).
Result<std::filesystem::path> xdg_config_dir();
Result<std::filesystem::path> xdg_data_dir();
Result<std::filesystem::path> xdg_cache_dir();

}  // namespace tw
