#pragma once
// Binding of one command argument from the call's payload, with the texts the page sees.
#include <string_view>

#include <fmt/format.h>

#include "common/record.h"
#include "lib/app/commands.h"

namespace tw {

template <class T>
Result<T> bind_arg(const Invocation& call, std::string_view key) {
    auto wrap = [&](const std::string& detail) {
        return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, detail));
    };
    if (!call.payload)
        return wrap(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                call.command, key));
    const json::Value* value = call.payload->kind == json::Kind::Object ? call.payload->find(key) : nullptr;
    if (!value) return wrap(fmt::format("command {} missing required key {}", call.command, key));
    auto bound = read_json_value<T>(*value);
    if (!bound) return wrap(bound.error());
    return std::move(*bound);
}

// A command's value as its compact JSON reply; a Status answers null.
template <class T>
Result<std::string> to_reply(Result<T> result) {
    if (!result) return fail(std::move(result).error());
    if constexpr (std::is_void_v<T>) return std::string("null");
    else return write_json(*result);
}

}  // namespace tw
