/*
 * Maps each secret to a credential-store account text and reads, writes and deletes it there. The
 * Secret Service backend is installed the first time any entry is made. sync_secrets moves the
 * secret fields of newly saved settings into the store and deletes the items of profiles and
 * imports that were removed. apply_secret_markers and fill_aws_secrets go the other way, turning
 * store contents into field markers or values. Every helper stops at the first failing store call
 * and passes its message up.
 */
#include "lib/store/keychain.h"

#include <fmt/format.h>

#include <mutex>

#include "lib/store/app_handle.h"
#include "lib/store/credential_store.h"

namespace tw {

std::string aws_secret_key_account(std::string_view profile_id) { return fmt::format("aws:{}:secret-access-key", profile_id); }
std::string aws_session_token_account(std::string_view profile_id) { return fmt::format("aws:{}:session-token", profile_id); }
std::string mysql_password_account(std::string_view import_id) { return fmt::format("mysql:{}:password", import_id); }

void init_keychain_store() { set_default_credential_backend(make_secret_service_backend()); }

namespace {

Result<CredentialEntry> keychain_entry(const std::string& account) {
    static std::once_flag installed;
    // call_once installs the backend once per process, even when first calls run at the same time,
    // and before any entry is built.
    std::call_once(installed, init_keychain_store);
    auto entry = CredentialEntry::make(std::string(kBundleId), account);
    if (!entry) return fail(fmt::format("Keychain unavailable: {}", entry.error().text));
    return std::move(*entry);
}

bool is_no_entry(const CredentialError& e) { return e.kind == CredentialError::Kind::NoEntry; }

}  // namespace

Result<std::optional<std::string>> keychain_get(const std::string& account) {
    auto entry = TRY(keychain_entry(account));
    auto value = entry.get_password();
    if (value) return std::optional<std::string>(std::move(*value));
    // A missing item is an ordinary result, not an error.
    if (is_no_entry(value.error())) return std::optional<std::string>();
    return fail(fmt::format("Keychain read failed for {}: {}", account, value.error().text));
}

Status keychain_delete(const std::string& account) {
    auto entry = TRY(keychain_entry(account));
    auto done = entry.delete_credential();
    // Deleting an item that isn't there counts as success, so repeated deletes don't fail.
    if (done || is_no_entry(done.error())) return {};
    return fail(fmt::format("Keychain delete failed for {}: {}", account, done.error().text));
}

Status keychain_store(const std::string& account, std::optional<std::string>& field) {
    // The field is emptied before anything else, so it is absent afterwards even when the write
    // fails.
    std::optional<std::string> value = std::exchange(field, std::nullopt);
    if (!value) return {};
    if (value->empty()) return keychain_delete(account);
    auto entry = TRY(keychain_entry(account));
    auto done = entry.set_password(*value);
    if (!done) return fail(fmt::format("Keychain write failed for {}: {}", account, done.error().text));
    return {};
}

Status sync_secrets(AppData& next, const AppData& previous) {
    for (auto& profile : next.aws_profiles) {
        // A "named" profile's secrets are set to the empty text, which makes keychain_store delete
        // both items.
        if (profile.mode == AwsProfileMode::Named) {
            profile.secret_access_key = std::string();
            profile.session_token = std::string();
        }
        TRY(keychain_store(aws_secret_key_account(profile.id), profile.secret_access_key));
        TRY(keychain_store(aws_session_token_account(profile.id), profile.session_token));
    }
    // Each import's MySQL password is stored under its own account, by the same absent and empty
    // rules.
    for (auto& config : next.import_configs) TRY(keychain_store(mysql_password_account(config.id), config.mysql.password));

    auto has_profile = [&](const std::string& id) {
        for (const auto& p : next.aws_profiles)
            if (p.id == id) return true;
        return false;
    };
    auto has_import = [&](const std::string& id) {
        for (const auto& c : next.import_configs)
            if (c.id == id) return true;
        return false;
    };
    // Removals run only after every store has succeeded. A failed store therefore leaves the old
    // items of removed entries in place.
    for (const auto& profile : previous.aws_profiles) {
        if (has_profile(profile.id)) continue;
        TRY(keychain_delete(aws_secret_key_account(profile.id)));
        TRY(keychain_delete(aws_session_token_account(profile.id)));
    }
    for (const auto& config : previous.import_configs) {
        if (has_import(config.id)) continue;
        TRY(keychain_delete(mysql_password_account(config.id)));
    }
    return {};
}

namespace {

Status fill_from_store(const std::string& account, std::optional<std::string>& field) {
    // A field that already holds a value, even the empty text, is left as it is.
    if (field) return {};
    auto stored = TRY(keychain_get(account));
    field = stored.value_or(std::string());
    return {};
}

// Absent when the store holds a value, the empty text when it holds none.
Status set_marker(const std::string& account, std::optional<std::string>& field) {
    bool stored = TRY(keychain_get(account)).has_value();
    if (stored)
        field.reset();
    else
        field = std::string();
    return {};
}

}  // namespace

Status fill_aws_secrets(AwsProfile& profile) {
    TRY(fill_from_store(aws_secret_key_account(profile.id), profile.secret_access_key));
    TRY(fill_from_store(aws_session_token_account(profile.id), profile.session_token));
    return {};
}

Status apply_secret_markers(AppData& data) {
    for (auto& profile : data.aws_profiles) {
        TRY(set_marker(aws_secret_key_account(profile.id), profile.secret_access_key));
        TRY(set_marker(aws_session_token_account(profile.id), profile.session_token));
    }
    for (auto& config : data.import_configs) TRY(set_marker(mysql_password_account(config.id), config.mysql.password));
    return {};
}

}  // namespace tw
