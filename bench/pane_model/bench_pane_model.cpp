// Opening huge local folders in the fast model, against ls.
//
// Makes folders of 10,000, 100,000 and 1,000,000 empty files (kept between runs
// under the folder given as the first argument, default /tmp/velmor_bench_fast_model)
// and prints for each: set_directory time, time until all sizes and dates are
// applied, peak memory per row, and `ls -U` / `ls -lU` on the same folder with the
// ratios. Run with QT_QPA_PLATFORM=offscreen.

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
#include <QTest>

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
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_fast_model");
    test::TestProgram program;
    MainWindow window(program.context);
    window.show();
    PaneWidget* pane = window.left();
    PaneModel* model = pane->view()->pane_model();

    std::printf("%9s %10s %8s %6s %12s %9s %6s %10s\n", "entries", "open s", "ls -U s", "ratio", "metadata s",
                "ls -lU s", "ratio", "bytes/row");
    for (const int count : {10000, 100000, 1000000}) {
        const QString folder = QDir(base).filePath(QStringLiteral("n%1").arg(count));
        make_folder(folder, count);
        pane->set_location(QStringLiteral("/"));
        QCoreApplication::processEvents();
        QTest::qWait(200);
        const long rss_before = kib_field("VmRSS:");
        reset_peak_memory();

        QElapsedTimer timer;
        timer.start();
        model->set_directory(folder);
        const double open_s = timer.nsecsElapsed() / 1e9;
        while (model->metadata_in_flight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double metadata_s = timer.nsecsElapsed() / 1e9;
        const long peak = kib_field("VmHWM:");
        const double bytes_per_row = (peak - rss_before) * 1024.0 / count;

        seconds_of({QStringLiteral("ls"), QStringLiteral("-U"), folder});  // warm
        const double ls = seconds_of({QStringLiteral("ls"), QStringLiteral("-U"), folder});
        const double ls_l = seconds_of({QStringLiteral("ls"), QStringLiteral("-lU"), folder});
        std::printf("%9d %10.3f %8.3f %6.2f %12.3f %9.3f %6.2f %10.0f\n", count, open_s, ls, open_s / ls, metadata_s,
                    ls_l, metadata_s / ls_l, bytes_per_row);
        std::fflush(stdout);
    }
    std::printf("goals: open <= 3x ls -U, metadata <= 1.5x ls -lU, <= 300 bytes per row\n");
    return 0;
}
