#pragma once
// Failures are values: every fallible operation answers its value or an error text.
#include <expected>
#include <string>
#include <utility>

namespace tw {

template <class T>
using Result = std::expected<T, std::string>;

// A result without a value.
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace tw

// Evaluates a Result expression; on failure returns its error from the enclosing function,
// otherwise yields the value (void for a Status). GNU statement expression, as g++ and clang support.
#define TRY(expr)                                                              \
    ({                                                                         \
        auto&& tw_try_result_ = (expr);                                        \
        if (!tw_try_result_) return ::tw::fail(std::move(tw_try_result_).error()); \
        std::move(tw_try_result_).value();                                     \
    })
