/*
 * Drives MainWindow through a shared test::WindowFixture, which opens a window over a given
 * settings Json and is reset after every test function by cleanup. Each test acts on the window
 * through keys, mouse presses, actions or direct calls. It then checks the status label, the
 * panes' paths, headers and splitter, and the settings file read back by saved(). Restart tests
 * open a second window after the first and expect it to pick up what the first wrote. Tests that
 * send input or check layout first show the window and wait until it is exposed, because focus and
 * splitter sizes depend on it.
 */
#include "core/app/json_io.h"
#include "gui/app/main_window.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velmor;

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Holds the window and the test program; make_window hands out a pointer into it, so tests
    // never delete the window themselves.
    test::WindowFixture fixture_;

    MainWindow* make_window(const Json& settings = Json()) { return &fixture_.open(settings); }

    // Reads the settings file from disk on each call, so the result reflects every write the
    // window has made so far.
    Json saved() { return load_json(fixture_.program().context.paths.settings_file, Json()); }

    // Matches on the action's data string, not its text; callers dereference the result, so they
    // pass only modes the group holds.
    static QAction* view_action(MainWindow& window, const QString& mode)
    {
        for (QAction* action : window.view_mode_group()->actions())
            if (action->data().toString() == mode)
                return action;
        return nullptr;
    }

private Q_SLOTS:
    // QtTest runs this after every test function, so each test starts from a fresh fixture and no
    // window or settings carry over.
    void cleanup() { fixture_.reset(); }

    // With no settings the left pane is active at the root, and neither startup restoring nor
    // geometry restoring has happened.
    void start_up_shows_the_left_pane_and_writes_nothing()
    {
        auto window = make_window();
        QCOMPARE(window->active_pane(), window->left());
        QCOMPARE(window->status()->text(), QStringLiteral("활성 패널: 왼쪽 · LOCAL · /"));
        QCOMPARE(window->windowTitle(), QStringLiteral("velmor Deruvuziv " VELMOR_VERSION));
        QVERIFY(!window->restoring_startup_state());
        QVERIFY(!window->geometry_restored());
        // The one write of a start is the repair of the default tools (with the
        // repaired lists beside them); nothing of the window's own state.
        const Json written = saved();
        QVERIFY(written.contains("external_tools"));
        // Each of these keys is window state that a close would write, so finding any of them
        // means the start wrote more than the tool repair.
        for (const char* key : {"geometry", "splitter_sizes", "left_path", "right_path", "left_sort_column"})
            QVERIFY2(!written.contains(key), key);
        // Eight function-key buttons, where index 3 carries the F4 label.
        QCOMPARE(window->fn_buttons().size(), 8);
        QCOMPARE(window->fn_buttons().at(3)->text(), QStringLiteral("F4 복사"));
    }

    void damaged_settings_are_kept_and_told()
    {
        // An unterminated object, so parsing fails and the window must fall back without losing
        // the bytes.
        test::write_file(fixture_.program().context.paths.settings_file, "{\"view_mode\": ");
        auto window = make_window();
        // The status line names the backup, and the backup holds the damaged text byte for byte.
        QVERIFY(window->status()->text().contains(QStringLiteral("settings.json.broken")));
        QFile kept(fixture_.program().context.paths.settings_file + QStringLiteral(".broken"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"view_mode\": "));
    }

    void tab_switches_panes_and_focus()
    {
        auto window = make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->left()->view()->setFocus();
        // The key goes to the focused pane view, the path a real key press takes, rather than to
        // the window.
        QTest::keyClick(window->left()->view(), Qt::Key_Tab);
        QCOMPARE(window->active_pane(), window->right());
        QVERIFY(window->right()->view()->hasFocus());
        QVERIFY(window->status()->text().startsWith(QStringLiteral("활성 패널: 오른쪽 · LOCAL · ")));
        QTest::keyClick(window->right()->view(), Qt::Key_Tab);
        QCOMPARE(window->active_pane(), window->left());
        QVERIFY(window->left()->view()->hasFocus());
        // Ctrl+Tab must not be taken as a plain Tab, so the active pane stays left.
        QTest::keyClick(window->left()->view(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(window->active_pane(), window->left());
    }

    // The Tab still makes the right pane active, yet focus stays on the dialog's first field
    // instead of going to the second field or to a pane.
    void tab_inside_a_dialog_keeps_the_focus()
    {
        auto window = make_window();
        window->show();
        QDialog dialog(window);
        auto* layout = new QVBoxLayout(&dialog);
        auto* first = new QLineEdit(&dialog);
        auto* second = new QLineEdit(&dialog);
        layout->addWidget(first);
        layout->addWidget(second);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(first->hasFocus());
        QCOMPARE(window->active_pane(), window->right());
    }

    void ctrl_r_reloads_left_then_right()
    {
        QTemporaryDir left_dir, right_dir;
        QStringList order;
        auto window = make_window(Json{{"left_path", left_dir.path().toStdString()},
                                       {"right_path", right_dir.path().toStdString()}});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QObject listening;  // the fixture's teardown resets the models once more, after `order` is gone
        // The lambdas capture `order` by reference; tying them to `listening` disconnects them
        // when this test returns.
        connect(window->left()->view()->model(), &QAbstractItemModel::modelReset, &listening,
                [&] { order << "left"; });
        connect(window->right()->view()->model(), &QAbstractItemModel::modelReset, &listening,
                [&] { order << "right"; });
        // The files appear only after the window has listed both folders, so only a reload can
        // show them.
        test::write_file(QDir(left_dir.path()).filePath(QStringLiteral("new-left.txt")), "x");
        test::write_file(QDir(right_dir.path()).filePath(QStringLiteral("new-right.txt")), "x");
        // One Ctrl+R on the window must reset both models, left first, as `order` records.
        QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(order, (QStringList{"left", "right"}));
        // The folder was empty, so the first child of the last root row can only be the new file.
        QCOMPARE(window->left()->view()->pane_model()->root_rows().back()->children.at(0)->name,
                 QStringLiteral("new-left.txt"));
        QCOMPARE(window->right()->view()->pane_model()->root_rows().back()->children.at(0)->name,
                 QStringLiteral("new-right.txt"));
    }

    void view_mode_survives_a_restart()
    {
        {
            auto window = make_window();
            QVERIFY(view_action(*window, QStringLiteral("details"))->isChecked());
            // Switching to list mode hides the headers and column 3 in both panes and is written
            // to the settings at once, before any close.
            view_action(*window, QStringLiteral("list"))->trigger();
            QVERIFY(window->left()->view()->isHeaderHidden());
            QVERIFY(window->right()->view()->isHeaderHidden());
            QVERIFY(window->right()->view()->isColumnHidden(3));
            QCOMPARE(saved().value("view_mode", ""), std::string("list"));
        }
        // A new window with no settings passed reads "list" back from the file.
        auto window = make_window();
        QVERIFY(view_action(*window, QStringLiteral("list"))->isChecked());
        QCOMPARE(window->left()->view_mode(), QStringLiteral("list"));
        QVERIFY(window->left()->view()->isHeaderHidden());
    }

    // Each row gives settings and the expected left sort column, sort order, view mode and
    // splitter sizes; an empty splitter list means the split should stay even.
    void restore_edge_cases_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<int>>("splitter");
        // The order value is matched without regard to case, so "DESC" reads as descending.
        QTest::newRow("DESC restores descending") << R"({"left_sort_order": "DESC", "left_sort_column": 2})" << 2
                                                  << int(Qt::DescendingOrder) << "details" << QList<int>();
        QTest::newRow("1 restores descending") << R"({"left_sort_order": "1"})" << 0 << int(Qt::DescendingOrder)
                                               << "details" << QList<int>();
        // Out-of-range column 7 ends up as column 3.
        QTest::newRow("column 7 restores column 3") << R"({"left_sort_column": 7})" << 3 << int(Qt::AscendingOrder)
                                                    << "details" << QList<int>();
        QTest::newRow("unknown view mode is details") << R"({"view_mode": "tiles"})" << 0 << int(Qt::AscendingOrder)
                                                      << "details" << QList<int>();
        QTest::newRow("two splitter sizes apply") << R"({"splitter_sizes": [400, 1000]})" << 0
                                                  << int(Qt::AscendingOrder) << "details" << QList<int>{400, 1000};
        // Three sizes cannot map onto two panes, so they are dropped and the split stays even.
        QTest::newRow("three splitter sizes are ignored") << R"({"splitter_sizes": [400, 500, 500]})" << 0
                                                          << int(Qt::AscendingOrder) << "details" << QList<int>();
        // Every value here has the wrong JSON type; each one falls back to its default without
        // stopping the others.
        QTest::newRow("wrong types are skipped")
            << R"({"splitter_sizes": ["a", "b"], "geometry": 5, "left_path": 7, "left_sort_column": "x",
                   "view_mode": null})"
            << 0 << int(Qt::AscendingOrder) << "details" << QList<int>();
    }
    void restore_edge_cases()
    {
        QFETCH(QString, json);
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, mode);
        QFETCH(QList<int>, splitter);
        auto window = make_window(Json::parse(json.toStdString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QHeaderView* header = window->left()->current_header();
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(int(header->sortIndicatorOrder()), order);
        QCOMPARE(window->left()->view_mode(), mode);
        // No row holds a usable left_path, so the left pane stays at the root in every case,
        // including left_path 7.
        QCOMPARE(window->left()->current_path(), QStringLiteral("/"));
        QVERIFY(!window->geometry_restored());
        if (!splitter.isEmpty()) {
            const QList<int> sizes = window->splitter()->sizes();
            // The splitter keeps the proportion when the window is laid out.
            QVERIFY2(sizes.at(0) * 2 < sizes.at(1), qPrintable(QStringLiteral("%1 %2").arg(sizes[0]).arg(sizes[1])));
        } else {
            const QList<int> sizes = window->splitter()->sizes();
            // An even split may differ by one pixel when the width is odd.
            QVERIFY(qAbs(sizes.at(0) - sizes.at(1)) <= 1);
        }
    }

    void saved_folders_and_a_vanished_one()
    {
        QTemporaryDir kept;
        QTemporaryDir gone;
        const QString gone_path = gone.path();
        // The path string survives the removal, so right_path names a folder that no longer exists
        // and the right pane falls back to the root.
        gone.remove();
        auto window = make_window(Json{{"left_path", kept.path().toStdString()}, {"right_path", gone_path.toStdString()}});
        QCOMPARE(window->left()->current_path(), kept.path());
        QCOMPARE(window->right()->current_path(), QStringLiteral("/"));
        // Restored folders start a fresh history.
        QCOMPARE(window->left()->nav_history(), QStringList{kept.path()});
    }

    void closing_saves_state_and_keeps_unknown_keys()
    {
        QTemporaryDir folder;
        {
            // future_key is unknown to the window and must come back unchanged after a save.
            auto window = make_window(Json{{"future_key", {{"a", 1}}}, {"right_path", folder.path().toStdString()}});
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // A sort change on the left view that the close has to write out.
            window->left()->view()->sortByColumn(2, Qt::DescendingOrder);
            window->close();
        }
        const Json s = saved();
        QCOMPARE(s.at("future_key").at("a").get<int>(), 1);
        QCOMPARE(s.at("left_path").get<std::string>(), std::string("/"));
        QCOMPARE(QString::fromStdString(s.at("right_path").get<std::string>()), folder.path());
        QCOMPARE(s.at("left_sort_column").get<int>(), 2);
        // Orders are written in lower case, "desc" and "asc", while reading also accepts "DESC"
        // and "1", as the restore rows show.
        QCOMPARE(s.at("left_sort_order").get<std::string>(), std::string("desc"));
        QCOMPARE(s.at("right_sort_order").get<std::string>(), std::string("asc"));
        QCOMPARE(s.at("splitter_sizes").size(), size_t(2));
        QVERIFY(s.at("geometry").is_string());
        // The save must leave no temporary sibling file next to the settings.
        QVERIFY(!QFile::exists(fixture_.program().context.paths.settings_file + QStringLiteral(".tmp")));

        // Opened with no settings, so the geometry, right path and sort column can only come from
        // the file the close wrote.
        auto again = make_window();
        QVERIFY(again->geometry_restored());
        QCOMPARE(again->right()->current_path(), folder.path());
        QCOMPARE(again->left()->current_header()->sortIndicatorSection(), 2);
    }

    void drop_target_status_texts()
    {
        auto window = make_window();
        // While a drop target is shown the status names the target side and folder; clearing it
        // brings back the active-pane text.
        window->show_drop_target(window->right(), QStringLiteral("/srv/D"));
        QCOMPARE(window->status()->text(), QStringLiteral("▶ 복사/이동 대상: 오른쪽 · /srv/D"));
        window->clear_drop_target_status();
        QCOMPARE(window->status()->text(), QStringLiteral("활성 패널: 왼쪽 · LOCAL · /"));
        QCOMPARE(window->pane_by_side(QStringLiteral("right")), window->right());
        // A side name other than left or right gives nullptr.
        QCOMPARE(window->pane_by_side(QStringLiteral("middle")), nullptr);
        QCOMPARE(window->other_pane(window->left()), window->right());
    }

    void status_line_follows_the_active_pane()
    {
        QTemporaryDir dir;
        const QString a = QDir(dir.path()).filePath(QStringLiteral("a"));
        QDir().mkpath(a);
        test::ToolOptions in_dir;
        in_dir.working_dir = dir.path();
        // Builds k.zip holding folder a by running zip inside dir; an exit code of 0 means the
        // archive exists for enter_archive.
        QCOMPARE(test::run_tool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("k.zip"), QStringLiteral("a")},
                                in_dir)
                     .code,
                 0);
        auto window = make_window(Json{{"left_path", dir.path().toStdString()}});
        // Restored at start: the status names the folder shown, not the default root.
        QCOMPARE(window->status()->text(), QStringLiteral("활성 패널: 왼쪽 · LOCAL · ") + dir.path());
        window->left()->set_location(a);
        QCOMPARE(window->status()->text(), QStringLiteral("활성 패널: 왼쪽 · LOCAL · ") + a);
        window->left()->enter_archive(QDir(dir.path()).filePath(QStringLiteral("k.zip")));
        // Inside an archive the status shows the archive kind and file name and the path within
        // it, starting at its root.
        QCOMPARE(window->status()->text(), QStringLiteral("활성 패널: 왼쪽 · ZIP k.zip · /"));
        // The other pane moving leaves the active pane's text alone; a summary stays until a move.
        window->right()->set_location(a);
        QCOMPARE(window->status()->text(), QStringLiteral("활성 패널: 왼쪽 · ZIP k.zip · /"));
        window->status()->setText(QStringLiteral("복사 완료"));
        // A refresh at an unchanged location must not overwrite the summary set just before.
        window->left()->refresh_tree();
        QCOMPARE(window->status()->text(), QStringLiteral("복사 완료"));
    }

    void mouse_back_goes_to_the_parent_folder()
    {
        QTemporaryDir dir;
        const QString a = QDir(dir.path()).filePath(QStringLiteral("a"));
        QDir().mkpath(a + QStringLiteral("/b"));
        auto window = make_window(Json{{"left_path", a.toStdString()}});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // History now runs a, a/b, then dir, so a history back would land on a/b.
        window->left()->set_location(a + QStringLiteral("/b"));
        window->left()->set_location(dir.path());
        // Back in history would be a/b; the mouse's back button goes up instead.
        QTest::mousePress(window->status(), Qt::BackButton);
        // The press on the status label still acts on the active left pane and moves to dir's
        // parent.
        QCOMPARE(window->left()->current_path(), QDir(dir.path() + QStringLiteral("/..")).absolutePath());
        // A press on the view's viewport works the same way and goes one level higher again.
        QTest::mousePress(window->left()->view()->viewport(), Qt::BackButton, {}, QPoint(5, 5));
        QCOMPARE(window->left()->current_path(), QDir(dir.path() + QStringLiteral("/../..")).absolutePath());
    }
};

// Builds the application object and runs each private slot as a test, with each _data slot feeding
// the rows of its partner.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
