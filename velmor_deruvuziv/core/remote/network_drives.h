#pragma once

#include "core/app/json_io.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmor {

class SecretStore;

// One row of the share browser: a PC of the network or a share of one PC.
struct NetworkBrowserRow {
    QString name;
    QString kind;
    QString target;  // the UNC path the row opens
    bool operator==(const NetworkBrowserRow& other) const
    {
        return name == other.name && kind == other.kind && target == other.target;
    }
};

// The PCs named in the output of "net view": sorted case-insensitively, each once.
QList<NetworkBrowserRow> parse_net_view_servers(const QString& output);
// The shares in the output of "net view \\PC", in output order, without the
// header, the rule, administrative or hidden ("$") shares and trailing notes.
QList<NetworkBrowserRow> parse_net_view_shares(const QString& output, const QString& server);

// One mapping as the drive dialog gives it.
struct NetUseRequest {
    QString drive;     // "Z:"
    QString unc;       // "\\server\share", trimmed
    QString user;      // trimmed; empty: the signed-in user
    QString password;  // as typed; never put on a command line
    bool persistent = true;
};

// The letters Z: down to D: that no drive uses, in that order. `used` holds
// drive letters or roots in any case ("C:", "c:\", "D").
QStringList free_drive_letters(const QStringList& used);

// A chosen letter and a share path that begins with two backslashes.
bool is_valid_share_request(const QString& drive, const QString& unc);

// The arguments of "net" that map the share (program name not included). The
// password is left out: a command line can be read by every user of the
// machine, so it goes to the system by another way (see PlatformServices).
QStringList net_use_arguments(const NetUseRequest& request);
QStringList net_delete_arguments(const QString& drive);

// A remembered connection as `network_drive_profiles` keeps it (no password).
struct NetworkDriveProfile {
    QString label;
    QString drive;
    QString unc;
    QString username;
    bool persistent = true;
};

// The SecretStore key of a share's password.
QString network_secret_key(const QString& unc);
// The legacy "password_b64" form: base64 of UTF-8; anything undecodable is empty.
QString decode_saved_secret(const QString& value);

// The profiles of the settings (copies). A record that still carries
// "password_b64" has the password moved into `secrets` (unless it holds one
// already) and the field dropped from the settings, so the next save no longer
// writes it. When the store cannot be reached the field stays and nothing is lost.
QList<NetworkDriveProfile> load_network_drive_profiles(Json& settings, SecretStore& secrets);

// Adds or replaces the profile of `request.unc` (one per share path, compared
// case-insensitively; the list sorted by it) and puts or removes its password.
// The caller saves the settings.
void save_network_drive_profile(Json& settings, SecretStore& secrets, const NetUseRequest& request);

// The text the saved-connections box shows for a profile.
QString profile_display_label(const NetworkDriveProfile& profile);

}  // namespace velmor
