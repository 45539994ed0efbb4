/*
 * Collects AWS profile names from the section headers of the two local configuration files into a
 * sorted set, dropping repeats.
 */
#include "lib/store/aws_profile_names.h"

#include "lib/store/home_dir.h"
#include "lib/store/text_file.h"
#include "common/text.h"

namespace tw {

void collect_aws_profile_names(std::string_view text, std::set<std::string>& names) {
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline ends the loop by emptying text.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

        line = trim(line);  // also takes the carriage return of a CRLF ending
        // Only bracketed headers count; key lines and comments are skipped.
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
        std::string_view inner = trim(line.substr(1, line.size() - 2));
        if (inner.starts_with("sso-session ") || inner.starts_with("services ")) continue;
        // "[profile dev]" yields "dev" and "[default]" stays "default"; sso-session and services
        // sections are not profiles.
        if (inner.starts_with("profile ")) inner.remove_prefix(8);
        names.emplace(trim(inner));
    }
}

std::vector<std::string> list_local_aws_profiles_in(const std::filesystem::path& home) {
    std::set<std::string> names;
    for (const char* file : {".aws/config", ".aws/credentials"})
        if (auto text = read_utf8_file(home / file)) collect_aws_profile_names(*text, names);
    return {names.begin(), names.end()};
}

std::vector<std::string> list_local_aws_profiles() {
    auto home = user_home_dir();
    if (!home) return {};
    return list_local_aws_profiles_in(*home);
}

}  // namespace tw
