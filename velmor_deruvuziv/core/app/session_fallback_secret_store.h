#pragma once

#include "core/app/secret_store.h"

#include <memory>

namespace velmor {

class Prompter;

// The program's secret store: the OS credential storage while it answers.
// When the storage cannot be reached at all, the user is told so once and
// asked whether passwords may be kept in memory for this session; from then on
// this run never tries the OS storage again. Declined, nothing is kept and
// each connection asks for its password anew. Nothing ever goes to a file.
class SessionFallbackSecretStore final : public SecretStore {
public:
    SessionFallbackSecretStore(std::unique_ptr<SecretStore> primary, Prompter& prompter);

    void put(const QString& key, const QString& secret) override;
    std::optional<QString> get(const QString& key) override;
    void remove(const QString& key) override;

    // Whether the session has given up on the OS storage.
    bool using_fallback() const { return mode_ != Mode::Primary; }

private:
    enum class Mode { Primary, Memory, Nothing };

    // Runs `call` against the OS storage; on unreachable storage switches mode
    // (asking the user) and returns false so the caller uses the fall-back.
    template <typename Call>
    bool try_primary(Call&& call);

    std::unique_ptr<SecretStore> primary_;
    Prompter& prompter_;
    MemorySecretStore memory_;
    Mode mode_ = Mode::Primary;
};

}  // namespace velmor
