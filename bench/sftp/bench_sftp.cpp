// `vdz cp` over SFTP against OpenSSH's `sftp` client (get / put, -r for the
// tree), both talking to one test sshd on 127.0.0.1 started like the SFTP
// tests' server: a 1 GiB file and 2,000 files of 16 KiB in 20 folders, each
// way. Prints seconds and OpenSSH's time divided by ours (above 1: faster).
// Inputs are made under the folder given as the first argument (default
// /tmp/velmor_bench_sftp); the second argument is the number of runs per case
// (default 2, the best one counts). Needs root, like the tests' server.

#include "integration/sshd_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

using velmor::test::SshdServer;

namespace {

QString g_known_hosts;

// Runs one command with the test server's password in VDZ_SFTP_PASSWORD, stdout discarded and
// stdin at the null device, so a prompt reads end of file instead of waiting. The time covers
// process start, connection and transfer. Any crash or nonzero exit prints the label `what` with
// the tool's stderr and ends the whole benchmark with status 1, so a failed transfer is never
// reported as a fast one.
double run_seconds(const QString& program, const QStringList& args, const QString& what)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VDZ_SFTP_PASSWORD"), SshdServer::password());
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(what), process.readAllStandardError().constData());
        std::exit(1);
    }
    return seconds;
}

// The .complete marker is written only after every file exists, so an interrupted run rebuilds the
// inputs next time. It makes big.bin (1024 blocks of 1 MiB, 1 GiB) and tree/d00 to d19, each
// holding f000 to f099 of 16 KiB: 2,000 files.
void make_inputs(const QDir& base)
{
    if (QFile::exists(base.filePath(QStringLiteral(".complete"))))
        return;
    base.mkpath(QStringLiteral("."));
    std::fprintf(stderr, "making the inputs in %s ...\n", qPrintable(base.path()));
    QFile big(base.filePath(QStringLiteral("big.bin")));
    if (!big.open(QIODevice::WriteOnly))
        std::exit(1);
    // Not all one byte, so nothing on the way can shortcut it.
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Each byte is derived from its own index, so the block is not one repeated value; only the
    // low byte of the result is kept.
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131) ^ (i >> 8));
    for (int i = 0; i < 1024; ++i) {
        // The first byte carries the block number modulo 256, so consecutive blocks are not
        // identical.
        block[0] = static_cast<char>(i);
        big.write(block);
    }
    big.close();
    // The small files are the first 16 KiB of the last block written, whose first byte is 1023
    // cast to char.
    const QByteArray small = block.left(16384);
    for (int d = 0; d < 20; ++d) {
        const QString folder = base.filePath(QStringLiteral("tree/d%1").arg(d, 2, 10, QLatin1Char('0')));
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) {
            QFile file(QDir(folder).filePath(QStringLiteral("f%1.dat").arg(f, 3, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly))
                std::exit(1);
            file.write(small);
        }
    }
    QFile(base.filePath(QStringLiteral(".complete"))).open(QIODevice::WriteOnly);
}

// The best of `runs` runs; `fresh` clears the destination before each.
double best(int runs, const std::function<void()>& fresh, const std::function<double()>& run)
{
    // The destination is cleared by `fresh` outside the timed call, so the clean-up is not
    // counted. The 1e9 start is replaced by the first run.
    double seconds = 1e9;
    for (int i = 0; i < runs; ++i) {
        fresh();
        seconds = std::min(seconds, run());
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QDir base(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_sftp"));
    // A non-numeric or zero count from atoi is raised to one run; with no argument the default is
    // two.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    make_inputs(base);

    SshdServer server;
    // An empty string means the server started; anything else is the reason it did not, and the
    // benchmark stops.
    const QString why = server.start();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "no test sshd: %s\n", qPrintable(why));
        return 1;
    }
    const QString vdz = QStringLiteral(VDZ_PATH);
    const QString user = SshdServer::user();
    const int port = server.port();
    // The server's side of the files is its user's home folder on this disk.
    const QDir remote(server.home() + QStringLiteral("/velmor_bench"));
    QDir(remote).removeRecursively();
    // The folder is created by this process and then handed to the owner and group of the server's
    // home, so the server's user can write into it.
    QDir().mkpath(remote.path());
    ::chown(remote.path().toLocal8Bit().constData(), static_cast<uid_t>(QFileInfo(server.home()).ownerId()),
            static_cast<gid_t>(QFileInfo(server.home()).groupId()));
    // Remote paths are appended to this URL as-is. remote_out and remote_big are absolute paths on
    // this disk, which is also where the server reads and writes.
    const QString url = QStringLiteral("sftp://%1@127.0.0.1:%2").arg(user).arg(port);
    const QString known_hosts = base.filePath(QStringLiteral("known_hosts.json"));
    // The known-hosts file is removed on each start, so vdz accepts the freshly started server's
    // key through --accept-new-host-key instead of rejecting a changed one.
    QFile::remove(known_hosts);
    const QStringList vdz_cp = {QStringLiteral("cp"), QStringLiteral("--on-conflict=overwrite"),
                                QStringLiteral("--accept-new-host-key"), QStringLiteral("--known-hosts=") + known_hosts};

    // Writes the commands to a temporary batch file and runs OpenSSH's sftp under sshpass with the
    // password. Host-key checking is off and known hosts go to /dev/null, so it never prompts. The
    // batch file lives until the lambda returns, which is after the process has finished.
    const auto openssh = [&](const QString& commands, const QString& what) {
        QTemporaryFile batch;
        batch.open();
        batch.write(commands.toUtf8() + '\n');
        batch.flush();
        return run_seconds(QStringLiteral("sshpass"),
                           {QStringLiteral("-p"), SshdServer::password(), QStringLiteral("sftp"), QStringLiteral("-q"),
                            QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
                            QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                            QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-P"), QString::number(port),
                            QStringLiteral("-b"), batch.fileName(), user + QStringLiteral("@127.0.0.1")},
                           what);
    };
    const QString local_out = base.filePath(QStringLiteral("out"));
    const QString remote_out = remote.filePath(QStringLiteral("up"));
    const auto fresh_local = [&] {
        QDir(local_out).removeRecursively();
        QDir().mkpath(local_out);
    };
    // The same hand-over of ownership is repeated each time, because the folder is recreated
    // before every upload run.
    const auto fresh_remote = [&] {
        QDir(remote_out).removeRecursively();
        QDir().mkpath(remote_out);
        ::chown(remote_out.toLocal8Bit().constData(), static_cast<uid_t>(QFileInfo(server.home()).ownerId()),
                static_cast<gid_t>(QFileInfo(server.home()).groupId()));
    };
    const QString big = base.filePath(QStringLiteral("big.bin"));
    const QString tree = base.filePath(QStringLiteral("tree"));

    // The remote inputs of the downloads: what the uploads leave there, kept once.
    std::fprintf(stderr, "uploads ...\n");
    // Uploads run first, each tool putting into an emptied remote_out before every run.
    const double ssh_put_big = best(runs, fresh_remote, [&] {
        return openssh(QStringLiteral("put %1 %2/").arg(big, remote_out), QStringLiteral("sftp put"));
    });
    const double vdz_put_big = best(runs, fresh_remote, [&] {
        return run_seconds(vdz, vdz_cp + QStringList{big, url + remote_out}, QStringLiteral("vdz cp upload"));
    });
    const double ssh_put_tree = best(runs, fresh_remote, [&] {
        return openssh(QStringLiteral("put -r %1 %2/").arg(tree, remote_out), QStringLiteral("sftp put -r"));
    });
    const double vdz_put_tree = best(runs, fresh_remote, [&] {
        return run_seconds(vdz, vdz_cp + QStringList{tree, url + remote_out}, QStringLiteral("vdz cp tree upload"));
    });
    const QString remote_big = remote.filePath(QStringLiteral("big.bin"));
    const QString remote_tree = remote.filePath(QStringLiteral("tree"));
    // The download sources are placed on the server's disk directly, not over SFTP. Any old copy
    // is removed first, because QFile::copy does not overwrite an existing file.
    QFile::remove(remote_big);
    QDir(remote_tree).removeRecursively();
    QFile::copy(big, remote_big);
    run_seconds(QStringLiteral("cp"), {QStringLiteral("-r"), tree, remote.path()}, QStringLiteral("cp -r"));

    std::fprintf(stderr, "downloads ...\n");
    // Each download run starts from an emptied local_out.
    const double ssh_get_big = best(runs, fresh_local, [&] {
        return openssh(QStringLiteral("get %1 %2/").arg(remote_big, local_out), QStringLiteral("sftp get"));
    });
    const double vdz_get_big = best(runs, fresh_local, [&] {
        return run_seconds(vdz, vdz_cp + QStringList{url + remote_big, local_out}, QStringLiteral("vdz cp download"));
    });
    const double ssh_get_tree = best(runs, fresh_local, [&] {
        return openssh(QStringLiteral("get -r %1 %2/").arg(remote_tree, local_out), QStringLiteral("sftp get -r"));
    });
    const double vdz_get_tree = best(runs, fresh_local, [&] {
        return run_seconds(vdz, vdz_cp + QStringList{url + remote_tree, local_out},
                           QStringLiteral("vdz cp tree download"));
    });
    // Removes the outputs and the server-side folder; the inputs under base stay for later runs.
    QDir(local_out).removeRecursively();
    QDir(remote.path()).removeRecursively();

    // The ratio is OpenSSH's time over ours, so above 1 means vdz was faster. The goal column is
    // printed text only.
    const auto row = [](const char* name, double reference, double ours, const char* goal) {
        std::printf("%-36s %9.3f %9.3f %7.2f %7s\n", name, reference, ours, reference / ours, goal);
    };
    std::printf("%-36s %9s %9s %7s %7s\n", "case (best of runs)", "OpenSSH s", "vdz s", "ratio", "goal");
    row("download 1 GiB file / sftp get", ssh_get_big, vdz_get_big, ">=1.50");
    row("upload 1 GiB file / sftp put", ssh_put_big, vdz_put_big, ">=1.00");
    row("download 2,000 x 16 KiB / get -r", ssh_get_tree, vdz_get_tree, ">=1.00");
    row("upload 2,000 x 16 KiB / put -r", ssh_put_tree, vdz_put_tree, ">=1.00");
    return 0;
}
