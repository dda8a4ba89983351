// Cost of the selection rules as the rule count grows: median nanoseconds per
// visual_state and per set at 10, 100, 1,000 and 10,000 rules, and the cost of
// painting a 50-row screen of the tree view with 1,000 rules (the rule queries of
// 50 rows plus rendering the rows). Growth should be linear in the rule count.
// Run with QT_QPA_PLATFORM=offscreen.

#include "core/backends/local_backend.h"
#include "core/selection/selection_rules.h"
#include "gui/panes/search_highlight_delegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmor;

namespace {

// A checked /data with every other sub-folder excepted and a file re-checked in it.
SelectionRules make_rules(const std::shared_ptr<const Backend>& backend, int count)
{
    SelectionRules::RuleList list{{QStringLiteral("/data"), true}};
    for (int i = 0; static_cast<int>(list.size()) < count; ++i) {
        const QString folder = QStringLiteral("/data/d%1").arg(i, 5, 10, QLatin1Char('0'));
        list.append({folder, false});
        if (static_cast<int>(list.size()) < count)
            list.append({folder + QStringLiteral("/keep.txt"), true});
    }
    return SelectionRules(backend, list);
}

template <typename Work>
double median_ns_per_call(int calls, Work work)
{
    std::vector<double> samples;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i)
            work(i);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / calls);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto backend = std::make_shared<LocalBackend>(PathStyle::posix(), QStringLiteral("/"), QStringLiteral("/"));
    volatile int sink = 0;

    std::printf("%8s %16s %16s %14s\n", "rules", "visual_state ns", "set ns", "ns per rule");
    double first_per_rule = 0;
    for (const int count : {10, 100, 1000, 10000}) {
        SelectionRules rules = make_rules(backend, count);
        const int calls = std::max(20, 200000 / count);
        const double visual = median_ns_per_call(calls, [&](int i) {
            sink += rules.visual_state(QStringLiteral("/data/d%1/file%2.txt").arg(i % count).arg(i));
        });
        const int before = rules.size();
        // Re-checking a kept file: both scans run and the rule count stays put.
        const double set = median_ns_per_call(calls, [&](int i) {
            rules.set(QStringLiteral("/data/d%1/keep.txt").arg(i % ((count - 1) / 2), 5, 10, QLatin1Char('0')), true);
        });
        const double per_rule = visual / count;
        if (first_per_rule == 0)
            first_per_rule = per_rule;
        std::printf("%8d %16.0f %16.0f %14.1f%s\n", before, visual, set, per_rule,
                    rules.size() == before ? "" : "  (rule count changed)");
    }

    // A 50-row screen at 1,000 rules: the rule queries of every row, then drawing.
    SelectionRules rules = make_rules(backend, 1000);
    QTreeWidget tree;
    tree.setColumnCount(4);
    tree.setItemDelegate(new SearchHighlightDelegate(&tree));
    tree.setUniformRowHeights(true);
    tree.resize(680, 50 * 18 + 30);  // one pane of the default window
    QStringList paths;
    for (int i = 0; i < 50; ++i) {
        paths.append(QStringLiteral("/data/d%1/file.txt").arg(i * 7, 5, 10, QLatin1Char('0')));
        auto* item = new QTreeWidgetItem(&tree, {QStringLiteral("file.txt"), QStringLiteral("txt"),
                                                 QStringLiteral("1,234"), QStringLiteral("2026-12-15 10:00")});
        item->setCheckState(0, Qt::Unchecked);
    }
    tree.show();
    QPixmap target(tree.size());
    const double queries = median_ns_per_call(50, [&](int) {
        for (int i = 0; i < 50; ++i)
            tree.topLevelItem(i)->setCheckState(0, rules.visual_state(paths.at(i)));
    }) / 1e6;
    const double paint = median_ns_per_call(20, [&](int) { tree.viewport()->render(&target); }) / 1e6;
    // The same rows drawn by Qt's own delegate: what any tree view pays.
    tree.setItemDelegate(new QStyledItemDelegate(&tree));
    const double plain = median_ns_per_call(20, [&](int) { tree.viewport()->render(&target); }) / 1e6;
    std::printf("50-row screen at 1,000 rules: rule queries %.3f ms + drawing %.3f ms = %.3f ms (goal: under 2 ms)\n",
                queries, paint, queries + paint);
    std::printf("  drawing with Qt's plain delegate: %.3f ms; ours / plain = %.2fx\n", plain, paint / plain);
    return sink == 42 ? 1 : 0;
}
