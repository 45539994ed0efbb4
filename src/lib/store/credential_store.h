#pragma once
// A small credential store client: entries addressed by service and account, whose
// password can be read, set and deleted. The backend (the desktop's Secret Service) is
// installed as the process-wide default store; a missing item is told apart from
// every other failure.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tw {

struct CredentialError {
    enum class Kind { NoEntry, Other };
    Kind kind = Kind::Other;
    std::string text;  // display text
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

// What a backend implements. Every call addresses one item by service and account.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    virtual CredentialResult<std::string> get_password(const std::string& service, const std::string& account) = 0;
    virtual CredentialResult<void> set_password(const std::string& service, const std::string& account,
                                                const std::string& password) = 0;
    // NoEntry when there was no item.
    virtual CredentialResult<void> delete_credential(const std::string& service, const std::string& account) = 0;
};

// Replaces the process-wide default store (thread-safe; callers that hold an entry
// keep using the backend it was made with).
void set_default_credential_backend(std::shared_ptr<CredentialBackend> backend);

// One item of the default store.
class CredentialEntry {
public:
    // Fails (Kind::Other) when no default store is installed or the attributes are refused.
    static CredentialResult<CredentialEntry> make(std::string service, std::string account);

    CredentialResult<std::string> get_password() const;
    CredentialResult<void> set_password(const std::string& password) const;
    CredentialResult<void> delete_credential() const;

    const std::string& account() const { return account_; }

private:
    CredentialEntry(std::shared_ptr<CredentialBackend> backend, std::string service, std::string account)
        : backend_(std::move(backend)), service_(std::move(service)), account_(std::move(account)) {}
    std::shared_ptr<CredentialBackend> backend_;
    std::string service_;
    std::string account_;
};

// The Secret Service backend (libsecret, default collection). Items carry the attributes
// "service" and "account" and a label such as "Tidewell: aws:{id}:secret-access-key".
std::shared_ptr<CredentialBackend> make_secret_service_backend();

}  // namespace tw
