/*
 * Drives PaneTree, the tree widget of the left pane, by sending synthetic mouse, key and drag
 * events to its viewport, then reads item check states, colours, the pane's SelectionRules, the
 * status bar and the selection label. Each test opens a fresh window through test::open_window and
 * closes it in cleanup. open_folder rebuilds a "work" folder on disk and shows it through a test
 * FolderBackend rooted at the temporary directory, so rules and drops use backend paths such as
 * "/work/f0003" while disk() gives real locations. zone_point and name_point choose a point inside
 * or outside a row's check zone, which decides whether a press paints checks or only selects.
 */
#include "core/app/app_constants.h"
#include "gui/app/main_window.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_drag.h"
#include "gui/panes/pane_tree.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace velmor;

class TestPaneTree : public QObject {
    Q_OBJECT

private:
    // Created by test::open_window together with window_ and released by test::close_window in
    // cleanup.
    std::unique_ptr<test::TestProgram> program_;
    std::unique_ptr<MainWindow> window_;
    QTemporaryDir dir_;

    PaneWidget* pane() const { return window_->left(); }
    PaneTree* tree() const { return pane()->tree(); }
    QWidget* viewport() const { return tree()->viewport(); }
    // Child i of the shown folder's item; top-level item 0 is the "[..]" row, so row(0) is the
    // folder's first entry, and folders come before files.
    QTreeWidgetItem* row(int i) const { return pane()->view_root_item()->child(i); }
    // The backend path of a file under the temporary folder, and its place on disk.
    QString sub(const QString& relative) const { return QStringLiteral("/") + relative; }
    QString disk(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    // Opens a folder of `files` files (f0000…) and `folders` folders (d0…).
    void open_folder(int files, int folders = 0)
    {
        // The folder is wiped first because the temporary directory is shared by all tests and
        // counts must be exact.
        const QString folder = disk(QStringLiteral("work"));
        QDir(folder).removeRecursively();
        test::make_files(folder, files);
        for (int i = 0; i < folders; ++i)
            QDir().mkpath(QDir(folder).filePath(QStringLiteral("d%1").arg(i)));
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/work"));
        // Lets the backend's listing reach the tree before the test looks at rows.
        QCoreApplication::processEvents();
    }

    // A point just right of the row's indentation, where the check box sits. For a row with one
    // ancestor and an indentation of 20, x is the column start plus 2 * 20 + 10 = 50.
    QPoint zone_point(QTreeWidgetItem* item) const
    {
        const QRect rect = tree()->visualItemRect(item);
        int depth = 0;
        for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
            ++depth;
        const int x = tree()->header()->sectionViewportPosition(0) + (depth + 1) * tree()->indentation() + 10;
        return QPoint(x, rect.center().y());
    }

    // 150 pixels into the name column, past the check zone, so a press there selects instead of
    // painting.
    QPoint name_point(QTreeWidgetItem* item) const
    {
        const QRect rect = tree()->visualItemRect(item);
        return QPoint(tree()->header()->sectionViewportPosition(0) + 150, rect.center().y());
    }

    void send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The global position is mapped from the viewport so the event looks like one from the
        // window system.
        QMouseEvent event(type, QPointF(pos), QPointF(viewport()->mapToGlobal(pos)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void press(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, pos, button, button);
    }
    void move(const QPoint& pos, Qt::MouseButton held = Qt::LeftButton)
    {
        // A move carries no button of its own, only the buttons still held.
        send(QEvent::MouseMove, pos, Qt::NoButton, held);
    }
    void release(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        // After a release no button is held.
        send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
    }

    // Returns true and the destination (third argument of paneDropped) only when the tree accepted
    // the drop and emitted the signal.
    bool drop_at(const QPoint& pos, const QString& side, QString* destination)
    {
        QSignalSpy spy(tree(), &PaneTree::paneDropped);
        // An empty selection on the pane's own backend; only the side name in the payload matters
        // for these drops.
        SelectionRules rules(pane()->rules().backend_ptr());
        std::unique_ptr<QMimeData> data = make_pane_payload(side, rules);
        // Qt delivers a drop only to a widget that saw the drag enter.
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QDropEvent event(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
        if (spy.isEmpty())
            return false;
        *destination = spy.at(0).at(2).toString();
        return true;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(test::open_window(program_, window_));
    }
    void cleanup() { test::close_window(program_, window_); }

    // A left stroke starting on a checked row unchecks every row it crosses exactly once, leaving
    // the rows outside the stroke checked.
    void left_stroke_from_a_checked_row_unchecks_once()
    {
        open_folder(12);
        // Checks every row of the shown folder before the stroke.
        pane()->check_all_current();
        QCOMPARE(row(1)->checkState(0), Qt::Checked);
        press(zone_point(row(1)));
        move(zone_point(row(6)));
        move(zone_point(row(3)));  // back over painted rows: no second toggle
        release(zone_point(row(3)));
        for (int i = 1; i <= 6; ++i)
            QVERIFY2(row(i)->checkState(0) == Qt::Unchecked, qPrintable(QString::number(i)));
        QCOMPARE(row(0)->checkState(0), Qt::Checked);
        QCOMPARE(row(7)->checkState(0), Qt::Checked);
        // With some children checked and some not, the folder's own item is partial.
        QCOMPARE(pane()->view_root_item()->checkState(0), Qt::PartiallyChecked);
        QVERIFY(!pane()->rules().effective(sub("work/f0003")));
        QVERIFY(pane()->rules().effective(sub("work/f0007")));
        // Checked rows keep a red foreground, while the folder item gets no brush.
        QCOMPARE(row(7)->foreground(0).color(), QColor(QStringLiteral("#ff0000")));
        QCOMPARE(pane()->view_root_item()->foreground(0).style(), Qt::NoBrush);
    }

    // One mouse move that crosses fifteen rows must still check every row between start and end.
    void fast_diagonal_stroke_paints_every_row()
    {
        open_folder(20);
        const QPoint start = zone_point(row(0));
        const QPoint end = name_point(row(15)) + QPoint(200, 0);
        press(start);
        move(end);  // one event across fifteen rows
        release(end);
        for (int i = 0; i <= 15; ++i)
            QVERIFY2(row(i)->checkState(0) == Qt::Checked, qPrintable(QString::number(i)));
        QCOMPARE(row(16)->checkState(0), Qt::Unchecked);
        // Each painted row becomes its own selected root: rows 0 to 15 give 16.
        QCOMPARE(pane()->rules().selected_roots().size(), 16);
    }

    // Holding the right button below the viewport starts a timer that scrolls three rows per tick
    // until the bottom, selecting every row passed over.
    void right_stroke_below_the_view_scrolls_three_rows_per_tick()
    {
        open_folder(50);  // one batch: the whole folder is loaded
        QScrollBar* bar = tree()->verticalScrollBar();
        QVERIFY(bar->maximum() > 10);
        // The timer is found by its object name so each tick's scroll position can be recorded.
        auto* timer = tree()->findChild<QTimer*>(QStringLiteral("right_auto_scroll_timer"));
        QVERIFY(timer != nullptr);
        QList<int> values;
        connect(timer, &QTimer::timeout, this, [&] { values.append(bar->value()); });

        const QPoint start = name_point(row(0));
        press(start, Qt::RightButton);
        const QPoint below(start.x(), viewport()->height() + 60);
        move(below, Qt::RightButton);
        QVERIFY(timer->isActive());
        // Stops waiting once the timer quits or the bar reaches its end, within five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive() || bar->value() == bar->maximum(), 5000);
        QTest::qWait(60);  // a tick at the end finds nothing left to scroll
        release(below, Qt::RightButton);
        QVERIFY(!timer->isActive());

        QCOMPARE(bar->value(), bar->maximum());
        // Every step between ticks is 3, except a shorter last step that lands on the maximum.
        for (int i = 1; i < values.size(); ++i) {
            const int step = values.at(i) - values.at(i - 1);
            QVERIFY2(step == 3 || values.at(i) == bar->maximum(), qPrintable(QString::number(step)));
        }
        for (int i = 0; i < 50; ++i)
            QVERIFY2(pane()->rules().effective(sub(QStringLiteral("work/f%1").arg(i, 4, 10, QLatin1Char('0')))),
                     qPrintable(QString::number(i)));
        QCOMPARE(row(49)->checkState(0), Qt::Checked);
    }

    // A right click on a partly checked folder checks it fully and removes the exceptions beneath
    // it.
    void right_stroke_over_a_folder_drops_its_exceptions()
    {
        open_folder(3, 1);
        QTreeWidgetItem* folder = row(0);
        pane()->rules().set(sub("work/d0"), true);
        // An unchecked exception inside a checked folder makes the folder partial.
        pane()->rules().set(sub("work/d0/keep"), false);
        pane()->refresh_all_visuals();
        QCOMPARE(folder->checkState(0), Qt::PartiallyChecked);
        press(name_point(folder), Qt::RightButton);
        release(name_point(folder), Qt::RightButton);
        QCOMPARE(folder->checkState(0), Qt::Checked);
        QVERIFY(pane()->rules().effective(sub("work/d0/keep")));
    }

    // A press on the name only moves the current item: no check changes and the rules stay empty.
    void press_outside_the_zone_selects_without_painting()
    {
        open_folder(5);
        press(name_point(row(2)));
        release(name_point(row(2)));
        QCOMPARE(tree()->currentItem(), row(2));
        QCOMPARE(row(2)->checkState(0), Qt::Unchecked);
        QVERIFY(pane()->rules().empty());
        // The "[..]" row has no check zone at all.
        QVERIFY(!tree()->in_check_zone(tree()->topLevelItem(0), zone_point(row(0))));  // "[..]" has no zone
    }

    // Dragging an unchecked row carries a selection of just that row, while dragging a checked row
    // carries the pane's own shared rules.
    void drag_carries_the_row_or_the_selection()
    {
        open_folder(5);
        pane()->rules().set(sub("work/f0001"), true);
        pane()->rules().set(sub("work/f0002"), true);
        pane()->refresh_all_visuals();
        const auto single = tree()->drag_rules_for(row(4));
        QCOMPARE(single->selected_roots(), QStringList{sub("work/f0004")});
        const auto selection = tree()->drag_rules_for(row(1));
        // Same object, not a copy.
        QCOMPARE(selection.get(), pane()->rules_ptr().get());
        QCOMPARE(&tree()->current_drag_rules(), &pane()->rules());

        const std::unique_ptr<QMimeData> payload = make_pane_payload(QStringLiteral("left"), *selection);
        // The pane payload records the side it came from.
        QCOMPARE(payload->data(MIME_PANE), QByteArray("left"));
        QVERIFY(!payload->hasUrls());  // only local panes add file URLs
        QCOMPARE(pane_payload_side(payload.get()), QStringLiteral("left"));
        // A payload whose data is not exactly a side name is read back as "right".
        QMimeData broken;
        broken.setData(MIME_PANE, QByteArray("ri\xffght"));
        QCOMPARE(pane_payload_side(&broken), QStringLiteral("right"));
    }

    // Checks where a drop lands: a file row gives its folder, a folder row the folder itself,
    // "[..]" the parent and empty space the current folder.
    void drop_destinations()
    {
        open_folder(30, 1);
        QString destination;
        QVERIFY(drop_at(name_point(row(3)), QStringLiteral("right"), &destination));
        QCOMPARE(destination, sub("work"));  // a file row: its folder
        QVERIFY(drop_at(name_point(row(0)), QStringLiteral("right"), &destination));
        QCOMPARE(destination, sub("work/d0"));  // a folder row: the folder
        QVERIFY(drop_at(name_point(tree()->topLevelItem(0)), QStringLiteral("right"), &destination));
        QCOMPARE(destination, QStringLiteral("/"));  // "[..]": the parent folder
        pane()->set_location(sub("work/d0"));
        // d0 is empty, so this point near the bottom hits no row.
        QVERIFY(drop_at(QPoint(50, viewport()->height() - 5), QStringLiteral("right"), &destination));
        QCOMPARE(destination, sub("work/d0"));  // empty space: the current folder
        QVERIFY(!drop_at(QPoint(50, 5), QStringLiteral("left"), &destination));  // onto itself
        // A drop from the same side or from an unknown side emits nothing.
        QVERIFY(!drop_at(QPoint(50, 5), QStringLiteral("middle"), &destination));
    }

    // While a pane payload hovers over a folder row, the status bar names the destination and the
    // row is tinted; leaving clears both.
    void drag_over_shows_the_destination()
    {
        open_folder(3, 1);
        SelectionRules rules(pane()->rules().backend_ptr());
        const std::unique_ptr<QMimeData> data = make_pane_payload(QStringLiteral("right"), rules);
        // Built before the enter event but sent after it, since Qt only delivers moves after an
        // accepted enter.
        QDragMoveEvent move_event(name_point(row(0)), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QDragEnterEvent enter_event(name_point(row(0)), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter_event);
        QVERIFY(enter_event.isAccepted());
        QApplication::sendEvent(viewport(), &move_event);
        QVERIFY(move_event.isAccepted());
        QCOMPARE(window_->status()->text(), QStringLiteral("▶ 복사/이동 대상: 왼쪽 · ") + sub("work/d0"));
        QCOMPARE(row(0)->background(2).color(), QColor(QStringLiteral("#bfe7eb")));
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport(), &leave);
        QCOMPARE(row(0)->background(2).style(), Qt::NoBrush);
        // After the drag leaves, the status bar returns to its active-pane text.
        QVERIFY(window_->status()->text().startsWith(QStringLiteral("활성 패널: 왼쪽")));
        // A payload with only file URLs and no pane data is refused.
        QMimeData foreign;
        foreign.setUrls({QUrl::fromLocalFile(sub("x"))});
        QDragEnterEvent enter(name_point(row(0)), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    // Check changes made through items must spread to loaded children and back up to parents, and
    // an edit of the name is undone.
    void check_changes_reach_loaded_rows()
    {
        open_folder(2, 1);
        QTreeWidgetItem* folder = row(0);
        QTest::qWait(0);
        folder->setExpanded(true);
        test::write_file(disk("work/d0/inner.txt"), "abc");
        // The refresh rebuilds the items, so row(0) must be fetched again once the expansion is
        // restored.
        pane()->refresh_tree();
        QTRY_VERIFY(row(0)->isExpanded());
        folder = row(0);
        QTreeWidgetItem* inner = folder->child(0);
        QCOMPARE(inner->text(0), QStringLiteral("inner.txt"));

        folder->setCheckState(0, Qt::Checked);  // a user's click, through itemChanged
        QCOMPARE(inner->checkState(0), Qt::Checked);
        QCOMPARE(pane()->view_root_item()->checkState(0), Qt::PartiallyChecked);
        inner->setCheckState(0, Qt::Unchecked);
        // One unchecked child makes the folder partial and removes its red foreground.
        QCOMPARE(folder->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(folder->foreground(0).style(), Qt::NoBrush);
        folder->setCheckState(0, Qt::Checked);  // checking again removes the exception
        QCOMPARE(inner->checkState(0), Qt::Checked);
        // Only the folder's own rule remains after the exception is dropped.
        QCOMPARE(pane()->rules().size(), 1);

        folder->setText(0, QStringLiteral("renamed"));  // an edit is put back for now
        QCOMPARE(folder->text(0), QStringLiteral("d0"));
        QCOMPARE(pane()->rules().size(), 1);
    }

    // The label reports selected over total for size, files and folders; four files of 1000 to
    // 4000 bytes total 10000 bytes, shown as 9.8 KB (10000 / 1024).
    void statistics_line()
    {
        open_folder(0, 2);
        test::write_file(disk("work/a.bin"), QByteArray(1000, 'a'));
        test::write_file(disk("work/b.bin"), QByteArray(2000, 'b'));
        test::write_file(disk("work/c.bin"), QByteArray(3000, 'c'));
        test::write_file(disk("work/d.bin"), QByteArray(4000, 'd'));
        pane()->refresh_tree();
        QCoreApplication::processEvents();
        QLabel* label = pane()->selection_label();
        QCOMPARE(label->text(), QStringLiteral("용량: 0 B / 9.8 KB    파일: 0 / 4    폴더: 0 / 2"));
        // Rows 0 and 1 are the folders d0 and d1, so rows 2 to 4 are a.bin, b.bin and c.bin.
        row(2)->setCheckState(0, Qt::Checked);
        row(3)->setCheckState(0, Qt::Checked);
        row(4)->setCheckState(0, Qt::Checked);
        // Archives and servers count selected files but not their size.
        QCOMPARE(label->text(), QStringLiteral("용량: 0 B / 9.8 KB    파일: 3 / 4    폴더: 0 / 2"));
        // Ctrl+A selects the shown folder as a single root, so no individual file counts as
        // selected while the folder count becomes 1.
        QTest::keyClick(tree(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(label->text(), QStringLiteral("용량: 0 B / 9.8 KB    파일: 0 / 4    폴더: 1 / 2"));
        QCOMPARE(pane()->rules().selected_roots(), QStringList{sub("work")});
        // Row 5 is d.bin, checked through the folder.
        QCOMPARE(row(5)->checkState(0), Qt::Checked);
        pane()->clear_checks_button()->click();
        QCOMPARE(label->text(), QStringLiteral("용량: 0 B / 9.8 KB    파일: 0 / 4    폴더: 0 / 2"));
        QCOMPARE(row(5)->checkState(0), Qt::Unchecked);
        pane()->check_all_button()->click();
        QCOMPARE(pane()->view_root_item()->checkState(0), Qt::Checked);
    }

    // Checks are kept while navigating within a backend and cleared when a new backend is shown.
    void checks_survive_navigation_and_reset_with_the_backend()
    {
        open_folder(3, 1);
        row(0)->setCheckState(0, Qt::Checked);
        pane()->set_location(sub("work/d0"));
        pane()->go_back();
        QCOMPARE(row(0)->checkState(0), Qt::Checked);
        // After returning, the row is checked again and still drawn in red.
        QCOMPARE(row(0)->foreground(0).color(), QColor(QStringLiteral("#ff0000")));
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/work"));
        // Showing a backend again, even for the same folder, starts with empty rules.
        QVERIFY(pane()->rules().empty());
        QCOMPARE(row(0)->checkState(0), Qt::Unchecked);
    }
};

QTEST_MAIN(TestPaneTree)
#include "test_pane_tree.moc"
