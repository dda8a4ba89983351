// Opening huge folders in a pane, against the command-line tools.
//
// Makes folders of 100,000 and 1,000,000 empty files and a ZIP file of 70,000
// members (kept between runs under the folder given as the first argument,
// default /tmp/velmor_bench_pane_model) and prints:
// - for each folder: the time until the pane shows its first screen, against
//   sorted `ls` of the same folder in the same run; the time until all sizes
//   and dates are in, against sorted `ls -l`; and the peak memory per row;
// - for the archive: the time to open it and show the first screen of its
//   70,000-member folder, against `unzip -l`, with the archive read and one
//   listing of the backend shown apart.
// Times are the best of three runs on both sides.
// Run with QT_QPA_PLATFORM=offscreen.

#include "core/backends/zip_backend.h"
#include "gui/app/main_window.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace velmor;

namespace {

void make_folder(const QString& folder, int count)
{
    const QString marker = QDir(folder).filePath(QStringLiteral(".complete"));
    if (QFile::exists(marker))
        return;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::fprintf(stderr, "making %d files in %s ...\n", count, qPrintable(folder));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("file_%1.dat").arg(i, 7, 10, QLatin1Char('0'))));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    QFile(marker).open(QIODevice::WriteOnly);
}

double seconds_of(const QStringList& command)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(command.first(), command.mid(1));
    process.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// The machine is shared: every figure is the best of three runs.
constexpr int kRuns = 3;

double best_seconds_of(const QStringList& command)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i)
        best = std::min(best, seconds_of(command));
    return best;
}

long kib_field(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

void reset_peak_memory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_pane_model");
    // A second argument, "folders" or "zip", runs only that part.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    test::TestProgram program;
    MainWindow window(program.context);
    window.show();
    PaneWidget* pane = window.left();
    PaneView* view = pane->view();
    PaneModel* model = view->pane_model();

    std::printf("%9s %10s %8s %6s %12s %9s %6s %10s\n", "entries", "open s", "ls s", "ratio", "metadata s",
                "ls -l s", "ratio", "bytes/row");
    for (const int count : {100000, 1000000}) {
        if (only == QLatin1String("zip"))
            break;
        const QString folder = QDir(base).filePath(QStringLiteral("n%1").arg(count));
        make_folder(folder, count);
        pane->set_location(QStringLiteral("/"));
        QCoreApplication::processEvents();
        QTest::qWait(200);
        const long rss_before = kib_field("VmRSS:");
        reset_peak_memory();

        QElapsedTimer timer;
        timer.start();
        pane->set_location(folder);
        view->viewport()->repaint();  // the first screen, painted
        const double open_s = timer.nsecsElapsed() / 1e9;
        while (model->metadata_in_flight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double metadata_s = timer.nsecsElapsed() / 1e9;
        const long peak = kib_field("VmHWM:");
        const double bytes_per_row = (peak - rss_before) * 1024.0 / count;
        double open_best = open_s;
        for (int run = 1; run < kRuns; ++run) {
            pane->set_location(QStringLiteral("/"));
            QCoreApplication::processEvents();
            QElapsedTimer again;
            again.start();
            pane->set_location(folder);
            view->viewport()->repaint();
            open_best = std::min(open_best, again.nsecsElapsed() / 1e9);
            while (model->metadata_in_flight() > 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }

        seconds_of({QStringLiteral("ls"), folder});  // warm
        const double ls = best_seconds_of({QStringLiteral("ls"), folder});
        const double ls_l = best_seconds_of({QStringLiteral("ls"), QStringLiteral("-l"), folder});
        std::printf("%9d %10.3f %8.3f %6.2f %12.3f %9.3f %6.2f %10.0f\n", count, open_best, ls, open_best / ls, metadata_s,
                    ls_l, metadata_s / ls_l, bytes_per_row);
        std::fflush(stdout);
    }

    if (only == QLatin1String("folders"))
        return 0;
    const int members = 70000;
    const QString zip_dir = QDir(base).filePath(QStringLiteral("z%1").arg(members));
    const QString archive = QDir(base).filePath(QStringLiteral("z%1.zip").arg(members));
    if (!QFile::exists(archive)) {
        make_folder(QDir(zip_dir).filePath(QStringLiteral("files")), members);
        std::fprintf(stderr, "zipping %d files ...\n", members);
        // Made in a fresh folder and moved into place, so an interrupted run leaves no archive looking whole.
        QTemporaryDir scratch(QDir(base).filePath(QStringLiteral("zipping-XXXXXX")));
        const QString made = QDir(scratch.path()).filePath(QStringLiteral("made.zip"));
        QProcess zip;
        zip.setWorkingDirectory(zip_dir);
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q0r"), made, QStringLiteral("files")});
        zip.waitForFinished(-1);
        QFile::rename(made, archive);
    }
    double zip_open_s = 1e9, read_s = 1e9, list_s = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        pane->switch_to_local(base);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        auto zip = std::make_shared<ZipBackend>(archive);
        const double read = timer.nsecsElapsed() / 1e9;
        const auto listed = zip->list_entries(QStringLiteral("/files"));
        list_s = std::min(list_s, timer.nsecsElapsed() / 1e9 - read);
        QElapsedTimer shown_timer;
        shown_timer.start();
        pane->show_backend(zip, QStringLiteral("/files"));
        view->viewport()->repaint();
        zip_open_s = std::min(zip_open_s, read + shown_timer.nsecsElapsed() / 1e9);
        read_s = std::min(read_s, read);
    }
    const size_t shown = model->root_rows().back()->children.size();
    seconds_of({QStringLiteral("unzip"), QStringLiteral("-l"), archive});  // warm
    const double unzip_l = best_seconds_of({QStringLiteral("unzip"), QStringLiteral("-l"), archive});
    std::printf("\n%9s %10s %10s %6s %12s %12s\n", "members", "open s", "unzip -l s", "ratio", "of it: read",
                "one listing");
    std::printf("%9zu %10.3f %10.3f %6.2f %12.3f %12.3f\n", shown, zip_open_s, unzip_l, zip_open_s / unzip_l, read_s,
                list_s);
    std::printf("goals: open <= 1.0x sorted ls at 100,000; archive first screen < 2x unzip -l\n");
    return 0;
}
