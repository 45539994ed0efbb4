/*
 * Copies environ into a map at one moment, splitting each entry at its first '=' so values may
 * themselves contain '='. get treats an empty value the same as an unset one.
 */
#include "aws/env.h"

#include <unistd.h>

extern char** environ;

namespace tw::aws {

Env Env::from_process() {
    Env env;
    for (char** p = environ; p && *p; ++p) {
        std::string_view entry(*p);
        auto eq = entry.find('=');
        // Entries without '=' are ignored.
        if (eq == std::string_view::npos) continue;
        // emplace keeps the first of duplicate names.
        env.vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

std::optional<std::string> Env::get(std::string_view name) const {
    auto it = vars.find(name);
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

}  // namespace tw::aws
