/*
 * Drives the left pane's tree view of the main window with synthetic mouse, key and drag events,
 * then checks the check boxes, selection rules, navigation, scrolling, drop targets, styling and
 * status figures. Most tests run three times through add_kinds(): over a local folder, over the
 * same folder packed into a ZIP archive, and over a folder backend whose listing is delayed.
 * open() builds the chosen backend and waits until listing and metadata work have drained, and
 * sub() turns a relative name into the path that backend uses. Tests that take no data rows call
 * switch_to_local directly and build paths with disk(). init() opens a fresh window for each test,
 * and cleanup() resets it and empties the temporary folder.
 */
#include "core/app/app_constants.h"
#include "core/backends/zip_backend.h"
#include "gui/app/main_window.h"
#include "gui/app/theme.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_drag.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace velmor;

// Every gesture of the pane's one view, over a local folder, the same folder
// inside a ZIP file, and the same folder on a slow server-like backend that
// lists on a worker thread.
class TestPaneView : public QObject {
    Q_OBJECT

private:
    // Shared window harness: init() opens and shows it before every test, and cleanup() resets it
    // afterwards.
    test::WindowFixture fixture_;
    // One temporary folder for the whole run; cleanup() empties it between tests but never removes
    // it, so every backend kind reads from the same place.
    QTemporaryDir dir_;
    // Written only by open() from the data row and never cleared in cleanup(), so a test that does
    // not call open() must not rely on sub().
    QString kind_;

    // All gestures target the left pane; model() and viewport() are reached through its view on
    // each call, so they follow the pane when it swaps backend.
    PaneWidget* pane() const { return fixture_.window().left(); }
    PaneView* view() const { return pane()->view(); }
    PaneModel* model() const { return view()->pane_model(); }
    QWidget* viewport() const { return view()->viewport(); }
    QString disk(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    // The pane's path of an entry under the temporary folder.
    QString sub(const QString& relative) const
    {
        // A local pane uses absolute disk paths. The ZIP and folder backends are rooted at the
        // temporary folder, so "work/d0" becomes "/work/d0".
        return kind_ == QLatin1String("local") ? disk(relative) : QStringLiteral("/") + relative;
    }
    // Returns an invalid index for a row that has not been listed yet, which is why tests call
    // expand() and check isValid() before using children.
    QModelIndex at(const QString& relative) const { return model()->index_for_path(sub(relative)); }
    // The last root row is the folder the pane shows; the model's top-level row 0 is the "[..]"
    // entry that several tests check separately.
    QModelIndex current_folder() const { return model()->index_for_row(model()->root_rows().back()); }
    // The i-th listed child of the shown folder, in whatever order the model sorts it.
    QModelIndex row(int i) const { return model()->index(i, 0, current_folder()); }
    Qt::CheckState shown(const QModelIndex& index) const
    {
        // The check-state role comes back as an int, so it is cast to compare against
        // Qt::CheckState values.
        return Qt::CheckState(model()->data(index, Qt::CheckStateRole).toInt());
    }
    Qt::CheckState shown(const QString& relative) const { return shown(at(relative)); }

    // Every test with a matching _data slot runs once per row, so each gesture is checked against
    // all three backends.
    static void add_kinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("local folder") << QStringLiteral("local");
        QTest::newRow("zip folder") << QStringLiteral("zip");
        QTest::newRow("slow server folder") << QStringLiteral("server");
    }

    // Both counters must reach zero within 10 s. processEvents() then delivers results that were
    // queued from the worker thread just before the counters fell.
    void wait_listed()
    {
        QTRY_COMPARE_WITH_TIMEOUT(model()->listings_in_flight(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(model()->metadata_in_flight(), 0, 10000);
        QCoreApplication::processEvents();
    }

    // Shows the folder `relative` (already made on disk) the way the row's kind says.
    void open(const QString& relative)
    {
        // QFETCH reads the current data row, so open() may only be called from a data-driven test.
        QFETCH(QString, kind);
        kind_ = kind;
        if (kind == QLatin1String("local")) {
            pane()->switch_to_local(disk(relative));
        } else if (kind == QLatin1String("zip")) {
            const QString archive = disk(QStringLiteral("all.zip"));
            // The zip tool adds to an archive that already exists, so the old one is deleted to
            // keep entries from an earlier test out of it.
            QFile::remove(archive);
            QProcess zip;
            zip.setWorkingDirectory(dir_.path());
            // Only the first path component is archived, run from the temporary folder, so entries
            // start with that folder's name and match sub(). The zip command must be on PATH.
            zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, relative.section('/', 0, 0)});
            QVERIFY(zip.waitForFinished());
            QCOMPARE(zip.exitCode(), 0);
            // The pane opens the archive at the same relative folder that a local pane would show.
            pane()->show_backend(std::make_shared<ZipBackend>(archive), sub(relative));
        } else {
            auto server = std::make_shared<test::FolderBackend>(dir_.path());
            // A 30 ms delay per listing makes results arrive on a later event-loop turn, so any
            // step that skips wait_listed() would see stale rows.
            server->set_list_delay_ms(30);
            pane()->show_backend(server, sub(relative));
        }
        // Returns only after the first listing has settled, so callers can look rows up straight
        // away.
        wait_listed();
    }

    void expand(const QString& relative)
    {
        // Must already be listed; an invalid index here means the parent was never expanded.
        const QModelIndex folder = at(relative);
        view()->expand(folder);
        // Expanding alone may not have asked for the children, so the fetch is requested
        // explicitly when the model says more can come.
        if (model()->canFetchMore(folder))
            model()->fetchMore(folder);
        wait_listed();
    }

    QPoint point_in(const QModelIndex& index, int dx) const
    {
        // Column 0's rect already includes the indentation for the row's depth, so dx is measured
        // from where that row's content starts.
        const QRect rect = view()->visualRect(index.siblingAtColumn(0));
        return QPoint(rect.left() + dx, rect.center().y());
    }
    // dx 10 falls inside the 24-pixel check zone; dx 120 in name_point lands on the name, clear of
    // the zone.
    QPoint zone_point(const QModelIndex& index) const { return point_in(index, 10); }
    QPoint name_point(const QModelIndex& index) const { return point_in(index, 120); }

    void send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Events go straight to the viewport, where QAbstractItemView handles mouse input. The
        // global position is mapped from the viewport so code that reads either coordinate sees a
        // consistent point.
        QMouseEvent event(type, QPointF(pos), QPointF(viewport()->mapToGlobal(pos)), button, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    void press(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, pos, button, button);
    }
    void move(const QPoint& pos, Qt::MouseButton held = Qt::LeftButton)
    {
        // A move carries no changing button but reports the held button in buttons, matching what
        // a real drag delivers.
        send(QEvent::MouseMove, pos, Qt::NoButton, held);
    }
    void release(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
    }
    void click(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonPress, pos, button, button, mods);
        send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
    }
    // What the system sends for a quick second click: press, release, double-click, release.
    void double_click(const QPoint& pos)
    {
        // The double-click event alone would miss the first press and release that the view's
        // single-click handling sees, so the full sequence is replayed.
        click(pos);
        send(QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
    }

    // Where a drop lands; what the window would then do with it belongs to the command tests.
    bool drop_at(const QPoint& pos, const QString& side, QString* destination)
    {
        // Cuts the window's handler so a drop only emits the signal and no copy or move is
        // started.
        QObject::disconnect(pane(), &PaneWidget::dropped, &fixture_.window(), nullptr);
        QSignalSpy spy(pane(), &PaneWidget::dropped);
        // A fresh rule set on the same backend, so the payload describes an empty selection coming
        // from the named side.
        SelectionRules rules(pane()->rules().backend_ptr());
        std::unique_ptr<QMimeData> data = make_pane_payload(side, rules);
        // Qt delivers a drop only to a widget that saw the drag enter.
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QDropEvent event(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
        // No signal means the view refused the drop, for example when it comes from this pane's
        // own side.
        if (spy.isEmpty())
            return false;
        *destination = spy.at(0).at(2).toString();
        return true;
    }

private Q_SLOTS:
    // QSignalSpy can only store signal arguments of registered types, and the dropped and
    // openRequested signals carry a PaneWidget pointer.
    void initTestCase() { qRegisterMetaType<velmor::PaneWidget*>("velmor::PaneWidget*"); }
    void init()
    {
        // A failed verify here skips the test body, so no test runs against a window that is not
        // shown.
        QVERIFY(fixture_.open_shown());
        // Opening files belongs to the window's commands; here only the request counts.
        QObject::disconnect(pane(), &PaneWidget::openRequested, &fixture_.window(), nullptr);
    }
    void cleanup()
    {
        // The window is reset before the files go, so no pane still points at a folder that is
        // being deleted.
        fixture_.reset();
        for (const QString& name : QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
            QFileInfo(disk(name)).isDir() ? (void)QDir(disk(name)).removeRecursively() : (void)QFile::remove(disk(name));
    }

    void check_zone_is_24_pixels_by_depth_data() { add_kinds(); }
    void keys_open_and_move_data() { add_kinds(); }
    void keys_open_and_move()
    {
        QDir().mkpath(disk("work/d0/inner"));
        open(QStringLiteral("work"));
        view()->setCurrentIndex(at("work/d0"));
        // Return opens the current folder row, so the pane's location moves into it.
        QTest::keyClick(view(), Qt::Key_Return);
        QCOMPARE(pane()->current_path(), sub("work/d0"));
        wait_listed();
        // Backspace goes up one level. The current row becomes the folder just left, but only
        // after the relisting, hence QTRY.
        QTest::keyClick(view(), Qt::Key_Backspace);
        QCOMPARE(pane()->current_path(), sub("work"));
        QTRY_COMPARE(pane()->current_item_path(), sub("work/d0"));  // the folder just left
        // Alt+Left and Alt+Right walk the history: back to d0, then forward to work again.
        QTest::keyClick(view(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(pane()->current_path(), sub("work/d0"));
        QTest::keyClick(view(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(pane()->current_path(), sub("work"));
        pane()->set_location(sub("work/d0/inner"));
        wait_listed();
        // Alt+Up goes to the parent of inner rather than stepping through history.
        QTest::keyClick(view(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(pane()->current_path(), sub("work/d0"));
    }

    void check_zone_is_24_pixels_by_depth()
    {
        QDir().mkpath(disk("h/dir"));
        test::make_files(disk("h/dir"), 1, QStringLiteral("in"));
        test::make_files(disk("h"), 3);
        open(QStringLiteral("h"));
        // dx 24 still toggles, so the zone includes its 24th pixel.
        click(point_in(at("h/f0001"), 24));  // the zone's right edge is inside
        QCOMPARE(shown("h/f0001"), Qt::Checked);
        // dx 30 is outside the zone: the row becomes current and its check is left alone.
        click(point_in(at("h/f0001"), 30));
        QCOMPARE(shown("h/f0001"), Qt::Checked);  // further right only selects
        QCOMPARE(view()->currentIndex().siblingAtColumn(0), at("h/f0001"));
        // dx 0 is inside the zone and toggles the row back to unchecked.
        click(point_in(at("h/f0001"), 0));
        QCOMPARE(shown("h/f0001"), Qt::Unchecked);
        expand(QStringLiteral("h/dir"));
        const QModelIndex inner = at("h/dir/in0000");
        QVERIFY(inner.isValid());
        // A child row starts exactly one indentation step to the right of its parent's rows, so
        // the zone has to move with it.
        QCOMPARE(view()->visualRect(inner).left() - view()->visualRect(at("h/f0001")).left(), view()->indentation());
        // dx 12 from the deeper row's own left edge is inside its shifted zone.
        click(point_in(inner, 12));  // one level deeper, the zone moves with the row
        QCOMPARE(shown(inner), Qt::Checked);
        // The "[..]" row has no zone at any offset, so even dx 5 is not in it.
        QVERIFY(!view()->in_check_zone(model()->index(0, 0), point_in(model()->index(0, 0), 5)));  // "[..]"
    }

    void left_stroke_from_a_checked_row_unchecks_once_data() { add_kinds(); }
    void left_stroke_from_a_checked_row_unchecks_once()
    {
        test::make_files(disk("work"), 12);
        open(QStringLiteral("work"));
        // Checks the shown folder as one rule; its rows are drawn checked by inheritance.
        pane()->check_all_current();
        QCOMPARE(shown(row(1)), Qt::Checked);
        // Pressing on a row that is already checked makes the whole stroke an uncheck stroke.
        press(zone_point(row(1)));
        move(zone_point(row(6)));
        // Moving back up over rows 6 to 4 must not toggle them a second time; every row the stroke
        // touched ends unchecked exactly once.
        move(zone_point(row(3)));  // back over painted rows: no second toggle
        release(zone_point(row(3)));
        for (int i = 1; i <= 6; ++i)
            QVERIFY2(shown(row(i)) == Qt::Unchecked, qPrintable(QString::number(i)));
        QCOMPARE(shown(row(0)), Qt::Checked);
        QCOMPARE(shown(row(7)), Qt::Checked);
        // The folder keeps its own checked rule, so its box stays checked even though its rules
        // state, tested next, is partial.
        QCOMPARE(shown(current_folder()), Qt::Checked);  // its own rule still draws it checked
        QCOMPARE(pane()->rules().visual_state(sub("work")), Qt::PartiallyChecked);
        QVERIFY(!pane()->rules().effective(sub("work/f0003")));
        QVERIFY(pane()->rules().effective(sub("work/f0007")));
        // A checked row is painted red; an unchecked one has no foreground brush, so the default
        // text colour is used.
        QCOMPARE(model()->data(row(7), Qt::ForegroundRole).value<QBrush>().color(), QColor(QStringLiteral("#ff0000")));
        QCOMPARE(model()->data(row(3), Qt::ForegroundRole).value<QBrush>().style(), Qt::NoBrush);
    }

    void fast_diagonal_stroke_paints_every_row_data() { add_kinds(); }
    void fast_diagonal_stroke_paints_every_row()
    {
        test::make_files(disk("work"), 20);
        open(QStringLiteral("work"));
        const QPoint start = zone_point(row(0));
        const QPoint end = name_point(row(15)) + QPoint(200, 0);
        press(start);
        // A single move jumps from row 0 to row 15 and far to the right of the zone. The view must
        // fill every row between the press and this point, not just the row under the cursor.
        move(end);  // one event across fifteen rows
        release(end);
        for (int i = 0; i <= 15; ++i)
            QVERIFY2(shown(row(i)) == Qt::Checked, qPrintable(QString::number(i)));
        QCOMPARE(shown(row(16)), Qt::Unchecked);
        // Sixteen rows checked one by one give sixteen separate roots rather than one folder rule.
        QCOMPARE(pane()->rules().selected_roots().size(), 16);
    }

    void left_stroke_at_the_edge_scrolls_data() { add_kinds(); }
    void left_stroke_at_the_edge_scrolls()
    {
        test::make_files(disk("work"), 120);
        open(QStringLiteral("work"));
        QScrollBar* bar = view()->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        press(zone_point(row(0)));
        // 4 px above the bottom edge lies inside the band that triggers scrolling during a left
        // stroke.
        const QPoint edge(zone_point(row(0)).x(), viewport()->height() - 4);
        move(edge);
        move(edge + QPoint(0, 1));
        release(edge);
        // Two moves inside the band scroll two single steps; there is no timer behind the left
        // stroke.
        QCOMPARE(bar->value(), 2 * bar->singleStep());  // one step per move inside the edge band
    }

    void right_stroke_below_the_view_scrolls_three_rows_per_tick_data() { add_kinds(); }
    void right_stroke_below_the_view_scrolls_three_rows_per_tick()
    {
        test::make_files(disk("many"), 120);
        open(QStringLiteral("many"));
        QScrollBar* bar = view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 10);
        // The right-button auto-scroll timer is found by its object name; the test fails if the
        // view never created it.
        auto* timer = view()->findChild<QTimer*>(QStringLiteral("right_auto_scroll_timer"));
        QVERIFY(timer != nullptr);
        QList<int> values;
        // Logs the scroll position on each tick so the step size can be checked afterwards.
        connect(timer, &QTimer::timeout, this, [&] { values.append(bar->value()); });
        const QPoint start = name_point(at("many/f0000"));
        press(start, Qt::RightButton);
        // 60 px below the viewport starts the timer instead of a one-off scroll.
        const QPoint below(start.x(), viewport()->height() + 60);
        move(below, Qt::RightButton);
        QVERIFY(timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum(), 5000);
        // Keeps the timer running past the end, so a tick that has nothing left to scroll is
        // logged as well.
        QTest::qWait(60);  // a tick at the end finds nothing left to scroll
        release(below, Qt::RightButton);
        QVERIFY(!timer->isActive());
        for (int i = 1; i < values.size(); ++i)
            QVERIFY(values.at(i) - values.at(i - 1) == 3 || values.at(i) == bar->maximum());
        // Every one of the 120 rows, including those scrolled past and never under the cursor,
        // ends checked by the right stroke.
        for (int i = 0; i < 120; ++i)
            QVERIFY2(pane()->rules().effective(sub(QStringLiteral("many/f%1").arg(i, 4, 10, QLatin1Char('0')))),
                     qPrintable(QString::number(i)));
    }

    void clicks_on_a_folder_with_an_exception_data() { add_kinds(); }
    void clicks_on_a_folder_with_an_exception()
    {
        QDir().mkpath(disk("x/folder"));
        test::write_file(disk("x/folder/keep.txt"), "k");
        open(QStringLiteral("x"));
        // A folder rule plus an opposite rule on a file inside it: the folder is checked with one
        // exception.
        pane()->rules().set(sub("x/folder"), true);
        pane()->rules().set(sub("x/folder/keep.txt"), false);
        QCOMPARE(shown("x/folder"), Qt::Checked);  // its own rule draws it checked
        // A zone click on this checked folder checks it again. The exception below is dropped,
        // leaving a single rule.
        click(zone_point(at("x/folder")));  // checks it again: the exception goes
        QVERIFY(pane()->rules().effective(sub("x/folder/keep.txt")));
        QCOMPARE(pane()->rules().size(), 1);
        // The next zone click unchecks the folder, since it no longer has an exception.
        click(zone_point(at("x/folder")));
        QCOMPARE(shown("x/folder"), Qt::Unchecked);
    }

    void right_stroke_follows_the_direct_rule_data() { add_kinds(); }
    void right_stroke_follows_the_direct_rule()
    {
        QDir().mkpath(disk("r/folder"));
        test::write_file(disk("r/folder/inner.txt"), "i");
        open(QStringLiteral("r"));
        pane()->rules().set(sub("r/folder"), true);
        pane()->rules().set(sub("r/folder/inner.txt"), false);
        const QPoint p = name_point(at("r/folder"));
        // A right click on the name toggles the folder's direct rule. The first one unchecks it.
        click(p, Qt::RightButton);
        QCOMPARE(shown("r/folder"), Qt::Unchecked);
        // Checking by a right stroke leaves the exception below in place.
        click(p, Qt::RightButton);
        // The second right click sets the direct rule back to checked, while the unchecked rule on
        // the file inside stays.
        QVERIFY(pane()->rules().direct_state(sub("r/folder")).value_or(false));
        QVERIFY(!pane()->rules().effective(sub("r/folder/inner.txt")));
        // A left zone click on the same folder checks it fully and drops the exception, leaving
        // one rule.
        click(zone_point(at("r/folder")));  // a left click checks it fully, the file too
        QVERIFY(pane()->rules().effective(sub("r/folder/inner.txt")));
        QCOMPARE(pane()->rules().size(), 1);
    }

    void press_outside_the_zone_selects_without_painting_data() { add_kinds(); }
    void press_outside_the_zone_selects_without_painting()
    {
        test::make_files(disk("work"), 5);
        open(QStringLiteral("work"));
        // A click on the name makes the row current and leaves the rules empty.
        click(name_point(row(2)));
        QCOMPARE(view()->currentIndex().siblingAtColumn(0), row(2));
        QCOMPARE(shown(row(2)), Qt::Unchecked);
        QVERIFY(pane()->rules().empty());
        // A click where a zone would be on "[..]" adds no rule either, because that row has none.
        click(zone_point(model()->index(0, 0)));  // "[..]" has no zone
        QVERIFY(pane()->rules().empty());
    }

    void shift_ranges_only_check_data() { add_kinds(); }
    void shift_ranges_only_check()
    {
        QDir().mkpath(disk("s/a_dir"));
        test::make_files(disk("s/a_dir"), 2, QStringLiteral("in"));
        test::make_files(disk("s"), 8);
        open(QStringLiteral("s"));
        // Without an anchor set by a plain click, a Shift-click does nothing at all.
        click(name_point(at("s/f0006")), Qt::LeftButton, Qt::ShiftModifier);  // no anchor yet
        QVERIFY(pane()->rules().empty());
        expand(QStringLiteral("s/a_dir"));
        QVERIFY(at("s/a_dir/in0001").isValid());
        // An explicit uncheck inside the coming range; the Shift range only ever checks, so this
        // row ends checked too.
        pane()->rules().set(sub("s/f0004"), false);  // an explicit uncheck inside the range ends checked
        click(name_point(at("s/a_dir")));  // the anchor
        // The range runs in view order from a_dir through its two expanded children and f0000 to
        // f0006, while f0007 stays out.
        click(name_point(at("s/f0006")), Qt::LeftButton, Qt::ShiftModifier);
        for (const char* name : {"s/a_dir", "s/a_dir/in0000", "s/a_dir/in0001", "s/f0000", "s/f0004", "s/f0006"})
            QVERIFY2(shown(QLatin1String(name)) == Qt::Checked, name);
        QCOMPARE(shown("s/f0007"), Qt::Unchecked);
        pane()->rules().set(sub("s/f0001"), false);
        // A Shift-click does not move the anchor, so this range runs from a_dir to f0002 again and
        // rechecks f0001.
        click(name_point(at("s/f0002")), Qt::LeftButton, Qt::ShiftModifier);  // anchor unchanged by Shift-clicks
        QCOMPARE(shown("s/f0001"), Qt::Checked);
        // A shorter second range unchecks nothing, so f0003 keeps its check from the first range.
        QCOMPARE(shown("s/f0003"), Qt::Checked);  // still checked from the first range
    }

    void double_clicks_data() { add_kinds(); }
    void double_clicks()
    {
        QDir().mkpath(disk("d/inner"));
        test::write_file(disk("d/inner/x"), "x");
        test::write_file(disk("d/file.txt"), "x");
        open(QStringLiteral("d"));
        QSignalSpy opened(pane(), &PaneWidget::openRequested);
        const QModelIndex current = current_folder();
        // The shown folder's row is expanded after opening; a double click on it toggles expansion
        // instead of navigating.
        QVERIFY(view()->isExpanded(current));
        double_click(name_point(current));
        QVERIFY(!view()->isExpanded(current));
        double_click(name_point(current));
        QVERIFY(view()->isExpanded(current));
        // A double click on a file asks for it to be opened; the location stays put.
        double_click(name_point(at("d/file.txt")));
        QCOMPARE(pane()->current_path(), sub("d"));
        QCOMPARE(opened.size(), 1);
        // The second signal argument is the file's path.
        QCOMPARE(opened.at(0).at(1).toString(), sub("d/file.txt"));
        // Opening through any column, here the size column, navigates into the folder.
        view()->open_index(at("d/inner").siblingAtColumn(2));
        QCOMPARE(pane()->current_path(), sub("d/inner"));
        wait_listed();
        // Opening "[..]" goes up to the parent folder.
        double_click(name_point(model()->index(0, 0)));  // "[..]"
        QCOMPARE(pane()->current_path(), sub("d"));
        wait_listed();
    }

    void double_click_on_a_check_box_never_opens_data() { add_kinds(); }
    void double_click_on_a_check_box_never_opens()
    {
        QDir().mkpath(disk("q/inner"));
        test::write_file(disk("q/file.txt"), "x");
        open(QStringLiteral("q"));
        QSignalSpy opened(pane(), &PaneWidget::openRequested);
        // Both clicks fall in the zone, so they act as two toggles: checked, then unchecked.
        // Nothing is opened.
        double_click(zone_point(at("q/file.txt")));
        QCOMPARE(opened.size(), 0);
        QCOMPARE(shown("q/file.txt"), Qt::Unchecked);  // two clicks on the box: checked and unchecked again
        // A folder box gets the same treatment: no navigation and no rule left over.
        double_click(zone_point(at("q/inner")));
        QCOMPARE(pane()->current_path(), sub("q"));
        QCOMPARE(shown("q/inner"), Qt::Unchecked);
        QVERIFY(pane()->rules().selected_roots().isEmpty());
    }

    void drag_carries_the_row_or_the_selection_data() { add_kinds(); }
    void drag_carries_the_row_or_the_selection()
    {
        QDir().mkpath(disk("g/folder"));
        test::make_files(disk("g"), 3);
        open(QStringLiteral("g"));
        pane()->rules().set(sub("g/f0001"), true);
        pane()->rules().set(sub("g/folder"), true);
        // An unchecked row drags alone, carried by a new rule set that holds only that row.
        const auto single = view()->drag_rules_for(at("g/f0002"));
        QCOMPARE(single->selected_roots(), QStringList{sub("g/f0002")});
        // A checked row drags the pane's whole checked set, handed over as the same shared rules
        // object.
        QCOMPARE(view()->drag_rules_for(at("g/f0001")).get(), pane()->rules_ptr().get());
        QCOMPARE(&view()->current_drag_rules(), &pane()->rules());
        // "[..]" yields no rules, so it cannot be dragged.
        QVERIFY(!view()->drag_rules_for(model()->index(0, 0)));  // "[..]" drags nothing
        const std::unique_ptr<QMimeData> payload = make_pane_payload(QStringLiteral("left"), pane()->rules());
        // The payload names the side the drag came from.
        QCOMPARE(payload->data(MIME_PANE), QByteArray("left"));
        if (kind_ == QLatin1String("local"))
            QCOMPARE(payload->urls(),
                     (QList<QUrl>{QUrl::fromLocalFile(sub("g/f0001")), QUrl::fromLocalFile(sub("g/folder"))}));
        else
            QVERIFY(!payload->hasUrls());  // only local panes add file URLs
        QMimeData broken;
        // A payload whose side bytes contain one that is not valid text; the test expects "right"
        // to be read from it.
        broken.setData(MIME_PANE, QByteArray("ri\xffght"));
        QCOMPARE(pane_payload_side(&broken), QStringLiteral("right"));
    }

    void drop_destinations_data() { add_kinds(); }
    void drop_destinations()
    {
        QDir().mkpath(disk("work/d0"));
        test::make_files(disk("work"), 30);
        open(QStringLiteral("work"));
        QString destination;
        QVERIFY(drop_at(name_point(at("work/f0003")), QStringLiteral("right"), &destination));
        // A drop on a file lands in the folder that holds it.
        QCOMPARE(destination, sub("work"));  // a file row: its folder
        QVERIFY(drop_at(name_point(at("work/d0")), QStringLiteral("right"), &destination));
        QCOMPARE(destination, sub("work/d0"));  // a folder row: the folder
        // A drop on "[..]" lands in the shown folder, not its parent.
        QVERIFY(drop_at(name_point(model()->index(0, 0)), QStringLiteral("right"), &destination));
        QCOMPARE(destination, sub("work"));  // "[..]": the folder the pane shows
        pane()->set_location(sub("work/d0"));
        wait_listed();
        // Empty space near the bottom of the short d0 listing resolves to the shown folder.
        QVERIFY(drop_at(QPoint(50, viewport()->height() - 5), QStringLiteral("right"), &destination));
        QCOMPARE(destination, sub("work/d0"));  // empty space: the current folder
        // A payload from the pane's own side is refused, and so is a side name the view does not
        // know.
        QVERIFY(!drop_at(QPoint(50, 5), QStringLiteral("left"), &destination));  // onto itself
        QVERIFY(!drop_at(QPoint(50, 5), QStringLiteral("middle"), &destination));
    }

    void drag_over_shows_the_destination_data() { add_kinds(); }
    void drag_over_shows_the_destination()
    {
        QDir().mkpath(disk("work/d0"));
        test::make_files(disk("work"), 3);
        open(QStringLiteral("work"));
        // Empty rules are enough here; only the side and where the drag hovers count.
        SelectionRules rules(pane()->rules().backend_ptr());
        const std::unique_ptr<QMimeData> data = make_pane_payload(QStringLiteral("right"), rules);
        const QPoint over = name_point(at("work/d0"));
        QDragEnterEvent enter_event(over, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter_event);
        QVERIFY(enter_event.isAccepted());
        QDragMoveEvent move_event(over, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move_event);
        QVERIFY(move_event.isAccepted());
        // While hovering, the status bar shows a fixed label followed by the destination path.
        QCOMPARE(fixture_.window().status()->text(), QStringLiteral("▶ 복사/이동 대상: 왼쪽 · ") + sub("work/d0"));
        const QModelIndex size_cell = at("work/d0").siblingAtColumn(2);
        // The target folder's row is highlighted; its size cell carries the drop highlight
        // background.
        QCOMPARE(model()->data(size_cell, Qt::BackgroundRole).value<QBrush>().color(), QColor(QStringLiteral("#bfe7eb")));
        QDragMoveEvent over_file(name_point(at("work/f0001")), Qt::CopyAction, data.get(), Qt::LeftButton,
                                 Qt::NoModifier);
        QApplication::sendEvent(viewport(), &over_file);
        // Moving onto a file clears that highlight and moves it to the shown folder, which holds
        // the file.
        QVERIFY(!model()->data(size_cell, Qt::BackgroundRole).isValid());
        QCOMPARE(model()->data(current_folder(), Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(QStringLiteral("#bfe7eb")));  // a file row: the folder that holds it
        // Leaving the view clears the highlight and restores the pane's usual status text.
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport(), &leave);
        QVERIFY(!model()->data(current_folder(), Qt::BackgroundRole).isValid());
        QVERIFY(fixture_.window().status()->text().startsWith(QStringLiteral("활성 패널: 왼쪽")));
        // A drag carrying only file URLs and no pane payload is refused at the enter event.
        QMimeData foreign;
        foreign.setUrls({QUrl::fromLocalFile(disk("x"))});
        QDragEnterEvent enter(over, Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void check_changes_reach_loaded_rows_data() { add_kinds(); }
    void check_changes_reach_loaded_rows()
    {
        QDir().mkpath(disk("work/d0"));
        test::write_file(disk("work/d0/inner.txt"), "abc");
        test::make_files(disk("work"), 2);
        open(QStringLiteral("work"));
        expand(QStringLiteral("work/d0"));
        QVERIFY(at("work/d0/inner.txt").isValid());
        QSignalSpy changed(model(), &PaneModel::checksChanged);
        // setData with the check role acts as a user's click and emits checksChanged once.
        QVERIFY(model()->setData(at("work/d0"), Qt::Checked, Qt::CheckStateRole));  // a user's click
        QCOMPARE(changed.size(), 1);
        // The already listed child follows its folder's check, while the shown folder becomes
        // partial.
        QCOMPARE(shown("work/d0/inner.txt"), Qt::Checked);
        QCOMPARE(shown(current_folder()), Qt::PartiallyChecked);
        QVERIFY(model()->setData(at("work/d0/inner.txt"), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(pane()->rules().visual_state(sub("work/d0")), Qt::PartiallyChecked);
        // Checking d0 again drops the unchecked rule on inner.txt, leaving one rule.
        QVERIFY(model()->setData(at("work/d0"), Qt::Checked, Qt::CheckStateRole));  // again: the exception goes
        QCOMPARE(shown("work/d0/inner.txt"), Qt::Checked);
        QCOMPARE(pane()->rules().size(), 1);
        // A new name renames the folder on its storage, and its check goes with it;
        // an archive refuses renames and keeps everything as it was.
        if (kind_ == QLatin1String("zip")) {
            // Archives refuse renames, so setData fails and the name stays d0.
            QVERIFY(!model()->setData(at("work/d0"), QStringLiteral("renamed"), Qt::EditRole));
            QCOMPARE(model()->data(at("work/d0")).toString(), QStringLiteral("d0"));
            return;
        }
        // A rename goes through the backend, so the folder moves on disk as well, and its check
        // goes with it to the new path.
        QVERIFY(model()->setData(at("work/d0"), QStringLiteral("renamed"), Qt::EditRole));
        QVERIFY(QFileInfo::exists(disk("work/renamed/inner.txt")));
        QCOMPARE(pane()->rules().visual_state(sub("work/renamed")), Qt::Checked);
    }

    void refresh_keeps_expanded_folders_and_the_current_row_data() { add_kinds(); }
    void refresh_keeps_expanded_folders_and_the_current_row()
    {
        QDir().mkpath(disk("r/one/two"));
        test::write_file(disk("r/one/two/early.txt"), "x");
        open(QStringLiteral("r"));
        expand(QStringLiteral("r/one"));
        expand(QStringLiteral("r/one/two"));
        view()->setCurrentIndex(at("r/one/two/early.txt"));
        test::write_file(disk("r/one/two/late.txt"), "x");
        // Returns before writing would matter: the archive was built before late.txt existed.
        if (kind_ == QLatin1String("zip"))
            return;  // an open archive does not change under the pane
        // The refresh must pick up the new file while keeping both folders expanded and early.txt
        // current.
        pane()->refresh_tree();
        QTRY_VERIFY(at("r/one/two/late.txt").isValid());
        QVERIFY(pane()->expanded_paths().contains(sub("r/one/two")));
        QTRY_COMPARE(pane()->current_item_path(), sub("r/one/two/early.txt"));
    }

    void refresh_keeps_the_scroll_position_data() { add_kinds(); }
    void refresh_keeps_the_scroll_position()
    {
        test::make_files(disk("long"), 300);
        open(QStringLiteral("long"));
        QScrollBar* bar = view()->verticalScrollBar();
        // QTRY because the scroll range grows only after the rows are laid out.
        QTRY_VERIFY(bar->maximum() > 200);
        view()->setCurrentIndex(at("long/f0150"));
        // A value half-way down plus 7, which is unlikely to match a position the view would pick
        // on its own after a reset.
        bar->setValue(bar->maximum() / 2 + 7);
        const int kept = bar->value();
        if (kind_ == QLatin1String("zip"))
            return;  // an open archive does not change under the pane
        test::write_file(disk("long/zz-late"), "x");
        pane()->refresh_tree();
        QTRY_VERIFY(at("long/zz-late").isValid());
        // After the refresh the view returns to the same scroll value and keeps f0150 current.
        QTRY_COMPARE(bar->value(), kept);
        QCOMPARE(pane()->current_item_path(), sub("long/f0150"));
    }

    void checks_survive_navigation_and_reset_with_the_backend_data() { add_kinds(); }
    void checks_survive_navigation_and_reset_with_the_backend()
    {
        QDir().mkpath(disk("work/d0"));
        test::make_files(disk("work"), 3);
        open(QStringLiteral("work"));
        // A zone click checks d0. The check must survive moving into d0 and going back.
        click(zone_point(at("work/d0")));
        pane()->set_location(sub("work/d0"));
        wait_listed();
        pane()->go_back();
        wait_listed();
        QCOMPARE(shown("work/d0"), Qt::Checked);
        // After returning, the rule still paints the row red.
        QCOMPARE(model()->data(at("work/d0"), Qt::ForegroundRole).value<QBrush>().color(), QColor("#ff0000"));
        // A new backend on the same folder brings fresh, empty rules, so d0 comes back unchecked.
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/work"));
        wait_listed();
        QVERIFY(pane()->rules().empty());
        QCOMPARE(model()->data(model()->index_for_path(QStringLiteral("/work/d0")), Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
    }

    void view_modes_keep_the_active_look_across_tab()
    {
        test::make_files(disk("v"), 2);
        pane()->switch_to_local(disk("v"));
        // Picks the large mode through the window's action whose data is "large".
        for (QAction* action : fixture_.window().view_mode_group()->actions())
            if (action->data().toString() == QLatin1String("large"))
                action->trigger();
        for (PaneWidget* p : {fixture_.window().left(), fixture_.window().right()}) {
            // The mode applies to both panes: 32-pixel icons, no header and a 38-pixel row height
            // in the style sheet.
            QCOMPARE(p->view()->iconSize(), QSize(32, 32));
            QVERIFY(p->view()->isHeaderHidden());
            QVERIFY(p->view()->styleSheet().contains(QStringLiteral("height: 38px")));
        }
        // Only the active pane carries the selection style, so it moves to the right pane after
        // Tab.
        const QString selection = QStringLiteral("QTreeView::item:selected { background: #98c9e8");
        QVERIFY(fixture_.window().left()->view()->styleSheet().contains(selection));
        QVERIFY(!fixture_.window().right()->view()->styleSheet().contains(selection));
        QTest::keyClick(view(), Qt::Key_Tab);
        QVERIFY(fixture_.window().right()->view()->styleSheet().contains(selection));
        QVERIFY(fixture_.window().right()->view()->styleSheet().contains(QStringLiteral("height: 38px")));
        // After Tab the inactive left pane has a 1-pixel frame and the active right pane a 2-pixel
        // one.
        QVERIFY(fixture_.window().left()->styleSheet().contains(QStringLiteral("border: 1px solid")));
        QVERIFY(fixture_.window().right()->styleSheet().contains(QStringLiteral("border: 2px solid")));
        // The mode stays when the pane switches to an archive or a server.
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/v"));
        QCOMPARE(pane()->view()->iconSize(), QSize(32, 32));
        QVERIFY(pane()->view()->isHeaderHidden());
    }

    // The current row of a checked file once turned black: the selection's
    // text colour painted over the check colour.
    void a_checked_current_row_stays_red()
    {
        test::write_file(disk("red/a.txt"), "x");
        test::write_file(disk("red/b.txt"), "x");
        pane()->switch_to_local(disk("red"));
        wait_listed();
        const QModelIndex a = model()->index_for_path(disk("red/a.txt"));
        const QModelIndex b = model()->index_for_path(disk("red/b.txt"));
        pane()->rules().set(disk("red/a.txt"), true);
        pane()->rules().set(disk("red/b.txt"), true);
        // The rules were set directly rather than by clicks, so the rows are repainted by hand.
        pane()->refresh_all_visuals();
        // An active pane with focus paints the current row in the selection style that is under
        // test.
        fixture_.window().set_active_pane(pane());
        view()->setFocus();
        view()->setCurrentIndex(a);
        const auto ink = [this](const QModelIndex& index) {
            // The grab skips 30 px to leave out the check box. The background is sampled 2 px from
            // the right edge, mid-height, and text_ink returns the colour that differs from it.
            const QRect rect = view()->visualRect(index).adjusted(30, 0, 0, 0);  // past the check box
            const QImage shot = view()->viewport()->grab(rect).toImage();
            return test::text_ink(shot, shot.pixelColor(shot.width() - 2, shot.height() / 2));
        };
        const QColor current = ink(a);
        const QColor other = ink(b);
        // Both rows, the current one included, must show strongly red text.
        QVERIFY2(current.red() > 180 && current.green() < 90 && current.blue() < 90, qPrintable(current.name()));
        QVERIFY2(other.red() > 180 && other.green() < 90, qPrintable(other.name()));
    }

    void unchecked_boxes_stand_out_in_both_palettes_data()
    {
        QTest::addColumn<int>("light_theme");
        QTest::newRow("light") << 1;
        QTest::newRow("dark") << 0;
    }
    void unchecked_boxes_stand_out_in_both_palettes()
    {
        QFETCH(int, light_theme);
        const QPalette saved = QApplication::palette();
        // 1 selects the light theme and 0 the dark one; the palette is then rebuilt from the
        // platform values.
        fixture_.program().platform.theme_value = light_theme;
        apply_qt_palette(*qApp, fixture_.program().platform);
        test::write_file(disk("box/a.txt"), "x");
        pane()->switch_to_local(disk("box"));
        wait_listed();
        // Restyles the view under the new palette so the grab sees it.
        pane()->update_active_selection_visual(false);  // styled again in this palette
        const QModelIndex a = model()->index_for_path(disk("box/a.txt"));
        const QRect row = view()->visualRect(a);
        // Grabs just the 24-pixel zone of the row, where the unchecked box is drawn.
        const QImage zone = view()->viewport()->grab(QRect(row.left(), row.top(), 24, row.height())).toImage();
        const QColor background(ui_colors(fixture_.program().platform).tree);
        // The palette is restored before the assertion, because a failing QVERIFY returns at once
        // and would leave it to the next tests.
        QApplication::setPalette(saved);
        const QColor outline = test::text_ink(zone, background);
        // The box outline must differ from the tree background by more than 200 in
        // test::colour_distance, in both themes.
        QVERIFY2(test::colour_distance(outline, background) > 200,
                 qPrintable(outline.name() + QStringLiteral(" on ") + background.name()));
    }

    void details_come_back_with_their_column_widths()
    {
        test::make_files(disk("w"), 2);
        pane()->switch_to_local(disk("w"));
        const auto choose = [this](const char* mode) {
            for (QAction* action : fixture_.window().view_mode_group()->actions())
                if (action->data().toString() == QLatin1String(mode))
                    action->trigger();
        };
        choose("details");
        QList<int> before;
        for (int column = 0; column < 4; ++column)
            before.append(view()->columnWidth(column));
        for (const char* other : {"list", "large"}) {
            choose(other);
            // The list and large modes widen the name column to at least 340 px.
            QVERIFY(view()->columnWidth(0) >= 340);
            choose("details");
            QList<int> after;
            for (int column = 0; column < 4; ++column)
                after.append(view()->columnWidth(column));
            // Coming back to details restores all four column widths exactly.
            QCOMPARE(after, before);
        }
    }

    void statistics_data() { add_kinds(); }
    void statistics()
    {
        QDir().mkpath(disk("st/dir1"));
        QDir().mkpath(disk("st/dir2"));
        // The four files total 10000 bytes, which the label shows as 9.8 KB, and two subfolders.
        test::write_file(disk("st/a.bin"), QByteArray(1000, 'a'));
        test::write_file(disk("st/b.bin"), QByteArray(2000, 'b'));
        test::write_file(disk("st/c.bin"), QByteArray(3000, 'c'));
        test::write_file(disk("st/d.bin"), QByteArray(4000, 'd'));
        open(QStringLiteral("st"));
        QLabel* label = pane()->selection_label();
        QTRY_COMPARE(label->text(), QStringLiteral("용량: 0 B / 9.8 KB    파일: 0 / 4    폴더: 0 / 2"));
        for (const char* name : {"st/a.bin", "st/b.bin", "st/c.bin"})
            click(zone_point(at(QLatin1String(name))));
        // Archives and servers count selected files but not their size.
        QCOMPARE(label->text(), kind_ == QLatin1String("local")
                                    ? QStringLiteral("용량: 5.9 KB / 9.8 KB    파일: 3 / 4    폴더: 0 / 2")
                                    : QStringLiteral("용량: 0 B / 9.8 KB    파일: 3 / 4    폴더: 0 / 2"));
        // Ctrl+A checks the shown folder as one root, so size and file figures drop to zero while
        // one entry is counted out of 2.
        QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(label->text(), QStringLiteral("용량: 0 B / 9.8 KB    파일: 0 / 4    폴더: 1 / 2"));
        QCOMPARE(pane()->rules().selected_roots(), QStringList{sub("st")});
        QCOMPARE(shown("st/d.bin"), Qt::Checked);
        // The clear button removes every rule, so d.bin is shown unchecked again.
        pane()->clear_checks_button()->click();
        QCOMPARE(label->text(), QStringLiteral("용량: 0 B / 9.8 KB    파일: 0 / 4    폴더: 0 / 2"));
        QCOMPARE(shown("st/d.bin"), Qt::Unchecked);
        // The check-all button checks the shown folder as a whole.
        pane()->check_all_button()->click();
        QCOMPARE(shown(current_folder()), Qt::Checked);
    }
};

// Creates the application object and runs every private slot, with its data rows, in order. The
// moc include is needed because the class is declared in this file.
QTEST_MAIN(TestPaneView)
#include "test_pane_view.moc"
