/*
 * Splits at each newline into views of the caller's text, which must outlive them; "a\nb\n" gives
 * "a" and "b".
 */
#include "mysql/text.h"

namespace tw {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace tw
