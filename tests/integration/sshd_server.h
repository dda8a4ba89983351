#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velmor::test {

// A real OpenSSH server on 127.0.0.1 for the SFTP tests: its own config and
// host key in a temporary folder, listening on two free ports (one server seen
// as two), with password login for the system user "velmortest". The user is
// created once (useradd) and given a known password (chpasswd), which needs
// root; anything missing makes start() return the reason to skip.
class SshdServer final {
public:
    ~SshdServer() { stop(); }

    // Empty on success, else why the server could not run. `extra_config` is
    // added to the server's configuration (such as a narrowed algorithm list).
    QString start(const QString& extra_config = {});
    void stop();

    int port(int index = 0) const { return ports_[index]; }
    static QString user() { return QStringLiteral("velmortest"); }
    static QString password() { return QStringLiteral("vdz-Test-pw-7319"); }
    QString home() const { return home_; }
    // The host key's public half, as ssh-keygen wrote it.
    QString host_key_pub() const { return dir_.filePath(QStringLiteral("host_ed25519.pub")); }
    QString dir() const { return dir_.path(); }

    // Everything sshd has logged so far.
    QString log();
    // Ends every connection the server is serving, as a network failure would,
    // while the server itself keeps listening.
    int drop_connections();

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int ports_[2] = {0, 0};
    QString home_;
    QString log_;
};

// Runs a program, returning its standard output, or a null string when it
// could not run or failed.
QString tool_output(const QString& program, const QStringList& arguments, const QByteArray& input = {});

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int free_port();

}  // namespace velmor::test
