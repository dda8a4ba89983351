/*
 * Finds saved SFTP server profiles and their passwords, and opens connections from them. A
 * profile's id comes from its trimmed host, port and user unless it carries an explicit "id". Its
 * password is looked up in a SecretStore under "sftp_profile:" plus that id, then in a legacy
 * base64 field. The variant for programs without the window makes its own keychain store with a
 * timeout and falls back to the legacy field when no store can be had.
 */
#include "core/remote/saved_sftp.h"

#include "core/app/keychain_secret_store.h"
#include "core/app/secret_store.h"
#include "core/app/user_error.h"

#include <QByteArray>

namespace velmor {
namespace {

// The port may be stored as an integer or as a numeric string; a missing, non-numeric or
// other-typed value gives 22.
int port_of(const Json& object)
{
    if (object.is_object()) {
        const auto it = object.find("port");
        if (it != object.end() && it->is_number_integer())
            return it->get<int>();
        if (it != object.end() && it->is_string()) {
            bool ok = false;
            const int port = QString::fromStdString(it->get<std::string>()).toInt(&ok);
            if (ok)
                return port;
        }
    }
    return 22;
}

} // namespace

QString sftp_profile_id_of(const Json& descriptor)
{
    return sftp_profile_id(json_string(descriptor, "host").trimmed(), port_of(descriptor),
                           json_string(descriptor, "username").trimmed());
}

// Both sides go through sftp_profile_id_of, so " host" with no port matches "host" with port 22.
bool is_sftp_for(const Backend& backend, const Json& descriptor)
{
    if (!is_sftp(backend))
        return false;
    return sftp_profile_id_of(backend.descriptor()) == sftp_profile_id_of(descriptor);
}

std::optional<Json> find_sftp_profile(const QString& profiles_file, const QString& id)
{
    const Json data = load_json(profiles_file, Json::object());
    // A missing or malformed file gives nothing, just like an unknown id.
    if (!data.is_object() || !data.contains("profiles") || !data["profiles"].is_array())
        return std::nullopt;
    for (const Json& entry : data["profiles"]) {
        if (!entry.is_object())
            continue;
        const QString host = json_string(entry, "host").trimmed();
        const QString user = json_string(entry, "username").trimmed();
        if (host.isEmpty() || user.isEmpty())
            continue;
        // An explicit "id" wins; otherwise the id is derived from the host, port and user, as
        // sftp_profile_id_of does.
        const QString entry_id = json_string(entry, "id", sftp_profile_id(host, port_of(entry), user));
        if (entry_id == id)
            return entry;
    }
    return std::nullopt;
}

QString saved_sftp_password(const Json& profile, SecretStore* secrets, const QString& fallback)
{
    const QString id = json_string(profile, "id", sftp_profile_id_of(profile));
    if (secrets != nullptr) {
        // An empty stored password counts as missing.
        const std::optional<QString> stored = secrets->get(QStringLiteral("sftp_profile:") + id);
        if (stored && !stored->isEmpty())
            return *stored;
    }
    const QString legacy = json_string(profile, "password_b64");
    if (!legacy.isEmpty()) {
        // Decoding is strict base64; the decoded bytes are read as UTF-8 without an error check.
        const auto decoded = QByteArray::fromBase64Encoding(legacy.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return QString::fromUtf8(*decoded);
    }
    return fallback;
}

QString saved_sftp_password_outside_window(const QString& profiles_file, const QString& id)
{
    const std::optional<Json> profile = find_sftp_profile(profiles_file, id);
    if (!profile)
        return QString();
    // When no keychain store can be made or read, UserError is caught here and only the legacy
    // field is tried.
    try {
        // A scheduled run must not wait long for a keyring nobody can unlock.
        KeychainSecretStore keychain(QStringLiteral("velmor_deruvuziv"), std::chrono::seconds(10));
        return saved_sftp_password(*profile, &keychain, QString());
    } catch (const UserError&) {
        // No credential store here (a server without a desktop session).
        return saved_sftp_password(*profile, nullptr, QString());
    }
}

std::shared_ptr<SftpBackend> connect_sftp_profile(const Json& profile, const QString& password,
                                                  const SftpKnownHosts& known_hosts, HostKeyConfirm confirm)
{
    const QString host = json_string(profile, "host").trimmed();
    const QString user = json_string(profile, "username").trimmed();
    // A profile without a password is refused before any connection is attempted.
    if (host.isEmpty() || user.isEmpty() || password.isEmpty())
        throw UserError(QStringLiteral("저장된 접속 정보가 완전하지 않습니다. '새 SFTP 연결...'로 다시 저장하세요."));
    return std::make_shared<SftpBackend>(host, port_of(profile), user, password, known_hosts, std::move(confirm));
}

} // namespace velmor
