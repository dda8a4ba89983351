// Name search over a big tree, against find(1).
//
// Makes 200,000 empty files in 2,000 folders (kept between runs under the
// folder given as the first argument, default /tmp/velmor_bench_search) and
// times `vdz search ROOT q` against `find ROOT -iname '*q*'` in the same run,
// both writing their match list to a pipe that is read and thrown away. Prints
// the best of three runs of each, the match counts, and the ratio.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void make_tree(const QString& root)
{
    const QString marker = QDir(root).filePath(QStringLiteral(".complete"));
    if (QFile::exists(marker))
        return;
    QDir(root).removeRecursively();
    std::fprintf(stderr, "making 200,000 files in 2,000 folders under %s ...\n", qPrintable(root));
    // Names from a small word list, so that about one in ten holds a "q".
    const char* const words[] = {"report", "photo", "Quarter", "notes", "draft", "budget", "plan", "scan", "list", "memo"};
    for (int d = 0; d < 2000; ++d) {
        const QString folder = QStringLiteral("%1/group_%2/folder_%3").arg(root).arg(d / 100, 2, 10, QLatin1Char('0')).arg(d, 4, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) {
            const QString name = QStringLiteral("%1/%2 %3.dat").arg(folder, QLatin1String(words[(d + f) % 10])).arg(f, 3, 10, QLatin1Char('0'));
            const int fd = ::open(QFile::encodeName(name).constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    QFile(marker).open(QIODevice::WriteOnly);
}

// Seconds until the program ended, and the lines it printed.
std::pair<double, int> run(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QByteArray out = process.readAllStandardOutput();
    return {seconds, static_cast<int>(out.count('\n'))};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_search");
    make_tree(root);
    // One unmeasured pass each, so both start from a warm directory cache.
    run(QStringLiteral(VDZ_PATH), {QStringLiteral("search"), root, QStringLiteral("q")});
    run(QStringLiteral("find"), {root, QStringLiteral("-iname"), QStringLiteral("*q*")});
    double best_vdz = 1e9;
    double best_find = 1e9;
    int vdz_count = 0;
    int find_count = 0;
    for (int i = 0; i < 3; ++i) {
        const auto vdz = run(QStringLiteral(VDZ_PATH), {QStringLiteral("search"), root, QStringLiteral("q")});
        const auto find = run(QStringLiteral("find"), {root, QStringLiteral("-iname"), QStringLiteral("*q*")});
        best_vdz = std::min(best_vdz, vdz.first);
        best_find = std::min(best_find, find.first);
        vdz_count = vdz.second;
        find_count = find.second;
    }
    std::printf("vdz search: %.3f s, %d matches\n", best_vdz, vdz_count);
    std::printf("find -iname: %.3f s, %d matches\n", best_find, find_count);
    std::printf("ratio vdz/find: %.2fx (goal <= 1.0x)\n", best_vdz / best_find);
    return 0;
}
