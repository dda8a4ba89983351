#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ssh_bind_struct;

namespace velmor {

// The one user the built-in server lets in. Only digests of the texts are kept,
// and they are compared in constant time, so the answer's timing tells an
// attacker nothing about how much of a guess was right.
class SftpAuthPolicy final {
public:
    SftpAuthPolicy(const QString& username, const QString& password);
    bool check(const QString& username, const QString& password) const;

private:
    QByteArray user_digest_;
    QByteArray password_digest_;
};

// The server's RSA host key (2048 bits, PKCS#1 PEM, no passphrase): read from
// `file` when it is there, else made once and written with owner-only
// permissions, so clients see the same key at every start. Raises UserError.
// Returns the file's PEM text.
QByteArray load_or_create_host_key(const QString& file);

// The built-in SFTP server: shares one folder with one password user, serving
// only the SFTP subsystem of session channels. Owned by the main window (or by
// `vdz serve`); start and stop are called from one thread, the accept thread
// and one thread per client do the rest and report only through
// `statusChanged`.
class SftpServerController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SftpServerController)

public:
    // `host_key_file`: where the server's host key is kept.
    explicit SftpServerController(QString host_key_file, QObject* parent = nullptr);
    ~SftpServerController() override;

    // Validates, prepares the host key, listens on all IPv4 interfaces and starts
    // accepting; raises UserError on any failure, with nothing left running.
    // Port 0 takes any free port (see `port`).
    void start(const QString& root, int port, const QString& username, const QString& password);
    // Stops accepting, cuts every client off and waits for the server's threads to end.
    void stop();
    bool running() const;

    // The port listened on in the current or last run.
    int port() const { return port_; }
    // Client threads not yet ended (none once stop has returned).
    int live_connections() const;
    // How many failed logins a connection may make before it is cut.
    static constexpr int MAX_FAILED_LOGINS = 3;

Q_SIGNALS:
    void statusChanged(const QString& text);

private:
    struct Connection;
    void accept_loop(QString root);
    void serve(Connection* connection, void* session, const QString& root);
    bool authenticate(Connection* connection, void* session);
    void* open_sftp_channel(void* session);
    void reap_connections(bool all);
    void close_connection_socket(Connection* connection);
    // Waits `ms` or until stop; false when stopping.
    bool pause_unless_stopping(int ms);

    QString host_key_file_;
    intptr_t sock = -1;  // the listening socket while running
    std::thread thread;  // the accept thread of the current or last run
    std::atomic<bool> stop_event{false};
    std::atomic<bool> accept_ended_{true};
    int port_ = 0;
    ssh_bind_struct* bind_ = nullptr;
    std::unique_ptr<SftpAuthPolicy> policy_;

    // Every client accepted since the start, so that stop can cut them off.
    mutable std::mutex transports_mutex_;
    std::vector<std::unique_ptr<Connection>> transports;
    std::condition_variable stop_wake_;
};

}  // namespace velmor
