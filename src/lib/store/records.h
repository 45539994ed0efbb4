/*
 * Declares the records that make up the saved settings. AppData holds lists of AWS profiles and
 * import configurations, and each import names its profile by id and embeds its MySQL connection
 * and snapshot options. Next to each struct, a RecordInfo table gives its JSON names, and EnumInfo
 * gives the text of each profile mode. Secret fields are optional texts, so that absent and empty
 * can carry different meanings for the keychain code.
 */
#pragma once
// The records of the user's setup: the settings file's root, AWS profiles, imports and
// their MySQL connection and snapshot options, each with its JSON field table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/record.h"

namespace tw {

// Written as "named" or "keys" through the EnumInfo table below.
enum class AwsProfileMode { Named, Keys };

struct AwsProfile {
    // Matched by ImportConfig::aws_profile_id and used in the keychain account names.
    std::string id{};
    std::string name{};
    std::string region{};
    AwsProfileMode mode = AwsProfileMode::Named;
    // Used in "named" mode; exports blank it for "keys" profiles.
    std::string profile_name{};
    std::string access_key_id{};
    // sync_secrets leaves both secrets absent. apply_secret_markers sets them to absent when the
    // store holds an item and to the empty text when it does not.
    std::optional<std::string> secret_access_key{};
    std::optional<std::string> session_token{};
    bool operator==(const AwsProfile&) const = default;
};

struct MysqlConn {
    std::string mysql_path{};
    std::string host{};
    uint16_t port = 0;
    std::string user{};
    // Follows the same rules as the AWS secrets; load_import_config fills it from the store when
    // it is absent.
    std::optional<std::string> password{};
    bool operator==(const MysqlConn&) const = default;
};

struct SnapshotOpts {
    bool enabled = true;
    uint32_t keep = 3;
    bool operator==(const SnapshotOpts&) const = default;
};

struct ImportConfig {
    std::string id{};
    std::string name{};
    // No check here that a profile with this id exists; make_export_file falls back to empty texts
    // when none does.
    std::string aws_profile_id{};
    std::string bucket{};
    std::string prefix{};
    MysqlConn mysql{};
    // Trimmed and checked against system database names only when a job is built.
    std::string database{};
    bool cache_downloads = true;
    bool fast_mode = true;
    SnapshotOpts snapshot{};
    std::string post_import_sql{};
    bool operator==(const ImportConfig&) const = default;
};

struct AppData {
    std::vector<AwsProfile> aws_profiles{};
    std::vector<ImportConfig> import_configs{};
    // Compares the lists in order, so the same entries in another order are unequal.
    bool operator==(const AppData&) const = default;
};

}  // namespace tw

template <>
struct tw::EnumInfo<tw::AwsProfileMode> {
    static constexpr std::array values = {
        std::pair{tw::AwsProfileMode::Named, std::string_view{"named"}},
        std::pair{tw::AwsProfileMode::Keys, std::string_view{"keys"}},
    };
};

template <>
struct tw::RecordInfo<tw::AwsProfile> {
    static constexpr std::string_view name = "AwsProfile";
    // region, profileName and accessKeyId carry a third, default argument, while id, name and mode
    // do not.
    static inline const auto fields = std::make_tuple(
        tw::field("id", &AwsProfile::id),
        tw::field("name", &AwsProfile::name),
        tw::field("region", &AwsProfile::region, std::string{}),
        tw::field("mode", &AwsProfile::mode),
        tw::field("profileName", &AwsProfile::profile_name, std::string{}),
        tw::field("accessKeyId", &AwsProfile::access_key_id, std::string{}),
        tw::field("secretAccessKey", &AwsProfile::secret_access_key),
        tw::field("sessionToken", &AwsProfile::session_token));
};

template <>
struct tw::RecordInfo<tw::MysqlConn> {
    static constexpr std::string_view name = "MysqlConn";
    static inline const auto fields = std::make_tuple(
        tw::field("mysqlPath", &MysqlConn::mysql_path),
        tw::field("host", &MysqlConn::host),
        tw::field("port", &MysqlConn::port),
        tw::field("user", &MysqlConn::user),
        tw::field("password", &MysqlConn::password));
};

template <>
struct tw::RecordInfo<tw::SnapshotOpts> {
    static constexpr std::string_view name = "SnapshotOpts";
    static inline const auto fields = std::make_tuple(
        tw::field("enabled", &SnapshotOpts::enabled),
        tw::field("keep", &SnapshotOpts::keep));
};

template <>
struct tw::RecordInfo<tw::ImportConfig> {
    static constexpr std::string_view name = "ImportConfig";
    static inline const auto fields = std::make_tuple(
        tw::field("id", &ImportConfig::id),
        tw::field("name", &ImportConfig::name),
        tw::field("awsProfileId", &ImportConfig::aws_profile_id),
        tw::field("bucket", &ImportConfig::bucket),
        tw::field("prefix", &ImportConfig::prefix, std::string{}),
        tw::field("mysql", &ImportConfig::mysql),
        tw::field("database", &ImportConfig::database),
        tw::field("cacheDownloads", &ImportConfig::cache_downloads, true),
        tw::field("fastMode", &ImportConfig::fast_mode, true),
        tw::field("snapshot", &ImportConfig::snapshot, SnapshotOpts{.enabled = true, .keep = 3}),
        tw::field("postImportSql", &ImportConfig::post_import_sql, std::string{}));
};

template <>
struct tw::RecordInfo<tw::AppData> {
    static constexpr std::string_view name = "AppData";
    static inline const auto fields = std::make_tuple(
        tw::field("awsProfiles", &AppData::aws_profiles, std::vector<AwsProfile>{}),
        tw::field("importConfigs", &AppData::import_configs, std::vector<ImportConfig>{}));
};
