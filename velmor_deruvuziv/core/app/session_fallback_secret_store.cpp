/*
 * Wraps the OS secret store and switches for good to memory or to nothing the first time the store
 * is unreachable. try_primary does the switch. Each public call then either returns the OS store's
 * answer or uses memory_. Only SecretServiceUnavailable triggers the switch. Other UserErrors,
 * such as access denied, reach the caller unchanged.
 */
#include "core/app/session_fallback_secret_store.h"

#include "core/app/keychain_secret_store.h"
#include "core/app/prompter.h"

namespace velmor {

SessionFallbackSecretStore::SessionFallbackSecretStore(std::unique_ptr<SecretStore> primary, Prompter& prompter)
    : primary_(std::move(primary)), prompter_(prompter)
{
}

template <typename Call>
bool SessionFallbackSecretStore::try_primary(Call&& call)
{
    // After the first switch, the OS store is never tried again, and the user is not asked again.
    if (mode_ != Mode::Primary)
        return false;
    try {
        call(*primary_);
        return true;
    } catch (const SecretServiceUnavailable& error) {
        const bool keep = prompter_.question(
            QStringLiteral("비밀번호 저장소"),
            QStringLiteral("%1\n\n비밀번호를 운영체제에 저장할 수 없으므로 이 세션 동안만 비밀번호를 기억합니다. "
                           "프로그램을 닫으면 잊힙니다.\n이 세션 동안 비밀번호를 기억할까요?\n"
                           "(아니요: 연결할 때마다 비밀번호를 묻습니다.)")
                .arg(error.message()));
        // If the user declines, the mode is Nothing, so put stores nothing. Later gets then find
        // nothing in memory_ and return nothing.
        mode_ = keep ? Mode::Memory : Mode::Nothing;
        return false;
    }
}

void SessionFallbackSecretStore::put(const QString& key, const QString& secret)
{
    if (try_primary([&](SecretStore& store) { store.put(key, secret); }))
        return;
    // In Nothing mode the secret is dropped silently.
    if (mode_ == Mode::Memory)
        memory_.put(key, secret);
}

std::optional<QString> SessionFallbackSecretStore::get(const QString& key)
{
    std::optional<QString> found;
    if (try_primary([&](SecretStore& store) { found = store.get(key); }))
        return found;
    // In Memory mode this returns what put kept. In Nothing mode memory_ stays empty, so the
    // result is always nothing.
    return memory_.get(key);
}

void SessionFallbackSecretStore::remove(const QString& key)
{
    if (try_primary([&](SecretStore& store) { store.remove(key); }))
        return;
    memory_.remove(key);
}

}  // namespace velmor
