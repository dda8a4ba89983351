/*
 * Keeps SFTP server profiles in a JSON file and their passwords in the secret store. Every read
 * goes through read_document, which yields an object holding a "profiles" array, and every write
 * goes through write_document. Before saving, write_document moves any base64 password still in an
 * entry into the store, strips that key, and sorts entries by case-folded id. An entry's id is its
 * own "id" text or else "username@host:port", and the secret key is that id behind a fixed prefix.
 * Entries lacking host or username are skipped by load but stay in the file.
 */
#include "core/remote/sftp_profiles.h"

#include "core/app/secret_store.h"
#include "core/app/user_error.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace velmor {
namespace {

// Empty when the key is missing or holds a non-string, so callers cannot tell absent from empty.
QString text_of(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

// Takes an integer or a numeric string in 1..65535: " 2222 " gives 2222, while 0, 70000, "abc" or
// a missing key all give the default 22.
int port_of(const Json& entry)
{
    const auto it = entry.find("port");
    if (it != entry.end() && it->is_number_integer()) {
        const auto value = it->get<long long>();
        if (value > 0 && value <= 65535)
            return static_cast<int>(value);
    }
    if (it != entry.end() && it->is_string()) {
        bool ok = false;
        const int value = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok);
        if (ok && value > 0 && value <= 65535)
            return value;
    }
    return 22;
}

// The profile an entry describes; nothing for entries that cannot name a server.
std::optional<SftpProfile> profile_of(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    SftpProfile profile;
    profile.host = text_of(entry, "host").trimmed();
    profile.username = text_of(entry, "username").trimmed();
    if (profile.host.isEmpty() || profile.username.isEmpty())
        return std::nullopt;
    profile.port = port_of(entry);
    // An entry without its own id gets the derived one: {"host":"h","username":"u"} becomes
    // "u@h:22".
    profile.id = text_of(entry, "id");
    if (profile.id.isEmpty())
        profile.id = sftp_profile_id(profile.host, profile.port, profile.username);
    return profile;
}

QString id_of(const Json& entry)
{
    const auto profile = profile_of(entry);
    return profile ? profile->id : QString();
}

// The password an older version kept as base64 of its UTF-8 text; empty when
// there is none or it does not decode.
QString legacy_password(const Json& entry)
{
    const QString encoded = text_of(entry, "password_b64");
    if (encoded.isEmpty())
        return QString();
    // Aborting on bad characters makes a damaged value yield nothing instead of partly decoded
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    // hasError below turns invalid UTF-8 into an empty result rather than a password with
    // replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString password = utf8.decode(*decoded);
    return utf8.hasError() ? QString() : password;
}

Json& profiles_array(Json& document)
{
    // operator[] adds the key when absent, and any non-array value there is replaced, dropping
    // what it held.
    Json& profiles = document["profiles"];
    if (!profiles.is_array())
        profiles = Json::array();
    return profiles;
}

// The entry for a server, keeping the keys another version may have added to
// the entry it replaces.
Json entry_for(const SftpProfile& profile, const Json& previous)
{
    // Copying the previous entry keeps unknown keys; dropping password_b64 keeps an old password
    // from outliving the new one.
    Json entry = previous.is_object() ? previous : Json::object();
    entry.erase("password_b64");
    entry["id"] = profile.id.toStdString();
    entry["host"] = profile.host.toStdString();
    entry["port"] = profile.port;
    entry["username"] = profile.username.toStdString();
    return entry;
}

}  // namespace

QString sftp_profile_id(const QString& host, int port, const QString& username)
{
    // The two-string arg fills %1 and %2, then the port fills %3: ("h", 22, "u") gives "u@h:22".
    return QStringLiteral("%1@%2:%3").arg(username, host).arg(port);
}

QString sftp_secret_key(const QString& profile_id)
{
    return QStringLiteral("sftp_profile:") + profile_id;
}

int parse_sftp_port(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 22;
    bool ok = false;
    const int port = trimmed.toInt(&ok);
    // Blank text already returned 22 above; anything else that is not a number in range raises
    // UserError.
    if (!ok || port <= 0 || port > 65535)
        throw UserError(QStringLiteral("포트는 1에서 65535 사이의 숫자여야 합니다: %1").arg(trimmed));
    return port;
}

SftpProfiles::SftpProfiles(QString file, SecretStore* secrets) : file_(std::move(file)), secrets_(secrets) {}

Json SftpProfiles::read_document() const
{
    Json document = load_json(file_, Json::object());
    // A file that is not a JSON object is treated as empty, and the next save replaces its
    // contents.
    if (!document.is_object())
        document = Json::object();
    profiles_array(document);
    return document;
}

QList<SftpProfile> SftpProfiles::load() const
{
    QList<SftpProfile> found;
    const Json document = read_document();
    for (const Json& entry : document["profiles"])
        if (auto profile = profile_of(entry))
            found.append(*profile);
    return found;
}

void SftpProfiles::write_document(Json document)
{
    Json& profiles = profiles_array(document);
    for (Json& entry : profiles) {
        if (!entry.is_object() || !entry.contains("password_b64"))
            continue;
        const QString id = id_of(entry);
        const QString password = legacy_password(entry);
        // A legacy password is copied only when the store has none for that id, so a newer stored
        // one wins; if put throws, save_json is not reached.
        if (!id.isEmpty() && !password.isEmpty() && !secrets_->get(sftp_secret_key(id)))
            secrets_->put(sftp_secret_key(id), password);  // raises: the old value stays in the file
        entry.erase("password_b64");
    }
    // Entries with equal case-folded ids, including those with no usable id, keep their relative
    // order.
    std::stable_sort(profiles.begin(), profiles.end(), [](const Json& a, const Json& b) {
        return id_of(a).toCaseFolded() < id_of(b).toCaseFolded();
    });
    save_json(file_, document);
}

SftpProfile SftpProfiles::save_profile(const QString& host, int port, const QString& username,
                                       const QString& password)
{
    SftpProfile profile{sftp_profile_id(host, port, username), host, port, username};
    Json document = read_document();
    Json& profiles = profiles_array(document);
    bool replaced = false;
    for (Json& entry : profiles) {
        // Every entry with this id is rewritten, so duplicate entries stay duplicated.
        if (id_of(entry) == profile.id) {
            // A typed password replaces whatever an older version kept.
            entry = entry_for(profile, entry);
            replaced = true;
        }
    }
    if (!replaced)
        profiles.push_back(entry_for(profile, Json()));
    // The file is saved before the secret; if put throws, the entry is saved without the new
    // password.
    write_document(std::move(document));
    secrets_->put(sftp_secret_key(profile.id), password);
    return profile;
}

QString SftpProfiles::profile_password(const SftpProfile& profile)
{
    if (auto stored = secrets_->get(sftp_secret_key(profile.id)))
        return *stored;
    // Only reached when the store has nothing under this id; the file's legacy field is the
    // fallback.
    Json document = read_document();
    for (const Json& entry : document["profiles"]) {
        if (id_of(entry) != profile.id)
            continue;
        const QString password = legacy_password(entry);
        if (password.isEmpty())
            continue;
        // Writing moves it into the store and out of the file.
        write_document(std::move(document));
        return password;
    }
    return QString();
}

SftpProfile SftpProfiles::edit_profile(const QString& old_id, const QString& host, int port,
                                       const QString& username, const QString& password)
{
    SftpProfile old_profile;
    old_profile.id = old_id;
    // An empty password keeps the old one, looked up under the old id before any entry changes.
    QString kept = password;
    if (kept.isEmpty())
        kept = profile_password(old_profile);
    if (kept.isEmpty())
        throw UserError(QStringLiteral("비밀번호를 입력하세요."));
    SftpProfile profile{sftp_profile_id(host, port, username), host, port, username};
    Json document = read_document();
    Json& profiles = profiles_array(document);
    Json previous;
    Json remaining = Json::array();
    for (Json& entry : profiles) {
        // When several entries share old_id, only the last lands in previous and the rest are
        // dropped.
        if (id_of(entry) == old_id)
            previous = std::move(entry);
        else
            remaining.push_back(std::move(entry));
    }
    // Appended at the end, but write_document sorts it back into id order.
    remaining.push_back(entry_for(profile, previous));
    profiles = std::move(remaining);
    write_document(std::move(document));
    // The new secret is stored before the old one is removed, so a failing put leaves the old
    // secret in place.
    secrets_->put(sftp_secret_key(profile.id), kept);
    if (profile.id != old_id)
        secrets_->remove(sftp_secret_key(old_id));
    return profile;
}

void SftpProfiles::remove_profile(const QString& id)
{
    Json document = read_document();
    Json remaining = Json::array();
    for (Json& entry : profiles_array(document))
        if (id_of(entry) != id)
            remaining.push_back(std::move(entry));
    document["profiles"] = std::move(remaining);
    write_document(std::move(document));
    // The secret goes only after the file no longer lists the profile.
    secrets_->remove(sftp_secret_key(id));
}

}  // namespace velmor
