/*
 * Wraps an SftpServerController in a test fixture that owns a temporary folder with share and
 * outside subfolders. start runs the server on share with the fixture's user and password, and the
 * helpers drive the system sftp and ssh clients against it through sshpass. start passes port 0,
 * and restart_controller reads the port back and starts a fresh controller on it. Both client
 * helpers turn off host key checking and keep no known-hosts file.
 */
#include "sftp_server_fixture.h"

#include <QFile>

namespace velmor::test {

SftpServerFixture::SftpServerFixture()
{
    QDir(dir_.path()).mkpath(QStringLiteral("share"));
    QDir(dir_.path()).mkpath(QStringLiteral("outside"));
    server_ = std::make_unique<SftpServerController>(key_file());
}

SftpServerFixture::~SftpServerFixture()
{
    // Stops the server before the temporary folder is removed with the fixture.
    server_->stop();
}

void SftpServerFixture::start()
{
    server_->start(share(), 0, user(), password());
}

void SftpServerFixture::restart_controller()
{
    const int port = server_->port();  // the same port, as clients remember host keys per host and port
    server_->stop();
    // The new controller is built from the same key_file() as the first one.
    server_ = std::make_unique<SftpServerController>(key_file());
    server_->start(share(), port, user(), password());
}

ToolResult SftpServerFixture::sftp_batch(const QString& commands, const QString& local_dir,
                                         const QStringList& extra) const
{
    // The same batch.txt is rewritten on every call, so only the latest commands are kept.
    const QString batch = QDir(dir_.path()).filePath(QStringLiteral("batch.txt"));
    QFile file(batch);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(commands.toUtf8());
    file.close();
    ToolOptions options;
    // Local paths in the batch commands resolve against local_dir, or against the fixture folder
    // when it is empty.
    options.working_dir = local_dir.isEmpty() ? dir_.path() : local_dir;
    options.timeout_ms = 120000;
    // -b alone would force BatchMode, and sshpass could not give the password.
    QStringList args{QStringLiteral("-p"), password(), QStringLiteral("sftp"), QStringLiteral("-o"),
                     QStringLiteral("BatchMode=no"), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
                     QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                     QStringLiteral("LogLevel=ERROR")};
    // Extra options come before the port and batch arguments. sftp takes its port with -P, while
    // ssh below uses -p.
    args << extra << QStringLiteral("-P") << QString::number(port()) << QStringLiteral("-b") << batch
         << user() + QStringLiteral("@127.0.0.1");
    return run_tool(QStringLiteral("sshpass"), args, options);
}

ToolResult SftpServerFixture::ssh(const QStringList& arguments) const
{
    // The first -p is sshpass's password option; the later -p is ssh's port.
    QStringList args{QStringLiteral("-p"), password(), QStringLiteral("ssh"), QStringLiteral("-o"),
                     QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                     QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-p"), QString::number(port())};
    args << arguments;
    ToolOptions options;
    // A 30 second limit, shorter than the 120 seconds allowed for an sftp batch.
    options.timeout_ms = 30000;
    return run_tool(QStringLiteral("sshpass"), args, options);
}

}  // namespace velmor::test
