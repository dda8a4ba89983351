// `vdz cp` against `cp` on one 1 GiB file and on 20,000 files of 4 KiB in 100
// folders, and against `cp -p` / `cp -rp`, since vdz always keeps times and modes. The inputs are made once under the folder given as the first
// argument (default /tmp/velmor_bench_transfer); each copy goes to a fresh
// destination, the tools taking turns, best of three rounds.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double run_seconds(const QString& program, const QStringList& args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return seconds;
}

void make_inputs(const QDir& base)
{
    if (QFile::exists(base.filePath(QStringLiteral(".complete"))))
        return;
    base.mkpath(QStringLiteral("."));
    std::fprintf(stderr, "making the inputs in %s ...\n", qPrintable(base.path()));
    QFile big(base.filePath(QStringLiteral("big.bin")));
    big.open(QIODevice::WriteOnly);
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 1024; ++i)
        big.write(block);
    big.close();
    const QByteArray small(4096, 's');
    for (int d = 0; d < 100; ++d) {
        const QString folder = base.filePath(QStringLiteral("small/d%1").arg(d, 3, 10, QLatin1Char('0')));
        QDir().mkpath(folder);
        for (int f = 0; f < 200; ++f) {
            QFile file(QDir(folder).filePath(QStringLiteral("f%1.dat").arg(f, 3, 10, QLatin1Char('0'))));
            file.open(QIODevice::WriteOnly);
            file.write(small);
        }
    }
    QFile(base.filePath(QStringLiteral(".complete"))).open(QIODevice::WriteOnly);
}

struct Command {
    QString program;
    QStringList args_before_dest;
};

// Runs the commands in turn, three rounds, each into a fresh destination with
// the disk's earlier writes flushed first, and gives each one's best time.
// Taking turns keeps the machine's slower moments (the kernel writing back
// earlier copies) from falling on one tool only.
std::vector<double> best_of_three_in_turn(const QDir& base, const std::vector<Command>& commands)
{
    std::vector<double> best(commands.size(), 1e9);
    const QString out = base.filePath(QStringLiteral("out"));
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < commands.size(); ++i) {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            run_seconds(QStringLiteral("sync"), {});
            best[i] = std::min(best[i], run_seconds(commands[i].program, commands[i].args_before_dest + QStringList{out}));
        }
    }
    QDir(out).removeRecursively();
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const QDir base(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_transfer"));
    make_inputs(base);
    const QString big = base.filePath(QStringLiteral("big.bin"));
    const QString small = base.filePath(QStringLiteral("small"));
    const QString vdz = QStringLiteral(VDZ_PATH);

    const std::vector<double> bigs = best_of_three_in_turn(
        base, {{QStringLiteral("cp"), {big}}, {QStringLiteral("cp"), {QStringLiteral("-p"), big}}, {vdz, {QStringLiteral("cp"), big}}});
    const std::vector<double> smalls = best_of_three_in_turn(
        base, {{QStringLiteral("cp"), {QStringLiteral("-r"), small}},
               {QStringLiteral("cp"), {QStringLiteral("-rp"), small}},
               {vdz, {QStringLiteral("cp"), small}}});
    const double cp_big = bigs[0];
    const double cp_p_big = bigs[1];
    const double vdz_big = bigs[2];
    const double cp_small = smalls[0];
    const double cp_p_small = smalls[1];
    const double vdz_small = smalls[2];

    const auto row = [](const char* name, double reference, double ours, const char* goal) {
        std::printf("%-34s %8.3f %8.3f %7.2f %7s\n", name, reference, ours, ours / reference, goal);
    };
    std::printf("%-34s %8s %8s %7s %7s\n", "case (best of three)", "cp s", "vdz s", "ratio", "goal");
    row("one 1 GiB file / cp", cp_big, vdz_big, "1.00");
    row("20,000 x 4 KiB in 100 dirs / cp -r", cp_small, vdz_small, "1.20");
    row("one 1 GiB file / cp -p", cp_p_big, vdz_big, "1.00");
    row("20,000 x 4 KiB / cp -rp", cp_p_small, vdz_small, "1.20");
    return 0;
}
