#pragma once
// The application's secrets in the credential store: the AWS secret access key and
// session token of a profile and the MySQL password of an import, each one item under
// the service kBundleId. Secret fields are std::optional<std::string>: absent and the
// empty text mean different things (see sync_secrets).
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lib/store/records.h"

namespace tw {

std::string aws_secret_key_account(std::string_view profile_id);    // "aws:{id}:secret-access-key"
std::string aws_session_token_account(std::string_view profile_id); // "aws:{id}:session-token"
std::string mysql_password_account(std::string_view import_id);     // "mysql:{id}:password"

// Installs the Secret Service as the default store. Runs once per process, on the first
// entry; never call it at start-up.
void init_keychain_store();

// The stored text, or nullopt when there is no item; else "Keychain unavailable: {}" or
// "Keychain read failed for {}: {}".
Result<std::optional<std::string>> keychain_get(const std::string& account);
// Takes the field (leaving it absent): absent does nothing, the empty text deletes the
// item, any other text is stored. "Keychain write failed for {}: {}" on failure.
Status keychain_store(const std::string& account, std::optional<std::string>& field);
// No item is not an error; "Keychain delete failed for {}: {}" otherwise.
Status keychain_delete(const std::string& account);

// Stores, keeps or deletes every secret of `next` as its field says and deletes the
// items of profiles and imports of `previous` that `next` no longer has. "named"
// profiles lose both items. Every secret field of `next` is absent afterwards.
Status sync_secrets(AppData& next, const AppData& previous);

// Fills each absent secret of the profile from the store (no item: the empty text).
Status fill_aws_secrets(AwsProfile& profile);

// Replaces every secret field by its marker: absent when an item exists, the empty text
// when none does. The values read are dropped at once.
Status apply_secret_markers(AppData& data);

}  // namespace tw
