#pragma once

#include "core/remote/sftp_server.h"
#include "support/run_tool.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velmor::test {

// A built-in server over a fresh share in a temporary folder, with its host
// key in a "data" folder beside the share and an "outside" folder the clients
// must never reach.
class SftpServerFixture final {
public:
    SftpServerFixture();
    ~SftpServerFixture();

    static QString user() { return QStringLiteral("velmor"); }
    static QString password() { return QStringLiteral("Share-pw 7!"); }

    QString share() const { return QDir(dir_.path()).filePath(QStringLiteral("share")); }
    QString outside() const { return QDir(dir_.path()).filePath(QStringLiteral("outside")); }
    QString base() const { return dir_.path(); }
    QString key_file() const { return QDir(dir_.path()).filePath(QStringLiteral("data/sftp_server_host_key.pem")); }

    SftpServerController& server() { return *server_; }
    // (Re)starts the server on the fixture's share; raises UserError.
    void start();
    void restart_controller();
    int port() const { return server_->port(); }

    // Runs OpenSSH's sftp with the commands as a batch; `local_dir` is its working folder.
    ToolResult sftp_batch(const QString& commands, const QString& local_dir = {}, const QStringList& extra = {}) const;
    // Runs OpenSSH's ssh with the password against the server.
    ToolResult ssh(const QStringList& arguments) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<SftpServerController> server_;
};

}  // namespace velmor::test
