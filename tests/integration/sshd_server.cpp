/*
 * Runs a throwaway OpenSSH daemon for the integration tests, and lets them read its log, cut its
 * client connections and stop it. start() checks what it needs, makes the test user and sets its
 * password with system tools, and generates a host key and a config in the temporary folder. It
 * then launches sshd in the foreground with its output in a log file and waits until both ports
 * accept TCP connections. drop_connections() and stop() act only on a process that start()
 * launched, and the destructor's stop() ends it in any case.
 */
#include "sshd_server.h"

#include "support/run_tool.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>


#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace velmor::test {

QString tool_output(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    // A nonzero exit code gives the null QString. A successful run that printed nothing is turned
    // into an empty, non-null string at the return, so callers can use isNull() to mean failure
    // only.
    ToolOptions options;
    options.input = input;
    options.timeout_ms = 30000;
    const ToolResult result = run_tool(program, arguments, options);
    if (result.code != 0)
        return {};
    return result.out.isNull() ? QStringLiteral("") : result.out;
}

int free_port()
{
    // Port 0 lets the system pick an unused loopback port, which is read back and released when
    // probe goes out of scope. The port is only free at that moment, and another process may take
    // it before sshd binds it. Returns 0 when listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString SshdServer::start(const QString& extra_config)
{
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    if (!QFileInfo(sshd).isExecutable())
        return QStringLiteral("no %1 (package openssh-server)").arg(sshd);
    // useradd and chpasswd need root, so this is checked before anything on the system is changed.
    if (::geteuid() != 0)
        return QStringLiteral("sshd with password login and a test user needs root");
    if (!dir_.isValid())
        return QStringLiteral("no temporary folder");

    // id succeeds when the user already exists, so useradd runs only when the user is missing. The
    // error is returned only when both commands fail.
    if (tool_output(QStringLiteral("id"), {user()}).isNull()
        && tool_output(QStringLiteral("useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"),
                                                user()})
               .isNull())
        return QStringLiteral("could not create the user %1").arg(user());
    // chpasswd reads "user:password" lines on standard input. It runs on every start, so a user
    // made by an earlier run still gets the known password.
    if (tool_output(QStringLiteral("chpasswd"), {}, (user() + QLatin1Char(':') + password() + QLatin1Char('\n')).toUtf8())
            .isNull())
        return QStringLiteral("could not set the password of %1").arg(user());
    // Takes the sixth colon-separated field of the passwd entry, the home folder. trimmed() drops
    // cut's newline, and a failed command gives a null string, which the isEmpty() check below
    // also catches.
    home_ = tool_output(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("getent passwd %1 | cut -d: -f6").arg(user())})
                .trimmed();
    if (home_.isEmpty() || !QFileInfo(home_).isDir())
        return QStringLiteral("the user %1 has no home folder").arg(user());
    QDir().mkpath(QStringLiteral("/run/sshd"));  // privilege separation needs it

    const QString key = dir_.filePath(QStringLiteral("host_ed25519"));
    // -N with an empty string makes a key without a passphrase. The key lands in dir_, so
    // host_key_pub() finds the .pub file that ssh-keygen writes beside it.
    if (tool_output(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                QStringLiteral("-N"), QString(), QStringLiteral("-f"), key})
            .isNull())
        return QStringLiteral("ssh-keygen failed");
    // The two probes run one after the other, and the first probe's socket is already closed, so
    // the system may hand out the same number twice. The check below treats that as a failure
    // rather than trying again.
    ports_[0] = free_port();
    ports_[1] = free_port();
    if (ports_[0] == 0 || ports_[1] == 0 || ports_[0] == ports_[1])
        return QStringLiteral("no free ports");
    const QString config = dir_.filePath(QStringLiteral("sshd_config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(config);
    // First, since the first setting of a keyword is the one sshd keeps.
    file.write(extra_config.toUtf8() + '\n');
    // Both Port lines make one daemon listen on two ports. internal-sftp serves SFTP inside sshd
    // itself, StrictModes no skips the ownership checks on the user's files, and MaxStartups 100
    // allows many connections to be opening at once.
    file.write(QStringLiteral("Port %1\nPort %2\nListenAddress 127.0.0.1\nHostKey %3\nPidFile none\nUsePAM no\n"
                              "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                              "PermitRootLogin no\nAllowUsers %4\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n"
                              "StrictModes no\nUseDNS no\nMaxStartups 100\n")
                   .arg(ports_[0])
                   .arg(ports_[1])
                   .arg(key, user())
                   .toUtf8());

    file.close();

    process_ = std::make_unique<QProcess>();
    // Into a file, not a pipe: a pipe nobody reads while the test waits on
    // the server would fill up and stall the server's logging, and with it the server.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(dir_.filePath(QStringLiteral("sshd.log")));
    // A test that crashes must not leave its server listening.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -D keeps sshd in the foreground so QProcess owns it, -e sends its log to standard error,
    // which the merged channels put into sshd.log, and -f names this config.
    process_->start(sshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
    if (!process_->waitForStarted(10000))
        return QStringLiteral("sshd did not start");
    // One 15-second deadline covers both ports together, not each port. The state is checked on
    // each try, so a daemon that exits early is reported with its log instead of waiting out the
    // deadline.
    const QDeadlineTimer deadline(15000);
    for (int i = 0; i < 2; ++i) {
        for (;;) {
            if (process_->state() != QProcess::Running)
                return QStringLiteral("sshd ended: %1").arg(log());
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(ports_[i]));
            if (probe.waitForConnected(200))
                break;
            if (deadline.hasExpired())
                return QStringLiteral("sshd does not accept connections: %1").arg(log());
            QThread::msleep(50);
        }
    }
    return {};
}

QString SshdServer::log()
{
    // The whole file is read again on each call. If it cannot be opened, the text from the last
    // successful read is returned, which is empty before any read.
    QFile file(dir_.filePath(QStringLiteral("sshd.log")));
    if (file.open(QIODevice::ReadOnly))
        log_ = QString::fromLocal8Bit(file.readAll());
    return log_;
}

int SshdServer::drop_connections()
{
    if (process_ == nullptr || process_->state() != QProcess::Running)
        return 0;
    const qint64 pid = process_->processId();
    // This Linux /proc file lists the direct children of the daemon's main thread, which are the
    // processes serving single connections. Only they are signalled, so the listening daemon keeps
    // running.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    int ended = 0;
    // Splitting on spaces also yields an empty or newline-only last piece. toLongLong fails on it,
    // and the ok check skips it.
    for (const QByteArray& child : children.readAll().split(' ')) {
        bool ok = false;
        const pid_t id = static_cast<pid_t>(child.trimmed().toLongLong(&ok));
        if (ok && id > 0 && ::kill(id, SIGTERM) == 0)
            ++ended;
    }
    // Counts only the children that kill() accepted. It is 0 when no daemon runs or the list
    // cannot be read.
    return ended;
}

void SshdServer::stop()
{
    if (process_ == nullptr)
        return;
    // The connection processes are ended before the daemon, because terminating the daemon signals
    // only the listening process.
    drop_connections();
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // After the reset, process_ is null, so a second stop(), such as the destructor's, returns at
    // once.
    process_.reset();
}

}  // namespace velmor::test
