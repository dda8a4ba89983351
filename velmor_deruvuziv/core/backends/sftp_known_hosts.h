#pragma once

#include <QString>

#include <optional>

namespace velmor {

// One server key as it was accepted.
struct KnownHostKey {
    QString key_type;     // "ssh-ed25519", "ssh-rsa", …
    QString key;          // base64 of the public key blob in SSH wire encoding
    QString fingerprint;  // "SHA256:" + unpadded base64 of the blob's SHA-256, as OpenSSH prints it
};

// The server keys the user has accepted, one per host and port, kept in
// sftp_known_hosts.json in the data folder. Read afresh on every lookup, so two
// connections made one after the other see each other's acceptance.
class SftpKnownHosts final {
public:
    explicit SftpKnownHosts(QString file) : file_(std::move(file)) {}

    const QString& file() const { return file_; }

    std::optional<KnownHostKey> lookup(const QString& host, int port) const;
    // Stores the key for host:port and writes the file at once; raises UserError
    // when the file cannot be written.
    void remember(const QString& host, int port, const KnownHostKey& key) const;

    // The member name of a server: the host in lower case, a colon, the port.
    static QString server_name(const QString& host, int port);
    // "SHA256:<unpadded base64 of the digest>" of a public key blob.
    static QString fingerprint_of(const QByteArray& blob);

private:
    QString file_;
};

}  // namespace velmor
