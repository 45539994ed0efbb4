/*
 * Turns the shared config and credentials files into a SharedConfig of profile, sso-session and
 * services sections. load_shared_config works out both paths from the environment, reads each file
 * whole and feeds the text to parse_shared_file, config first and credentials second. Both files
 * fill the same profiles map, so a key set in both ends up with the credentials value. The parser
 * tracks the current section and open nested block line by line, and the IniSection and
 * SharedConfig lookups answer null for anything absent.
 */
#include "aws/shared_config.h"

#include <fstream>
#include <sstream>

#include "lib/store/home_dir.h"

namespace tw::aws {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Drops an inline comment: "#" or ";" preceded by white space.
std::string_view strip_inline_comment(std::string_view s) {
    // Starts at index 1, so a marker must follow some text, and a marker not preceded by a blank
    // is kept: "abc # note" gives "abc", while "a#b" stays whole.
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i] == '#' || s[i] == ';') && (s[i - 1] == ' ' || s[i - 1] == '\t')) return trim(s.substr(0, i));
    return s;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields empty text, which parses to nothing.
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

const std::string* IniSection::get(std::string_view key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

const std::string* IniSection::get_nested(std::string_view block, std::string_view key) const {
    auto it = nested.find(block);
    if (it == nested.end()) return nullptr;
    auto jt = it->second.find(key);
    return jt == it->second.end() ? nullptr : &jt->second;
}

const IniSection* SharedConfig::profile(std::string_view name) const {
    auto it = profiles.find(name);
    return it == profiles.end() ? nullptr : &it->second;
}

void parse_shared_file(std::string_view text, IniFlavor flavor, SharedConfig& into) {
    IniSection* section = nullptr;
    bool credentials = flavor == IniFlavor::Credentials;
    std::string block;  // the nested block being read ("s3"), empty when none
    // Keys of the credentials file replace those of the config file; within one file the
    // first section wins over a repeat of the same key only when the repeat is later.
    size_t pos = 0;
    // The <= lets the last line be read even without a final newline. When the text ends with one,
    // the extra pass sees an empty line and skips it.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        bool indented = raw.front() == ' ' || raw.front() == '\t';

        if (line.front() == '[') {
            block.clear();
            // Every header closes the previous section. A header the code does not accept, or one
            // without "]", leaves section null, and its keys are dropped until the next accepted
            // header.
            section = nullptr;
            auto close = line.find(']');
            if (close == std::string_view::npos) continue;
            std::string_view name = trim(line.substr(1, close - 1));
            if (credentials) {
                // The credentials file takes the whole bracketed name, so "[profile x]" there
                // makes a profile called "profile x". Reusing the map entry merges into a profile
                // the config file already made.
                section = &into.profiles[std::string(name)];
                continue;
            }
            auto space = name.find_first_of(" \t");
            std::string_view kind = name.substr(0, space);
            std::string_view rest = space == std::string_view::npos ? std::string_view{} : trim(name.substr(space));
            if (space == std::string_view::npos) {
                if (name == "default") section = &into.profiles["default"];
            } else if (kind == "profile" && !rest.empty()) {
                section = &into.profiles[std::string(rest)];
            } else if (kind == "sso-session" && !rest.empty()) {
                section = &into.sso_sessions[std::string(rest)];
            } else if (kind == "services" && !rest.empty()) {
                section = &into.services[std::string(rest)];
            }
            continue;
        }
        if (!section) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(trim(line.substr(0, eq)));
        std::string value(strip_inline_comment(trim(line.substr(eq + 1))));
        for (auto& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // An indented line joins the open block only while one is open. With no block open it is
        // stored as a plain key, and an indented "x =" inside a block is stored as an empty nested
        // value rather than opening a new block.
        if (indented && !block.empty()) {
            section->nested[block][key] = value;
            continue;
        }
        if (value.empty()) {
            // "s3 =" opens a block of indented keys.
            block = key;
            // Creates the block in nested even when no indented key follows.
            section->nested[block];
            continue;
        }
        // Any plain key ends the open block, and a repeated key overwrites the earlier value.
        block.clear();
        section->values[key] = value;
    }
}

std::filesystem::path home_folder(const Env& env) {
    if (auto home = env.get("HOME")) return *home;
    if (auto home = user_home_dir()) return *home;
    return ".";
}

SharedConfig load_shared_config(const Env& env) {
    SharedConfig cfg;
    auto expand = [&](std::string p) -> std::filesystem::path {
        // Only a leading "~/" is expanded; "~" alone or "~user/..." is used as written.
        if (p.starts_with("~/")) return home_folder(env) / p.substr(2);
        return p;
    };
    cfg.config_path = expand(env.get("AWS_CONFIG_FILE").value_or("~/.aws/config"));
    cfg.credentials_path = expand(env.get("AWS_SHARED_CREDENTIALS_FILE").value_or("~/.aws/credentials"));
    parse_shared_file(read_file(cfg.config_path), IniFlavor::Config, cfg);
    parse_shared_file(read_file(cfg.credentials_path), IniFlavor::Credentials, cfg);
    return cfg;
}

std::string default_profile_name(const Env& env) { return env.get("AWS_PROFILE").value_or("default"); }

}  // namespace tw::aws
