/*
 * Stores and looks up accepted SSH server keys in a JSON file, one member under "hosts" per
 * server_name. lookup reads the file on every call and treats any missing or wrongly typed level
 * as no key known. remember reads the same file, replaces a non-object root or "hosts" with an
 * empty object, and writes the whole document back.
 */
#include "core/backends/sftp_known_hosts.h"

#include "core/app/json_io.h"

#include <QCryptographicHash>

namespace velmor {

QString SftpKnownHosts::server_name(const QString& host, int port)
{
    // Lower-casing makes "Example.org" and "example.org" the same member, and the port keeps one
    // host's servers apart, as in "example.org:2222" versus "example.org:22".
    return host.toLower() + QLatin1Char(':') + QString::number(port);
}

QString SftpKnownHosts::fingerprint_of(const QByteArray& blob)
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    // OmitTrailingEquals drops the single '=' that base64 of a 32-byte digest ends with, leaving
    // 43 characters after the prefix.
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

std::optional<KnownHostKey> SftpKnownHosts::lookup(const QString& host, int port) const
{
    const Json data = load_json(file_, Json::object());
    if (!data.is_object())
        return std::nullopt;
    const auto hosts = data.find("hosts");
    if (hosts == data.end() || !hosts->is_object())
        return std::nullopt;
    const auto member = hosts->find(server_name(host, port).toStdString());
    if (member == hosts->end() || !member->is_object())
        return std::nullopt;
    const auto type = member->find("key_type");
    const auto key = member->find("key");
    if (type == member->end() || key == member->end() || !type->is_string() || !key->is_string())
        return std::nullopt;
    // Only key_type and key must be strings for a record to count; the fingerprint is taken
    // through json_string.
    return KnownHostKey{QString::fromStdString(type->get<std::string>()),
                        QString::fromStdString(key->get<std::string>()), json_string(*member, "fingerprint")};
}

void SftpKnownHosts::remember(const QString& host, int port, const KnownHostKey& key) const
{
    Json data = load_json(file_, Json::object());
    if (!data.is_object())
        data = Json::object();
    if (!data.contains("hosts") || !data["hosts"].is_object())
        data["hosts"] = Json::object();
    // Assigning the member replaces any earlier key stored for the same server_name and keeps
    // every other host and top-level member of the file.
    data["hosts"][server_name(host, port).toStdString()] = Json{{"key_type", key.key_type.toStdString()},
                                                                {"key", key.key.toStdString()},
                                                                {"fingerprint", key.fingerprint.toStdString()}};
    save_json(file_, data);
}

}  // namespace velmor
