#pragma once

#include "core/backends/backend.h"
#include "core/backends/sftp_known_hosts.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct ssh_session_struct;
struct sftp_session_struct;
struct sftp_attributes_struct;
struct sftp_file_struct;

namespace velmor {

// Asked about a server key that is not remembered yet: host, port, key type
// name and fingerprint; true accepts (and remembers) the key.
using HostKeyConfirm = std::function<bool(const QString& host, int port, const QString& key_type,
                                          const QString& fingerprint)>;

// How long connecting may take before the user is told so instead of waiting
// on a dead or silent server.
struct SftpTimeLimits {
    std::chrono::milliseconds tcp_connect{10000};
    std::chrono::milliseconds handshake{15000};
    // Quiet time after which the connection sends a keep-alive message, so
    // that routers and servers do not drop a connection left idle in a pane.
    std::chrono::milliseconds keep_alive{30000};
};

// A folder tree on an SFTP server: one SSH connection, authenticated by
// password, with one SFTP session on it. Panes, the transfer engine and
// workers on other threads may share one instance; every exchange with the
// server holds `_io_lock`, since libssh sessions must never be used from two
// places at once.
class SftpBackend final : public Backend {
public:
    // Connects, checks the host key against `known_hosts` (asking `confirm`
    // about an unknown one), logs in and opens the SFTP session; raises
    // BackendError with the connection closed when any step fails.
    SftpBackend(QString host, int port, QString username, const QString& password, SftpKnownHosts known_hosts,
                HostKeyConfirm confirm, SftpTimeLimits limits = {});
    ~SftpBackend() override;

    SftpBackend(const SftpBackend&) = delete;
    SftpBackend& operator=(const SftpBackend&) = delete;

    const QString& host() const { return host_; }
    int port() const { return port_; }
    const QString& username() const { return username_; }

    // True only while the connection is up and the server answers a status request.
    bool is_alive() const;
    // Closes the SFTP session and the connection; never fails, may be called again.
    void close();

    nlohmann::ordered_json descriptor() const override;
    QString display_name() const override;
    QString normalize(const QString& path) const override;
    QString join(const QString& parent, const QString& name) const override;
    QString basename(const QString& path) const override;
    QString dirname(const QString& path) const override;
    QList<Entry> list_entries(const QString& folder) const override;
    bool is_dir(const QString& path) const override;
    bool exists(const QString& path) const override;
    qint64 size(const QString& path) const override;
    void ensure_dir(const QString& path) override;
    std::unique_ptr<ReadStream> open_read(const QString& path) override;
    std::unique_ptr<WriteStream> open_write(const QString& path) override;
    void remove_file(const QString& path) override;
    void remove_dir(const QString& path) override;
    void rename(const QString& source, const QString& destination) override;
    QString create_temporary_file(const QString& folder) override;
    // Time (whole seconds, as SFTP carries it) and permission bits.
    FileAttributes file_attributes(const QString& path) const override;
    // Through the server's setstat; a server that refuses leaves the copy as it is.
    void set_file_attributes(const QString& path, const FileAttributes& attributes) override;
    bool can_rename_to(const Backend& other) const override;

    // Make-directory requests sent so far (ensure_dir must not repeat work the server has done).
    int mkdir_requests() const { return mkdir_requests_; }

    // Raises the error for the last failed request on `path`: the server's
    // status mapped to a kind, or a lost connection.
    [[noreturn]] void raise_request_error(const QString& action, const QString& path) const;
    // Marks traffic, so the keep-alive stays quiet while the connection is busy.
    void touch() const;

    std::recursive_mutex& io_lock() const { return _io_lock; }
    sftp_session_struct* sftp_session() const { return sftp; }

private:
    void connect_and_login(const QString& password, const SftpKnownHosts& known_hosts, const HostKeyConfirm& confirm,
                           const SftpTimeLimits& limits);
    qintptr open_tcp(const SftpTimeLimits& limits);
    void check_host_key(const SftpKnownHosts& known_hosts, const HostKeyConfirm& confirm);
    // Whether the last failure was the connection itself rather than one refused request.
    bool connection_failed() const;
    // The path's attributes (links followed), or null when nothing is there; raises when the connection failed.
    std::unique_ptr<sftp_attributes_struct, void (*)(sftp_attributes_struct*)> stat_of(const QString& path) const;
    void keep_alive_loop();
    // Closes the handle create_temporary_file kept open, if any.
    void release_parked();

    QString host_;
    int port_;
    QString username_;
    ssh_session_struct* _transport = nullptr;
    sftp_session_struct* sftp = nullptr;
    qintptr socket_ = -1;  // the TCP connection, handed to libssh but closed by us
    mutable std::recursive_mutex _io_lock;
    int mkdir_requests_ = 0;
    // The fresh temporary file's handle, kept from its exclusive creation for
    // the open_write that nearly always follows: two requests fewer per copied file.
    sftp_file_struct* parked_ = nullptr;
    QString parked_path_;

    mutable std::mutex idle_mutex_;
    mutable std::chrono::steady_clock::time_point last_traffic_;
    std::condition_variable idle_wake_;
    std::chrono::milliseconds keep_alive_idle_;
    bool stopping_ = false;
    std::thread keep_alive_;
};

}  // namespace velmor
