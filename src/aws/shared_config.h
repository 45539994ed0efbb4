#pragma once
// The shared configuration and credentials files ("~/.aws/config", "~/.aws/credentials";
// AWS_CONFIG_FILE and AWS_SHARED_CREDENTIALS_FILE move them).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "aws/env.h"

namespace tw::aws {

// One section: its keys, and the nested blocks ("s3 =" followed by indented lines).
struct IniSection {
    std::map<std::string, std::string, std::less<>> values;
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> nested;

    const std::string* get(std::string_view key) const;
    const std::string* get_nested(std::string_view block, std::string_view key) const;
};

struct SharedConfig {
    std::filesystem::path config_path;
    std::filesystem::path credentials_path;
    std::map<std::string, IniSection, std::less<>> profiles;      // config profiles merged with credentials
    std::map<std::string, IniSection, std::less<>> sso_sessions;
    std::map<std::string, IniSection, std::less<>> services;

    const IniSection* profile(std::string_view name) const;
};

// Parses one file's text. In the config file, "[profile x]" names profile x and "[default]"
// the default profile (a plain "[x]" is ignored there); in the credentials file every
// "[x]" is a profile. Lines starting with "#" or ";" and inline " #"/" ;" comments are dropped.
enum class IniFlavor { Config, Credentials };
void parse_shared_file(std::string_view text, IniFlavor flavor, SharedConfig& into);

// Reads both files (a missing file counts as empty). Keys of the credentials file win.
SharedConfig load_shared_config(const Env& env);

std::filesystem::path home_folder(const Env& env);

// AWS_PROFILE, else "default".
std::string default_profile_name(const Env& env);

}  // namespace tw::aws
