#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace velmor {

// Where passwords live instead of JSON files: the user's protected credential
// storage of the OS (Credential Manager, Secret Service). Keys are
// "sftp_profile:<id>", "sftp_server:password" and "network_drive:<share>".
// Every call is synchronous; a store that cannot reach its service throws
// UserError with a Korean sentence saying so.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual void put(const QString& key, const QString& secret) = 0;
    // Nothing when the key holds no secret.
    virtual std::optional<QString> get(const QString& key) = 0;
    // Removing a key that holds nothing is not an error.
    virtual void remove(const QString& key) = 0;
};

// Secrets kept in memory only: the store of unit tests, and the session-only
// fall-back where the OS offers no credential storage.
class MemorySecretStore final : public SecretStore {
public:
    void put(const QString& key, const QString& secret) override { secrets_.insert(key, secret); }
    std::optional<QString> get(const QString& key) override
    {
        auto it = secrets_.constFind(key);
        if (it == secrets_.constEnd()) return std::nullopt;
        return *it;
    }
    void remove(const QString& key) override { secrets_.remove(key); }

    const QHash<QString, QString>& all() const { return secrets_; }

private:
    QHash<QString, QString> secrets_;
};

}  // namespace velmor
