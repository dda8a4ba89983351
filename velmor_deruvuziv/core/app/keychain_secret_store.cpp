#include "core/app/keychain_secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace velmor {

namespace {

enum class Outcome { Done, Missing };

// Runs one job to its end and turns its failure into the sentence the user
// sees. The job deletes itself; a job still running when the wait gives up is
// cut off from this function's objects, so its late answer goes nowhere.
Outcome run(QKeychain::Job* job, const QString& key, std::chrono::milliseconds limit,
            const std::function<void(QKeychain::Job*)>& on_success = {})
{
    job->setAutoDelete(true);
    // Never a plain-text file in the home folder when the real storage is missing.
    job->setInsecureFallback(false);
    job->setKey(key);
    QEventLoop loop;
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString detail;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        error = done->error();
        detail = done->errorString();
        if (error == QKeychain::NoError && on_success)
            on_success(done);
        loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished)
        throw SecretServiceUnavailable(
            QStringLiteral("운영체제의 비밀번호 저장소가 %1초 동안 응답하지 않았습니다.").arg(limit.count() / 1000));
    switch (error) {
    case QKeychain::NoError:
        return Outcome::Done;
    case QKeychain::EntryNotFound:
        return Outcome::Missing;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        throw UserError(QStringLiteral("운영체제의 비밀번호 저장소가 접근을 거부했습니다: %1").arg(detail));
    case QKeychain::CouldNotDeleteEntry:
        throw UserError(QStringLiteral("비밀번호 저장소에서 항목을 지우지 못했습니다: %1").arg(detail));
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    throw SecretServiceUnavailable(
        QStringLiteral("운영체제의 비밀번호 저장소(Secret Service)에 연결할 수 없습니다. 비밀번호 저장 서비스"
                       "(예: gnome-keyring)가 실행 중인지 확인하십시오. (%1)")
            .arg(detail));
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds limit)
    : service_(std::move(service)), limit_(limit)
{
}

void KeychainSecretStore::put(const QString& key, const QString& secret)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setTextData(secret);
    run(job, key, limit_);
}

std::optional<QString> KeychainSecretStore::get(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    QString secret;
    const auto take = [&secret](QKeychain::Job* done) {
        secret = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    };
    if (run(job, key, limit_, take) == Outcome::Missing)
        return std::nullopt;
    return secret;
}

void KeychainSecretStore::remove(const QString& key)
{
    run(new QKeychain::DeletePasswordJob(service_), key, limit_);
}

}  // namespace velmor
