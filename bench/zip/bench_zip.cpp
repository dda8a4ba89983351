// vdz's ZIP commands against Info-ZIP on the same inputs:
//   vdz zip vs zip -q -r -6 and vdz unzip vs unzip -q on a tree of ~300 MB of
//   mixed file sizes; vdz zip-add of 1 KiB into a 10 MB and a 1 GB archive
//   (in place: the 1 GB case should cost about the same), with zip -g beside it;
//   vdz zip-rm of one member of a 1 GB archive against zip -d (which rewrites).
// Inputs are made once under the folder given as the first argument
// (default /tmp/velmor_bench_zip); each timing is the best of three.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Starts `program` in `cwd` with its standard output discarded, waits with no time limit, and
// returns the seconds from just before the start to its exit; a non-zero exit code is only
// reported on stderr, and the time is returned either way.
double seconds(const QString& program, const QStringList& args, const QString& cwd)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(args.join(' ')));
    return timer.nsecsElapsed() / 1e9;
}

// Runs `prepare` then `timed` three times and keeps the smallest time. Only `timed` is measured,
// so the reset in `prepare` (removing an output, copying a fresh archive) adds nothing and each
// run starts from the same files.
double best(const std::function<void()>& prepare, const std::function<double()>& timed)
{
    double result = 1e9;
    for (int i = 0; i < 3; ++i) {
        prepare();
        result = std::min(result, timed());
    }
    return result;
}

// Writes `size` bytes in 64 KiB blocks, the last one cut short; 3 << 20 is 48 full blocks. Text
// draws from the eight letters a to h, binary from all byte values, and seeding with the size
// gives the same bytes on every run.
void write(const QString& path, qint64 size, bool text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(65536, Qt::Uninitialized);
    QRandomGenerator random(static_cast<quint32>(size));
    for (qint64 left = size; left > 0; left -= block.size()) {
        for (int i = 0; i < block.size(); ++i)
            block[i] = text ? static_cast<char>('a' + random.bounded(8)) : static_cast<char>(random.bounded(256));
        file.write(block.constData(), std::min<qint64>(left, block.size()));
    }
}

// Made only once: `.complete` is written last, so an interrupted run builds everything again. Each
// of the 20 tree folders gets 100 text files of 2048 to 11651 bytes (2048 + 99 * 97), a 3 MiB
// binary and an 8 MiB text file.
void make_inputs(const QDir& base)
{
    if (QFile::exists(base.filePath(QStringLiteral(".complete"))))
        return;
    std::fprintf(stderr, "making inputs in %s ...\n", qPrintable(base.path()));
    for (int d = 0; d < 20; ++d) {
        const QString folder = base.filePath(QStringLiteral("tree/d%1").arg(d));
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f)
            write(QDir(folder).filePath(QStringLiteral("small%1.txt").arg(f)), 2048 + f * 97, true);
        write(QDir(folder).filePath(QStringLiteral("mid.bin")), 3 << 20, false);
        write(QDir(folder).filePath(QStringLiteral("mid.txt")), 8 << 20, true);
    }
    write(base.filePath(QStringLiteral("small.bin")), 10 << 20, false);
    write(base.filePath(QStringLiteral("huge.bin")), qint64(1) << 30, false);
    write(base.filePath(QStringLiteral("add.txt")), 1024, true);
    // The member name is relative, so this depends on main having made `base` the current folder;
    // -0 stores it uncompressed, keeping the archive at about 10 MB.
    QProcess::execute(QStringLiteral("zip"), {"-q", "-0", base.filePath("10mb.zip"), "small.bin"});
    QFile(base.filePath(QStringLiteral(".complete"))).open(QIODevice::WriteOnly);
}

}  // namespace

int main(int argc, char** argv)
{
    const QDir base(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_zip"));
    base.mkpath(QStringLiteral("."));
    // make_inputs and the 1 GB archive step run zip with relative member names, which resolve
    // against the folder set here.
    QDir::setCurrent(base.path());
    make_inputs(base);
    const QString vdz = QStringLiteral(VDZ_PATH);
    const QString cwd = base.path();
    const auto rm = [&](const QString& name) {
        QFile::remove(base.filePath(name));
        QDir(base.filePath(name)).removeRecursively();
    };
    // QFile::copy will not overwrite an existing file, hence the removal first.
    const auto copy = [&](const QString& from, const QString& to) {
        QFile::remove(base.filePath(to));
        QFile::copy(base.filePath(from), base.filePath(to));
    };

    // iz.zip from Info-ZIP is what both extractors unpack, so their timings share one archive.
    const double zip_s = best([&] { rm("iz.zip"); }, [&] { return seconds("zip", {"-q", "-r", "-6", "iz.zip", "tree"}, cwd); });
    const double vdz_zip_s = best([&] { rm("vz.zip"); }, [&] { return seconds(vdz, {"zip", "tree", "vz.zip"}, cwd); });
    const double unzip_s = best([&] { rm("ux"); }, [&] { return seconds("unzip", {"-q", "iz.zip", "-d", "ux"}, cwd); });
    const double vdz_unzip_s = best([&] { rm("vx"); }, [&] { return seconds(vdz, {"unzip", "iz.zip", "vx"}, cwd); });

    // The 1 GB archive, stored so it really is 1 GB.
    if (!QFile::exists(base.filePath(QStringLiteral("1gb.zip"))))
        QProcess::execute(QStringLiteral("zip"), {"-q", "-0", base.filePath("1gb.zip"), "huge.bin", "add.txt"});
    // Each round adds to a fresh copy, so the archive never grows across rounds; the copy is made
    // in `prepare`, outside the timing.
    const double add_10 = best([&] { copy("10mb.zip", "w10.zip"); },
                               [&] { return seconds(vdz, {"zip-add", "w10.zip", "add.txt", "/new/add.txt"}, cwd); });
    const double add_1g = best([&] { copy("1gb.zip", "w1g.zip"); },
                               [&] { return seconds(vdz, {"zip-add", "w1g.zip", "add.txt", "/new/add.txt"}, cwd); });
    // zip -g appends small.bin here; its time fills the Info-ZIP column of the 1 GB add row.
    const double zip_g = best([&] { copy("1gb.zip", "w1g.zip"); },
                              [&] { return seconds("zip", {"-q", "-g", "w1g.zip", "small.bin"}, cwd); });
    const double rm_vdz = best([&] { copy("1gb.zip", "w1g.zip"); },
                               [&] { return seconds(vdz, {"zip-rm", "w1g.zip", "/add.txt"}, cwd); });
    const double rm_zip = best([&] { copy("1gb.zip", "w1g.zip"); },
                               [&] { return seconds("zip", {"-q", "-d", "w1g.zip", "add.txt"}, cwd); });
    rm("w1g.zip");
    rm("w10.zip");

    std::printf("%-40s %10s %10s %8s %8s\n", "case", "Info-ZIP s", "vdz s", "ratio", "goal");
    std::printf("%-40s %10.3f %10.3f %8.2f %8s\n", "compress tree (zip -q -r -6)", zip_s, vdz_zip_s, vdz_zip_s / zip_s, "1.10");
    std::printf("%-40s %10.3f %10.3f %8.2f %8s\n", "extract (unzip -q)", unzip_s, vdz_unzip_s, vdz_unzip_s / unzip_s, "1.10");
    std::printf("%-40s %10s %10.3f %8s %8s\n", "zip-add 1 KiB into 10 MB", "", add_10, "", "");
    // This row's ratio compares vdz's add into 1 GB with its add into 10 MB, not with zip -g.
    std::printf("%-40s %10.3f %10.3f %8.2f %8s\n", "zip-add 1 KiB into 1 GB (ratio: vs 10 MB)", zip_g, add_1g,
                add_1g / add_10, "1.50");
    std::printf("%-40s %10.3f %10.3f %8.2f %8s\n", "zip-rm one member of 1 GB (zip -d)", rm_zip, rm_vdz, rm_vdz / rm_zip,
                "0.10");
    return 0;
}
