/*
 * Keeps one process-wide credential backend behind a shared mutex. CredentialEntry::make copies it
 * into a shared_ptr, so each entry forwards its get, set and delete calls to the backend it was
 * made with, even after the default is replaced.
 */
#include "lib/store/credential_store.h"

#include <mutex>
#include <shared_mutex>

namespace tw {

namespace {

// Function-local statics are built on first use, so they exist whenever any caller first reaches
// them.
std::shared_mutex& default_mutex() {
    static std::shared_mutex m;
    return m;
}

std::shared_ptr<CredentialBackend>& default_backend() {
    static std::shared_ptr<CredentialBackend> backend;
    return backend;
}

}  // namespace

void set_default_credential_backend(std::shared_ptr<CredentialBackend> backend) {
    std::unique_lock lock(default_mutex());
    default_backend() = std::move(backend);
}

CredentialResult<CredentialEntry> CredentialEntry::make(std::string service, std::string account) {
    std::shared_ptr<CredentialBackend> backend;
    {
        // The lock covers only the copy; the checks and construction run after it is released.
        std::shared_lock lock(default_mutex());
        backend = default_backend();
    }
    if (!backend)
        return std::unexpected(CredentialError{CredentialError::Kind::Other, "no default credential store is installed"});
    if (service.empty() || account.empty())
        return std::unexpected(CredentialError{CredentialError::Kind::Other, "service and account must not be empty"});
    return CredentialEntry(std::move(backend), std::move(service), std::move(account));
}

CredentialResult<std::string> CredentialEntry::get_password() const { return backend_->get_password(service_, account_); }

CredentialResult<void> CredentialEntry::set_password(const std::string& password) const {
    return backend_->set_password(service_, account_, password);
}

CredentialResult<void> CredentialEntry::delete_credential() const {
    return backend_->delete_credential(service_, account_);
}

}  // namespace tw
