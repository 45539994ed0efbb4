/*
 * Parses version text into numeric core parts and dot-separated pre-release identifiers, and
 * orders two versions by semantic-versioning precedence. Build metadata is dropped while parsing,
 * so it never affects a comparison.
 */
#include "semver.h"

#include <charconv>

namespace tw::shell {
namespace {

bool is_number(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

std::optional<uint64_t> number(std::string_view s) {
    // Leading zeros are refused: "01" fails and "0" passes. from_chars fails on values beyond
    // uint64_t, so an overlong number also yields nullopt.
    if (!is_number(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    std::string_view core = text, pre;
    // For example, "v1.2.3-rc.1+b5" loses "v" and "+b5", leaving core "1.2.3" and pre "rc.1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) core = text.substr(0, dash), pre = text.substr(dash + 1);
    SemVer v;
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(core.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    }
    // Checking text rather than pre tells "1.2.3-" (a dash with nothing after it, refused) apart
    // from a release.
    if (text.find('-') != std::string_view::npos) {
        if (pre.empty()) return std::nullopt;
        while (true) {
            auto dot = pre.find('.');
            auto id = pre.substr(0, dot);
            // Empty identifiers are refused, so "1.0.0-a..b" and a trailing dot both fail.
            if (id.empty()) return std::nullopt;
            v.pre.emplace_back(id);
            if (dot == std::string_view::npos) break;
            pre.remove_prefix(dot + 1);
        }
    }
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release ranks above its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        bool an = is_number(a.pre[i]), bn = is_number(b.pre[i]);
        if (an && bn) {
            // Numeric identifiers compare by length first, so "rc.2" ranks below "rc.10". Equal
            // lengths fall through to the string comparison, which for digits matches numeric
            // order.
            if (a.pre[i].size() != b.pre[i].size()) return a.pre[i].size() < b.pre[i].size() ? -1 : 1;
        } else if (an != bn) {
            // A numeric identifier ranks below an alphanumeric one.
            return an ? -1 : 1;
        }
        if (int c = a.pre[i].compare(b.pre[i])) return c < 0 ? -1 : 1;
    }
    // When every shared identifier is equal, the longer list wins, so "1.0.0-alpha" ranks below
    // "1.0.0-alpha.1".
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace tw::shell
