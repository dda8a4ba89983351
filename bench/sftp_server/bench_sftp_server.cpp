// OpenSSH's sftp downloading one 1 GiB file and 2,000 small files (4 KiB) from
// `vdz serve` and from OpenSSH's own sshd, same inputs, same run, best of
// three each. Prints seconds, MB/s and our throughput as a share of sshd's
// (goal: at least 0.8). Needs root (the sshd test user); inputs are made once
// under the folder given as the first argument (default /tmp/velmor_bench_sftp_server).

#include "integration/sshd_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <signal.h>

using velmor::test::SshdServer;

namespace {

// Skipped once the .complete marker exists; the marker is written last. It makes big.bin (1024
// blocks of 1 MiB) and small/f0.txt to f1999.txt, each 4096 bytes of 's'.
void make_inputs(const QDir& base)
{
    if (QFile::exists(base.filePath(QStringLiteral(".complete"))))
        return;
    base.mkpath(QStringLiteral("small"));
    std::fprintf(stderr, "making the inputs in %s ...\n", qPrintable(base.path()));
    QFile big(base.filePath(QStringLiteral("big.bin")));
    big.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 state = 12345;
    for (int i = 0; i < 1024; ++i) {
        for (char& c : block) {
            // A linear congruential sequence seeded with 12345, with unsigned arithmetic wrapping
            // modulo 2^32. Each byte is the top 8 bits of the state, so big.bin is the same on
            // every run and its bytes vary rather than repeating.
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        big.write(block);
    }
    big.close();
    const QByteArray small(4096, 's');
    for (int i = 0; i < 2000; ++i) {
        QFile file(base.filePath(QStringLiteral("small/f%1.txt").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(small);
    }
    // Makes every file readable by all users, and adds execute only to folders and
    // already-executable files. Reads then also work when the file owner is not the one serving
    // them.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), base.path()});
    QFile(base.filePath(QStringLiteral(".complete"))).open(QIODevice::WriteOnly);
}

// Empties `into`, writes the single sftp command to batch.txt in its parent folder, and runs sftp
// with `into` as the working folder, so `get` lands there. The time includes connecting and
// logging in. A nonzero exit is printed, but its time is still returned.
double download_seconds(int port, const QString& user, const QString& password, const QString& command,
                        const QString& into)
{
    QDir(into).removeRecursively();
    QDir().mkpath(into);
    QFile batch(QDir(into).filePath(QStringLiteral("../batch.txt")));
    batch.open(QIODevice::WriteOnly | QIODevice::Truncate);
    batch.write(command.toUtf8() + '\n');
    batch.close();
    QProcess sftp;
    sftp.setWorkingDirectory(into);
    sftp.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    sftp.start(QStringLiteral("sshpass"),
               {QStringLiteral("-p"), password, QStringLiteral("sftp"), QStringLiteral("-o"), QStringLiteral("BatchMode=no"),
                QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-P"), QString::number(port),
                QStringLiteral("-b"), batch.fileName(), user + QStringLiteral("@127.0.0.1")});
    sftp.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (sftp.exitCode() != 0)
        std::fprintf(stderr, "sftp failed: %s\n", sftp.readAllStandardError().constData());
    return seconds;
}

// Returns the shortest of three downloads, then deletes the downloaded copy.
double best_of_three(int port, const QString& user, const QString& password, const QString& command, const QString& into)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, download_seconds(port, user, password, command, into));
    QDir(into).removeRecursively();
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QDir base(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_sftp_server"));
    make_inputs(base);

    SshdServer sshd;
    const QString why = sshd.start();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "no sshd to compare with: %s\n", qPrintable(why));
        return 1;
    }
    // Binds to port 0 so the system picks a free localhost port, reads that port, and closes the
    // socket so vdz serve can listen on it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    QProcess vdz;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same password and the user "velmor" are passed to sftp when connecting to vdz serve.
    env.insert(QStringLiteral("VDZ_SFTP_PASSWORD"), QStringLiteral("bench-pw"));
    vdz.setProcessEnvironment(env);
    vdz.setProcessChannelMode(QProcess::ForwardedChannels);
    vdz.start(QStringLiteral(VDZ_PATH),
              {QStringLiteral("serve"), base.path(), QStringLiteral("--port"), QString::number(port), QStringLiteral("--host-key"),
               QDir::temp().filePath(QStringLiteral("velmor_bench_sftp_server_key.pem"))});
    // A fixed wait with no readiness check; the first download assumes the server is listening by
    // then.
    QThread::sleep(2);  // a fresh host key takes a moment

    const QString out = QDir::temp().filePath(QStringLiteral("velmor_bench_sftp_server_out"));
    // vdz serve is given base as its root, so its paths are relative to it. sshd is given absolute
    // paths under base.
    const struct {
        const char* name;
        QString ours;
        QString theirs;
        // Size in units of 1024 KiB: 1024.0 for big.bin, and 2000 * 4 / 1024 = 7.8125 for the
        // small files.
        double megabytes;
    } cases[] = {{"1 GiB file", QStringLiteral("get big.bin"), QStringLiteral("get %1/big.bin").arg(base.path()), 1024.0},
                 {"2,000 files of 4 KiB", QStringLiteral("get -r small"), QStringLiteral("get -r %1/small").arg(base.path()),
                  2000 * 4.0 / 1024}};
    for (const auto& c : cases) {
        const double ours = best_of_three(port, QStringLiteral("velmor"), QStringLiteral("bench-pw"), c.ours, out);
        const double theirs = best_of_three(sshd.port(), SshdServer::user(), SshdServer::password(), c.theirs, out);
        // Both sides move the same megabytes, so sshd's time over ours equals our MB/s as a share
        // of sshd's.
        std::printf("%-22s  vdz serve %7.2f s (%7.1f MB/s)   sshd %7.2f s (%7.1f MB/s)   ratio %.2f\n", c.name, ours,
                    c.megabytes / ours, theirs, c.megabytes / theirs, theirs / ours);
    }
    ::kill(static_cast<pid_t>(vdz.processId()), SIGINT);
    // After the SIGINT above, waits up to 10 seconds for vdz serve to exit.
    vdz.waitForFinished(10000);
    return 0;
}
