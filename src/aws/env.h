#pragma once
// A snapshot of the process environment, so that one configuration sees one consistent
// set of variables (and tests can hand in their own).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tw::aws {

struct Env {
    std::map<std::string, std::string, std::less<>> vars;

    static Env from_process();
    // The variable's value, or nullopt when it is unset or empty.
    std::optional<std::string> get(std::string_view name) const;
};

}  // namespace tw::aws
