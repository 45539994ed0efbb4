#pragma once
// The command layer: the page's one entry into the program's own logic.
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/running.h"

namespace tw {

struct Invocation {
    std::string command;
    // The JSON payload (normally an object of arguments); empty when the call carried raw bytes.
    std::optional<json::Value> payload;
    // Called exactly once, from any thread: the reply as compact JSON text, or the error text.
    std::function<void(Result<std::string>)> reply;
};

// Handles one of the 22 commands and returns true; returns false (without replying) for any
// other name, which the shell rejects with "Command {} not found". Main-thread commands have
// replied when this returns; task commands reply from the worker pool.
bool invoke_handler(AppHandle& app, Running& running, Invocation invocation);

}  // namespace tw
