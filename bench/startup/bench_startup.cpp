// Start-up time of the file manager against a bare Qt widget window.
//
// The parent starts itself as a child process several times in each mode; the
// child prints the wall-clock time of its window's first paint and quits. The
// figure is that time minus the moment just before the child was started, so it
// covers loading the program, the data folder set-up, building and restoring the
// main window, and the first paint. Run under a display or QT_QPA_PLATFORM=offscreen.

#include "gui/app/run_application.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            std::printf("%lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool seen_ = false;
};

int run_child_main(int argc, char** argv)
{
    FirstPaint watcher;
    return velmor::run_application(argc, argv, [&](QWidget& window) { window.installEventFilter(&watcher); });
}

int run_child_bare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1350, 720);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}

double median_ms(const char* self, const char* mode, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(mode)});
        if (!child.waitForFinished(60000)) {
            child.kill();
            std::fprintf(stderr, "child %s did not finish\n", mode);
            continue;
        }
        const QByteArray out = child.readAllStandardOutput().trimmed();
        const qint64 painted = out.split('\n').last().toLongLong();
        if (painted > 0)
            times.push_back(static_cast<double>(painted - start));
    }
    if (times.empty())
        return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child-main")
        return run_child_main(1, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--child-bare")
        return run_child_bare(1, argv);

    constexpr int runs = 7;
    median_ms(argv[0], "--child-bare", 1);  // warm the file cache
    const double bare = median_ms(argv[0], "--child-bare", runs);
    const double main_window = median_ms(argv[0], "--child-main", runs);
    std::printf("start-up to first paint, median of %d runs\n", runs);
    std::printf("  bare Qt widget window : %8.1f ms\n", bare);
    std::printf("  velmor_deruvuziv      : %8.1f ms\n", main_window);
    if (bare > 0 && main_window > 0)
        std::printf("  ratio                 : %8.2fx (goal: at most 2x)\n", main_window / bare);
    return 0;
}
