// The Secret Service backend of the credential store, through libsecret's synchronous
// calls (each makes its own D-Bus round trip; libsecret keeps the connection).
#include <libsecret/secret.h>

#include <fmt/format.h>

#include "lib/store/credential_store.h"

namespace tw {

namespace {

// The schema is built once, on the first call, and shared by every lookup, store and clear; both
// attributes are plain strings matched exactly.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        // Value-initialised, so every attribute slot after the two set below stays zeroed, which
        // libsecret reads as the end of the list.
        SecretSchema made{};
        made.name = "com.orvanta.tidewell";
        // Items are found by service and account alone, whichever program wrote them.
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &s;
}

// Copies the message out before freeing the GError, so the caller owns nothing; a null error, as
// after a store that fails without one, gives "unknown error".
CredentialError take_error(GError* error) {
    CredentialError out{CredentialError::Kind::Other, error && error->message ? error->message : "unknown error"};
    if (error) g_error_free(error);
    return out;
}

class SecretServiceBackend : public CredentialBackend {
public:
    CredentialResult<std::string> get_password(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                                "account", account.c_str(), nullptr);
        // An error wins over any value that came back, and that value is released first.
        if (error) {
            if (value) secret_value_unref(value);
            return std::unexpected(take_error(error));
        }
        // No error and no value means that no item matched the service and account.
        if (!value) return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, "No matching entry found"});
        gsize length = 0;
        // The binary lookup gives the exact bytes with their length, so a password containing zero
        // bytes is copied whole.
        const gchar* data = secret_value_get(value, &length);
        std::string text(data ? data : "", data ? length : 0);
        secret_value_unref(value);
        return text;
    }

    CredentialResult<void> set_password(const std::string& service, const std::string& account,
                                        const std::string& password) override {
        // Handed over with its length and a text content type, and released right after the store
        // call.
        SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
        const std::string label = fmt::format("Tidewell: {}", account);
        GError* error = nullptr;
        gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        nullptr, &error, "service", service.c_str(), "account",
                                                        account.c_str(), nullptr);
        secret_value_unref(value);
        if (!ok || error) return std::unexpected(take_error(error));
        return {};
    }

    CredentialResult<void> delete_credential(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                      account.c_str(), nullptr);
        if (error) return std::unexpected(take_error(error));
        // The clear call answers false without an error when nothing matched; this is reported as
        // NoEntry, like a failed lookup.
        if (!removed) return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, "No matching entry found"});
        return {};
    }
};

}  // namespace

std::shared_ptr<CredentialBackend> make_secret_service_backend() { return std::make_shared<SecretServiceBackend>(); }

}  // namespace tw
