#pragma once

#include "core/app/secret_store.h"
#include "core/app/user_error.h"

#include <chrono>

namespace velmor {

// The OS's credential storage could not be reached at all (no Secret Service
// running, no session bus), as opposed to one refused request. Callers may
// then keep secrets for the session only.
class SecretServiceUnavailable : public UserError {
public:
    using UserError::UserError;
};

// Secrets in the user's credential storage of the OS through QtKeychain
// (Credential Manager on Windows, Secret Service on Linux), under the service
// name "velmor_deruvuziv". Each call waits for its job in a local event loop,
// so it needs a running Qt application object and the calling thread's events.
class KeychainSecretStore final : public SecretStore {
public:
    // `limit` bounds the wait for a service that accepted the request and then
    // stays silent; a keyring asking the user to unlock it needs that long.
    explicit KeychainSecretStore(QString service = QStringLiteral("velmor_deruvuziv"),
                                 std::chrono::milliseconds limit = std::chrono::minutes(2));

    void put(const QString& key, const QString& secret) override;
    std::optional<QString> get(const QString& key) override;
    void remove(const QString& key) override;

private:
    QString service_;
    std::chrono::milliseconds limit_;
};

}  // namespace velmor
