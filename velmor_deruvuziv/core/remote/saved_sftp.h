#pragma once

#include "core/remote/sftp_profiles.h"

#include "core/app/json_io.h"
#include "core/backends/sftp_backend.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmor {

class Backend;
class SecretStore;

// The profile id of the server a saved backend descriptor names (port 22 when absent).
QString sftp_profile_id_of(const Json& descriptor);
// Whether `backend` is a connection to the server `descriptor` names.
bool is_sftp_for(const Backend& backend, const Json& descriptor);

// The saved server with this id in sftp_profiles.json; nothing when there is
// none. Entries without a host or user name do not count.
std::optional<Json> find_sftp_profile(const QString& profiles_file, const QString& id);

// The password of a saved server: its secret-store entry, else the base64 one
// files of earlier versions carried, else `fallback` (may be empty).
QString saved_sftp_password(const Json& profile, SecretStore* secrets, const QString& fallback);
// For programs without the window (vdz): the password the window saved for the
// server `id` in `profiles_file` — from the OS credential store when one runs,
// else an older file's password_b64. Empty when there is none or no such profile.
QString saved_sftp_password_outside_window(const QString& profiles_file, const QString& id);

// Connects to a saved server, checking its host key against `known_hosts`.
// UserError when the profile lacks a host, user or password, or the
// connection fails.
std::shared_ptr<SftpBackend> connect_sftp_profile(const Json& profile, const QString& password,
                                                  const SftpKnownHosts& known_hosts, HostKeyConfirm confirm);

} // namespace velmor
