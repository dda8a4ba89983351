/*
 * Drives the left pane of a shown main window through GUI tests. The fixture opens a window before
 * each test and resets it after, while a temporary folder supplies the files. Remote listings go
 * through test::FolderBackend, and show_remote waits until the model reports no listings in
 * flight, so later checks read a finished tree. The checks cover how rows map to model roles and
 * columns, sorting and its saved settings, navigation history, the typed path line, the choice of
 * destination and search-result metadata. current_row reads the last root row, which is the shown
 * folder because a parent-navigation row, when present, comes first.
 */
#include "core/app/json_io.h"
#include "gui/app/main_window.h"
#include "gui/app/theme.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFocusEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace velmor;

class TestPaneWidget : public QObject {
    Q_OBJECT

private:
    // Owns the window under test; init opens and shows it and cleanup resets it, so each test
    // starts from a fresh window.
    test::WindowFixture fixture_;
    // Created once for the whole test object, so files made by one test are still there for the
    // tests after it.
    QTemporaryDir dir_;

    // Only the left pane is exercised, except where a test reaches the right one through the
    // window.
    PaneWidget* pane() const { return fixture_.window().left(); }
    // Absolute path inside the temporary folder; the FolderBackend shows the same folder under a
    // leading slash, so "/big" is sub("big").
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    PaneModel* model() const { return pane()->view()->pane_model(); }
    // The parent-navigation row, if any, comes first, so the last root row is the shown folder.
    const PaneRow& current_row() const { return *model()->root_rows().back(); }

    // Shows `path` of the temporary folder through the server-like backend,
    // which lists on a worker thread, and waits for the listing.
    void show_remote(const QString& path)
    {
        // A new backend on each call, rooted at the temporary folder.
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), path);
        // QTRY_COMPARE polls while processing events, which lets the worker thread's results reach
        // the model.
        QTRY_COMPARE(model()->listings_in_flight(), 0);
    }

private Q_SLOTS:
    void init()
    {
        // open_shown returns false when the window cannot be opened, which stops the test here.
        QVERIFY(fixture_.open_shown());
    }
    void cleanup() { fixture_.reset(); }

    // The pane's own style sheet must not paint its unusable search button in
    // the normal text colour.
    void the_disabled_search_button_looks_disabled()
    {
        // Colours the platform theme expects; the ink found in each button's image is compared
        // with these names.
        const UiColors c = ui_colors(fixture_.program().platform);
        QPushButton* search = nullptr;
        QPushButton* check_all = nullptr;
        // Both buttons are found by their visible text, so a changed label trips the QVERIFY below
        // rather than the colour checks.
        for (QPushButton* button : pane()->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("검색"))
                search = button;
            else if (button->text() == QStringLiteral("전체 체크"))
                check_all = button;
        }
        QVERIFY(search != nullptr && check_all != nullptr);
        // Both must start enabled, so the untouched button is a fair reference for the normal text
        // colour.
        QVERIFY(search->isEnabled() && check_all->isEnabled());
        search->setEnabled(false);  // as while a local search runs
        const QImage off = search->grab().toImage();
        const QImage on = check_all->grab().toImage();
        // Passes text_ink the pixel at the middle of the fourth row from the top as a reference
        // colour for the rest of the image.
        QCOMPARE(test::text_ink(off, off.pixelColor(off.width() / 2, 3)).name(), c.disabled_text);
        QCOMPARE(test::text_ink(on, on.pixelColor(on.width() / 2, 3)).name(), c.text);
    }

    void a_whole_folder_is_shown_at_once()
    {
        // Enough files to overflow the viewport; the last child being f0119 shows the listing is
        // complete and in name order.
        test::make_files(sub("big"), 120);
        show_remote(QStringLiteral("/big"));
        QCOMPARE(current_row().children.size(), size_t(120));
        QCOMPARE(current_row().children.back()->name, QStringLiteral("f0119"));
        QScrollBar* bar = pane()->view()->verticalScrollBar();
        // Lets the view lay out the new rows so the scroll bar's range is up to date.
        QCoreApplication::processEvents();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // Scrolling by whole rows leaves less than one row empty below the last one.
        const int bottom_row = pane()->view()->viewport()->height() - pane()->view()->sizeHintForRow(0);
        const QModelIndex last = pane()->view()->indexAt(QPoint(20, bottom_row));
        QVERIFY(last.isValid());
        QCOMPARE(last.data().toString(), QStringLiteral("f0119"));
    }

    void rows_carry_their_roles_and_texts()
    {
        QDir().mkpath(sub("folder/inner"));
        test::write_file(sub("folder/Report.TXT"), QByteArray(1234, 'x'));
        show_remote(QStringLiteral("/folder"));
        // At the top level, row 0 is the parent-navigation row for /folder and points at /.
        const QModelIndex nav = model()->index(0, 0);
        QCOMPARE(nav.data().toString(), QStringLiteral("[..]"));
        QVERIFY(nav.data(ROLE_PARENT_NAV).toBool());
        QCOMPARE(nav.data(ROLE_PATH).toString(), QStringLiteral("/"));
        // Unlike a file row it lacks ItemIsEditable, so the view offers no editor for it.
        QCOMPARE(model()->flags(nav), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
        const QModelIndex root = model()->index(1, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("folder"));
        // The shown folder is itself a top-level row whose children are the listing: inner and
        // Report.TXT.
        QCOMPARE(model()->rowCount(root), 2);
        const QModelIndex folder = model()->index(0, 0, root);
        QCOMPARE(folder.data().toString(), QStringLiteral("inner"));
        QVERIFY(model()->hasChildren(folder));  // an expander until it is read
        const QModelIndex file = model()->index(1, 0, root);
        // Column 1 holds the extension as written and column 2 the size with thousands separators.
        QCOMPARE(file.siblingAtColumn(1).data().toString(), QStringLiteral("TXT"));
        QCOMPARE(file.siblingAtColumn(2).data().toString(), QStringLiteral("1,234"));
        QVERIFY(model()->flags(file) & Qt::ItemIsEditable);
        QCOMPARE(pane()->current_path_label()->text(), QStringLiteral("/folder"));
        // The host and port in this label come from the test backend.
        QCOMPARE(pane()->backend_label()->text(), QStringLiteral("SFTP u@test:22"));
    }

    void descending_sort_keeps_parent_and_folders_first()
    {
        QDir().mkpath(sub("s/dir_a"));
        test::write_file(sub("s/small"), "1");
        test::write_file(sub("s/large"), QByteArray(500, 'x'));
        show_remote(QStringLiteral("/s"));
        // Column 2 holds sizes, so descending order puts large before small, yet folder rows still
        // lead whatever the direction.
        pane()->view()->sortByColumn(2, Qt::DescendingOrder);  // what a header click does
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("[..]"));
        QCOMPARE(current_row().children.at(0)->name, QStringLiteral("dir_a"));
        QCOMPARE(current_row().children.at(1)->name, QStringLiteral("large"));
        QCOMPARE(current_row().children.at(2)->name, QStringLiteral("small"));
        // The user's sort is stored for the pane at once.
        const Json saved = load_json(fixture_.program().context.paths.settings_file, Json());
        QCOMPARE(saved.at("left_sort_column").get<int>(), 2);
        QCOMPARE(saved.at("left_sort_order").get<std::string>(), std::string("desc"));
    }

    void history_rules()
    {
        QDir().mkpath(sub("a"));
        QDir().mkpath(sub("b"));
        QDir().mkpath(sub("c"));
        PaneWidget* p = pane();
        p->set_location(sub("a"));
        p->set_location(sub("a"));  // the same folder twice keeps one entry
        p->set_location(sub("b"));
        // Measured rather than fixed, because the history may already hold the folder the window
        // opened at.
        const int size_before = p->nav_history().size();
        p->refresh_tree();  // a refresh records nothing
        QCOMPARE(p->nav_history().size(), size_before);
        // Back moves one entry, to a, and makes forward possible.
        p->go_back();
        QCOMPARE(p->current_path(), sub("a"));
        QVERIFY(p->forward_button()->isEnabled());
        p->set_location(sub("c"));  // a new folder drops the forward part
        QVERIFY(!p->forward_button()->isEnabled());
        // The last two entries are a and then c, so b is gone.
        QCOMPARE(p->nav_history().mid(p->nav_history().size() - 2), (QStringList{sub("a"), sub("c")}));
        QVERIFY(p->back_button()->isEnabled());
        p->go_forward();  // nothing ahead
        QCOMPARE(p->current_path(), sub("c"));
    }

    void go_up_and_the_parent_row()
    {
        QDir().mkpath(sub("x/y"));
        PaneWidget* p = pane();
        show_remote(QStringLiteral("/x/y"));
        // Opening row 0, the [..] row, moves to the parent folder.
        p->view()->open_index(model()->index(0, 0));
        QCOMPARE(p->current_path(), QStringLiteral("/x"));
        QCOMPARE(p->nav_history(), (QStringList{"/x/y", "/x"}));  // going up is recorded
        p->set_location(QStringLiteral("/"));
        QCOMPARE(model()->root_rows().size(), size_t(1));  // no "[..]" at the root
        // At the root go_up has nowhere to go, so the pane stays.
        p->go_up();
        QCOMPARE(p->current_path(), QStringLiteral("/"));
    }

    // Each row gives a path relative to the temporary folder; the test turns it into an absolute
    // path before typing.
    void the_path_line_takes_a_typed_path_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder");   // where the pane ends up ("" = stays)
        QTest::addColumn<QString>("current");  // the current row afterwards ("" = not checked)
        QTest::newRow("folder") << "a/inner" << "a/inner" << "";
        QTest::newRow("file: its folder, the file current") << "a/note.txt" << "a" << "a/note.txt";
        QTest::newRow("blanks around a folder") << "  a  " << "a" << "";
        // An empty folder column selects the test's branch for a refused path.
        QTest::newRow("missing path says why and stays") << "a/none" << "" << "";
    }
    void the_path_line_takes_a_typed_path()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(QString, current);
        QDir().mkpath(sub("a/inner"));
        QDir().mkpath(sub("start"));
        test::write_file(sub("a/note.txt"), "x");
        PaneWidget* p = pane();
        // Every row starts from the local folder start, so the refused case can check that the
        // pane did not move.
        p->switch_to_local(sub("start"));
        QLineEdit* line = p->current_path_label();
        line->setFocus();
        // For the padded row, two spaces go around the absolute path, e.g. "  /tmp/x/a  ", because
        // padding the relative text would put the spaces inside the path.
        line->setText(typed.startsWith(QLatin1Char(' ')) ? QStringLiteral("  ") + sub(typed.trimmed()) + QStringLiteral("  ")
                                                         : sub(typed));
        // Return in the focused line submits the typed path.
        QTest::keyClick(line, Qt::Key_Return);
        if (folder.isEmpty()) {
            QCOMPARE(p->current_path(), sub("start"));
            // The scripted prompter records messages instead of showing them, and exactly one is
            // expected.
            QCOMPARE(fixture_.prompter().asked().size(), 1);
            QCOMPARE(fixture_.prompter().asked().first().title, QStringLiteral("경로 이동 실패"));
            QCOMPARE(fixture_.prompter().asked().first().text, QStringLiteral("경로를 찾을 수 없습니다.\n") + sub(typed));
            QCOMPARE(line->text(), sub(typed));  // kept for mending
            // Simulates the focus leaving for another window, as happens when a message box opens.
            QFocusEvent to_message_box(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(line, &to_message_box);
            QCOMPARE(line->text(), sub(typed));  // the message box taking the focus keeps it too
            // Escape puts the pane's current folder back into the line.
            QTest::keyClick(line, Qt::Key_Escape);
            QCOMPARE(line->text(), sub("start"));
            return;
        }
        QCOMPARE(p->current_path(), sub(folder));
        // The line shows the folder the pane moved to, not the typed text; for a file, that is its
        // folder.
        QCOMPARE(line->text(), sub(folder));
        // Typing into the other pane's line makes that pane the active one.
        PaneWidget* right = fixture_.window().right();
        // A synthetic focus-in event, with no real click, is enough to switch the active pane.
        QFocusEvent into(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(right->current_path_label(), &into);
        QCOMPARE(fixture_.window().active_pane(), right);
        QVERIFY(fixture_.prompter().asked().isEmpty());
        // For the file row the current item is set later, so it is polled.
        if (!current.isEmpty())
            QTRY_COMPARE(p->current_item_path(), sub(current));
    }

    // Runs the same checks against the remote backend first and then the local one.
    void destination_follows_the_current_item()
    {
        QDir().mkpath(sub("d/inner"));
        test::write_file(sub("d/file.txt"), "x");
        PaneWidget* p = pane();
        for (const bool remote : {true, false}) {
            const QString d = remote ? QStringLiteral("/d") : sub("d");
            if (remote)
                show_remote(d);
            else
                p->switch_to_local(d);
            // qWait(0) processes the pending events once, so the new view is ready before its
            // current index is cleared.
            QTest::qWait(0);
            p->current_view()->setCurrentIndex(QModelIndex());
            // With no current item, the destination is the shown folder itself.
            QCOMPARE(p->selected_destination_dir(), d);
            // Waits for the listings so that the paths below exist as rows.
            QTRY_COMPARE(model()->listings_in_flight(), 0);
            p->select_visible_path(d + QStringLiteral("/file.txt"));
            QCOMPARE(p->current_item_path(), d + QStringLiteral("/file.txt"));
            // A file as the current item still gives its folder; only a folder item becomes the
            // destination itself.
            QCOMPARE(p->selected_destination_dir(), d);
            p->select_visible_path(d + QStringLiteral("/inner"));
            QCOMPARE(p->selected_destination_dir(), d + QStringLiteral("/inner"));
        }
    }

    void search_result_entry_reads_metadata()
    {
        test::write_file(sub("e/data.bin"), QByteArray(77, 'x'));
        QDir().mkpath(sub("e"));
        test::write_file(sub("e/data.bin"), QByteArray(77, 'x'));
        // The ./ segment is gone from the returned path, so the path is cleaned before its
        // metadata is read.
        const Entry file = pane()->search_result_entry(sub("e/./data.bin"));
        QCOMPARE(file.name, QStringLiteral("data.bin"));
        QCOMPARE(file.path, sub("e/data.bin"));
        QCOMPARE(file.size, qint64(77));
        QVERIFY(!file.is_dir);
        QVERIFY(file.mtime > 0);
        // A missing path still yields an Entry, marked not a folder and with size -1.
        const Entry missing = pane()->search_result_entry(sub("e/none"));
        QVERIFY(!missing.is_dir);
        QCOMPARE(missing.size, qint64(-1));
    }
};

// Creates the application object and runs each private slot as a test.
QTEST_MAIN(TestPaneWidget)
#include "test_pane_widget.moc"
