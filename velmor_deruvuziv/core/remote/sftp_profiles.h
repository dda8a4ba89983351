#pragma once

#include "core/app/json_io.h"

#include <QList>
#include <QString>

namespace velmor {

class SecretStore;

// One saved server. Its password is not here: it lives in the SecretStore
// under sftp_secret_key(id).
struct SftpProfile {
    QString id;
    QString host;
    int port = 22;
    QString username;
};

// "user@host:port", the name of a server in the profiles file, the menus,
// the connection cache and the panes' remembered views.
QString sftp_profile_id(const QString& host, int port, const QString& username);
QString sftp_secret_key(const QString& profile_id);
// The port as typed: empty means 22; anything but a port number raises UserError.
int parse_sftp_port(const QString& text);

// The saved SFTP servers in sftp_profiles.json. Every call reads the file
// afresh, so two panes (or two windows) never work from a stale copy. Keys this
// program does not know are written back as they were read. Passwords go to the
// SecretStore only; a password_b64 left by an older version is moved there the
// first time the file is read for it or written, and never written again.
class SftpProfiles final {
public:
    SftpProfiles(QString file, SecretStore* secrets);

    // The usable entries in file order; a missing or damaged file has none.
    QList<SftpProfile> load() const;
    // Adds the server or replaces the entry with its id, and stores its password.
    SftpProfile save_profile(const QString& host, int port, const QString& username, const QString& password);
    // The stored password, or the one an older file kept (moved to the store on the way).
    QString profile_password(const SftpProfile& profile);
    // Replaces the entry `old_id` by the given server. An empty password keeps
    // the old one; with none at all this raises UserError and changes nothing.
    SftpProfile edit_profile(const QString& old_id, const QString& host, int port, const QString& username,
                             const QString& password);
    void remove_profile(const QString& id);

    const QString& file() const { return file_; }

private:
    Json read_document() const;
    void write_document(Json document);

    QString file_;
    SecretStore* secrets_;
};

}  // namespace velmor
