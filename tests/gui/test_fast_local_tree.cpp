/*
 * Drives the left pane's fast local tree with synthetic mouse and key events, then checks the
 * check states, selection, scrolling, navigation, drops, view modes and statistics label that
 * result. Every slot gets a window from init and gives it back in cleanup. Each slot keeps its
 * files under its own subfolder of one shared temporary directory. Events are built at an x offset
 * inside a row's visual rect and sent straight to the viewport, so the tree's own hit testing
 * decides what each press means. open changes the location and then pumps the event loop, because
 * the current folder row expands only on the next turn.
 */
#include "core/app/app_constants.h"
#include "gui/app/main_window.h"
#include "gui/panes/fast_local_model.h"
#include "gui/panes/fast_local_tree.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_drag.h"
#include "gui/panes/pane_tree.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace velmor;

class TestFastLocalTree : public QObject {
    Q_OBJECT

private:
    // Both are filled by test::open_window in init and handed to test::close_window in cleanup.
    std::unique_ptr<test::TestProgram> program_;
    std::unique_ptr<MainWindow> window_;
    // Every slot shares this directory and nothing empties it between slots, which is why each
    // test writes under a folder name of its own such as h, x, r or many.
    QTemporaryDir dir_;

    PaneWidget* pane() const { return window_->left(); }
    FastLocalTree* view() const { return pane()->fast_tree(); }
    FastLocalModel* model() const { return view()->fast_model(); }
    QWidget* viewport() const { return view()->viewport(); }
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    // Returns whatever index_for_path gives for the absolute path. For rows not loaded yet this
    // can be invalid, which is why the Shift test polls until a child of an expanded folder
    // becomes valid.
    QModelIndex at(const QString& relative) const { return model()->index_for_path(sub(relative)); }
    Qt::CheckState shown(const QString& relative) const
    {
        // Reads the drawn state from the model, not from the rule store, so a folder with its own
        // check and an excluded child can still read as Checked here.
        return Qt::CheckState(model()->data(at(relative), Qt::CheckStateRole).toInt());
    }

    void open(const QString& relative)
    {
        pane()->set_location(sub(relative));
        QTest::qWait(0);  // the current folder row expands on the next turn
        QCoreApplication::processEvents();
    }

    // The x offset picks the hit zone inside the row. With dx 27 the press lands in the check box
    // area; with 40 or 120 it lands beyond it. The y value is always the row's vertical centre.
    QPoint point_in(const QModelIndex& index, int dx) const
    {
        const QRect rect = view()->visualRect(index);
        return QPoint(rect.left() + dx, rect.center().y());
    }

    void send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Both the viewport-local position and its global mapping are set, so handlers that read
        // either one see the same point.
        QMouseEvent event(type, QPointF(pos), QPointF(viewport()->mapToGlobal(pos)), button, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    // The press carries the button in both the button and buttons fields, and the release reports
    // no buttons held, matching what a real mouse sends.
    void click(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonPress, pos, button, button, mods);
        send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
    }

private Q_SLOTS:
    // QSignalSpy stores signal arguments as QVariants, so the pointer type must be registered
    // before a spy can record a PaneWidget argument.
    void initTestCase() { qRegisterMetaType<velmor::PaneWidget*>("velmor::PaneWidget*"); }
    void init()
    {
        QVERIFY(test::open_window(program_, window_));
    }
    void cleanup() { test::close_window(program_, window_); }

    // Probes the edges of the check box zone on one file row. Offset 27 still toggles it on and
    // offset 2 toggles it off, while at offset 40 the current index moves to the row.
    void check_box_hit_area_is_28_pixels()
    {
        test::make_files(sub("h"), 3);
        open(QStringLiteral("h"));
        click(point_in(at("h/f0001"), 27));
        QCOMPARE(shown("h/f0001"), Qt::Checked);
        click(point_in(at("h/f0001"), 40));
        QCOMPARE(shown("h/f0001"), Qt::Checked);  // further right only selects
        QCOMPARE(view()->currentIndex().siblingAtColumn(0), at("h/f0001"));
        click(point_in(at("h/f0001"), 2));
        QCOMPARE(shown("h/f0001"), Qt::Unchecked);
        // Row 0 is the parent-folder entry, and even an offset of 5 inside it must not count as a
        // check box hit.
        QVERIFY(!view()->_checkbox_hit(model()->index(0, 0), point_in(model()->index(0, 0), 5)));  // "[..]"
    }

    // The folder's own true rule makes it draw Checked even with an unchecked file below it. After
    // the first box click the store holds a single rule, so only the second click turns the folder
    // off.
    void clicks_on_a_folder_with_an_exception()
    {
        QDir().mkpath(sub("x/folder"));
        test::write_file(sub("x/folder/keep.txt"), "k");
        open(QStringLiteral("x"));
        pane()->rules().set(sub("x/folder"), true);
        pane()->rules().set(sub("x/folder/keep.txt"), false);
        QCOMPARE(shown("x/folder"), Qt::Checked);  // its own rule draws it checked
        click(point_in(at("x/folder"), 10));  // checks it again: the exception goes
        QVERIFY(pane()->rules().effective(sub("x/folder/keep.txt")));
        QCOMPARE(pane()->rules().size(), 1);
        click(point_in(at("x/folder"), 10));
        QCOMPARE(shown("x/folder"), Qt::Unchecked);
    }

    // A right-button stroke at offset 120 toggles a row by its direct rule and leaves the rules
    // below it alone. Here the folder's direct rule is true, so the first stroke unchecks it and
    // the second sets it true again.
    void right_stroke_follows_the_direct_rule()
    {
        QDir().mkpath(sub("r/folder"));
        test::write_file(sub("r/folder/inner.txt"), "i");
        open(QStringLiteral("r"));
        pane()->rules().set(sub("r/folder"), true);
        pane()->rules().set(sub("r/folder/inner.txt"), false);
        const QPoint p = point_in(at("r/folder"), 120);
        send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
        QCOMPARE(shown("r/folder"), Qt::Unchecked);
        // Checking by a right stroke leaves the exception below in place.
        send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
        // The direct rule is true again, yet the false rule on inner.txt survived both strokes.
        QVERIFY(pane()->rules().direct_state(sub("r/folder")).value_or(false));
        QVERIFY(!pane()->rules().effective(sub("r/folder/inner.txt")));
        click(point_in(at("r/folder"), 10));  // a left click checks it fully, the file too
        QVERIFY(pane()->rules().effective(sub("r/folder/inner.txt")));
        QCOMPARE(pane()->rules().size(), 1);
    }

    // With 120 files the list overflows the viewport. A right press on the first row, followed by
    // a move 60 pixels below the viewport bottom, starts the named auto-scroll timer, and the
    // stroke checks every row it passes.
    void right_stroke_scrolls_below_the_view()
    {
        test::make_files(sub("many"), 120);
        open(QStringLiteral("many"));
        QScrollBar* bar = view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 10);
        auto* timer = view()->findChild<QTimer*>(QStringLiteral("right_auto_scroll_timer"));
        QList<int> values;
        // Records the scroll bar value on each timer tick, so the step size can be checked after
        // the stroke ends.
        connect(timer, &QTimer::timeout, this, [&] { values.append(bar->value()); });
        const QPoint start = point_in(at("many/f0000"), 120);
        send(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
        const QPoint below(start.x(), viewport()->height() + 60);
        // The move reports no button change but keeps RightButton in buttons, which is how Qt
        // describes dragging with the button held.
        send(QEvent::MouseMove, below, Qt::NoButton, Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum(), 5000);
        // A short extra wait lets a few more ticks fire at the maximum before the release, so the
        // loop below also sees values that stopped at the end.
        QTest::qWait(60);
        send(QEvent::MouseButtonRelease, below, Qt::RightButton, Qt::NoButton);
        for (int i = 1; i < values.size(); ++i)
            QVERIFY(values.at(i) - values.at(i - 1) == 3 || values.at(i) == bar->maximum());
        // The first and last of the 120 rows both read Checked, so the stroke covered the whole
        // range while the view scrolled.
        QCOMPARE(shown("many/f0119"), Qt::Checked);
        QCOMPARE(shown("many/f0000"), Qt::Checked);
    }

    // Shift clicks at offset 120 check every row from the anchor to the clicked row and never
    // uncheck anything.
    void shift_ranges_only_check()
    {
        QDir().mkpath(sub("s/a_dir"));
        test::make_files(sub("s/a_dir"), 2, QStringLiteral("in"));
        test::make_files(sub("s"), 8);
        open(QStringLiteral("s"));
        const QModelIndex row3 = at("s/f0002");
        const QModelIndex row7 = at("s/f0006");
        click(point_in(row7, 120), Qt::LeftButton, Qt::ShiftModifier);  // no anchor yet
        QVERIFY(pane()->rules().empty());
        view()->expand(at("s/a_dir"));
        QTRY_VERIFY(at("s/a_dir/in0001").isValid());
        pane()->rules().set(sub("s/f0004"), false);  // an explicit uncheck inside the range stays checked after
        // A plain click outside the box selects a_dir and makes it the anchor without checking it.
        click(point_in(at("s/a_dir"), 120));  // the anchor
        click(point_in(row7, 120), Qt::LeftButton, Qt::ShiftModifier);
        // The range from a_dir down to f0006 takes in a_dir's two expanded children and every file
        // up to f0006, while f0007 below it stays unchecked.
        for (const char* name : {"s/a_dir", "s/a_dir/in0000", "s/a_dir/in0001", "s/f0000", "s/f0004", "s/f0006"})
            QVERIFY2(shown(QLatin1String(name)) == Qt::Checked, name);
        QCOMPARE(shown("s/f0007"), Qt::Unchecked);
        pane()->rules().set(sub("s/f0001"), false);
        // This range from a_dir to f0002 re-checks f0001, which was just unchecked. f0003 lies
        // outside the range but keeps the check from the first one.
        click(point_in(row3, 120), Qt::LeftButton, Qt::ShiftModifier);  // anchor unchanged by Shift-clicks
        QCOMPARE(shown("s/f0001"), Qt::Checked);
        QCOMPARE(shown("s/f0003"), Qt::Checked);  // still checked from the first range
    }

    // Double clicks on the current folder's row toggle its expansion. On a file they leave the
    // location unchanged, on a folder in any column they enter it, and on the parent entry they go
    // back up.
    void double_clicks()
    {
        QDir().mkpath(sub("d/inner"));
        test::write_file(sub("d/file.txt"), "x");
        open(QStringLiteral("d"));
        // The current folder's row is taken as the last root row, which open has already expanded.
        const QModelIndex current = model()->index_for_row(model()->root_rows().back());
        QVERIFY(view()->isExpanded(current));
        view()->_double_clicked(current);
        QVERIFY(!view()->isExpanded(current));
        view()->_double_clicked(current);
        QVERIFY(view()->isExpanded(current));
        view()->_double_clicked(at("d/file.txt"));
        QCOMPARE(pane()->current_path(), sub("d"));
        view()->_double_clicked(at("d/inner").siblingAtColumn(2));
        QCOMPARE(pane()->current_path(), sub("d/inner"));
        view()->_double_clicked(model()->index(0, 0));  // "[..]"
        QCOMPARE(pane()->current_path(), sub("d"));
    }

    void drag_and_drop()
    {
        QDir().mkpath(sub("g/folder"));
        test::make_files(sub("g"), 3);
        open(QStringLiteral("g"));
        pane()->rules().set(sub("g/f0001"), true);
        pane()->rules().set(sub("g/folder"), true);
        // An unchecked row drags a new rule set holding only itself. A checked row drags the
        // pane's own shared rules object, compared here by pointer.
        const auto single = view()->drag_rules_for(at("g/f0002"));
        QCOMPARE(single->selected_roots(), QStringList{sub("g/f0002")});
        QCOMPARE(view()->drag_rules_for(at("g/f0001")).get(), pane()->rules_ptr().get());
        const std::unique_ptr<QMimeData> payload = make_pane_payload(QStringLiteral("left"), pane()->rules());
        // The payload's URLs are the checked roots as local file URLs, in the order f0001 then
        // folder.
        QCOMPARE(payload->urls(), (QList<QUrl>{QUrl::fromLocalFile(sub("g/f0001")), QUrl::fromLocalFile(sub("g/folder"))}));

        QCOMPARE(view()->_destination_at(point_in(model()->index(0, 0), 40)), sub("g"));  // "[..]": this folder
        // A file row targets the folder shown; only a folder row targets itself.
        QCOMPARE(view()->_destination_at(point_in(at("g/f0000"), 40)), sub("g"));
        QCOMPARE(view()->_destination_at(point_in(at("g/folder"), 40)), sub("g/folder"));

        QSignalSpy spy(view(), &FastLocalTree::paneDropped);
        const std::unique_ptr<QMimeData> from_right = make_pane_payload(QStringLiteral("right"), pane()->rules());
        const QPoint drop_at = point_in(at("g/folder"), 40);
        // The enter event goes first so the viewport accepts the drag before the drop arrives.
        QDragEnterEvent enter(drop_at, Qt::CopyAction, from_right.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QDropEvent drop(drop_at, Qt::CopyAction, from_right.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &drop);
        QCOMPARE(spy.size(), 1);
        // Argument 2 of paneDropped carries the destination folder computed from the drop point.
        QCOMPARE(spy.at(0).at(2).toString(), sub("g/folder"));
        QDropEvent self(drop_at, Qt::CopyAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &self);
        QCOMPARE(spy.size(), 1);  // a pane's own drag dropped on itself does nothing
    }

    // Choosing the large mode applies to both panes at once. The selection colour appears only in
    // the active pane's style sheet and moves with Tab, while both panes keep the row height and
    // icon size.
    void view_modes_keep_the_active_look_across_tab()
    {
        test::make_files(sub("v"), 2);
        open(QStringLiteral("v"));
        for (QAction* action : window_->view_mode_group()->actions())
            if (action->data().toString() == QLatin1String("large"))
                action->trigger();
        for (PaneWidget* p : {window_->left(), window_->right()}) {
            QCOMPARE(p->fast_tree()->iconSize(), QSize(32, 32));
            QVERIFY(p->fast_tree()->isHeaderHidden());
            QVERIFY(p->fast_tree()->styleSheet().contains(QStringLiteral("height: 38px")));
        }
        const QString selection = QStringLiteral("QTreeView::item:selected { background: #98c9e8");
        QVERIFY(window_->left()->fast_tree()->styleSheet().contains(selection));
        QVERIFY(!window_->right()->fast_tree()->styleSheet().contains(selection));
        QTest::keyClick(view(), Qt::Key_Tab);
        QVERIFY(window_->right()->fast_tree()->styleSheet().contains(selection));
        QVERIFY(window_->right()->fast_tree()->styleSheet().contains(QStringLiteral("height: 38px")));
        // After Tab the left pane is no longer active and gets the thinner border; the right pane
        // gets the thicker one.
        QVERIFY(window_->left()->styleSheet().contains(QStringLiteral("border: 1px solid")));
        QVERIFY(window_->right()->styleSheet().contains(QStringLiteral("border: 2px solid")));
        // The tree view takes the recorded mode when the pane switches to it.
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/v"));
        // The generic tree shows 48-pixel icons for the same large mode where the fast tree shows
        // 32, and it also hides its header.
        QCOMPARE(pane()->tree()->iconSize(), QSize(48, 48));
        QVERIFY(pane()->tree()->isHeaderHidden());
    }

    // The label compares the checked size, files and folders with the folder's totals. Files of
    // 1024 and 2048 bytes give 3.0 KB in two files, plus one folder.
    void statistics_in_the_fast_view()
    {
        QDir().mkpath(sub("st/dir"));
        test::write_file(sub("st/a"), QByteArray(1024, 'a'));
        test::write_file(sub("st/b"), QByteArray(2048, 'b'));
        open(QStringLiteral("st"));
        // Polled, because the totals may arrive after open returns.
        QTRY_COMPARE(pane()->selection_label()->text(),
                     QStringLiteral("용량: 0 B / 3.0 KB    파일: 0 / 2    폴더: 0 / 1"));
        // Offset 10 lies in the check box, so b is checked and the label shows its 2.0 KB as one
        // of two files.
        click(point_in(at("st/b"), 10));
        QCOMPARE(pane()->selection_label()->text(), QStringLiteral("용량: 2.0 KB / 3.0 KB    파일: 1 / 2    폴더: 0 / 1"));
        // After Ctrl+A the label counts one folder and no files or bytes, while a still reads as
        // Checked.
        QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(pane()->selection_label()->text(), QStringLiteral("용량: 0 B / 3.0 KB    파일: 0 / 2    폴더: 1 / 1"));
        QCOMPARE(shown("st/a"), Qt::Checked);
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestFastLocalTree)
#include "test_fast_local_tree.moc"
