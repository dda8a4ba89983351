#include "core/app/json_io.h"
#include "gui/app/main_window.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_tree.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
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
    std::unique_ptr<test::TestProgram> program_;
    std::unique_ptr<MainWindow> window_;
    QTemporaryDir dir_;

    PaneWidget* pane() const { return window_->left(); }
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    // Shows `path` of the temporary folder through the server-like backend, in
    // the tree view that pages its folders.
    void show_remote(const QString& path)
    {
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), path);
        QCoreApplication::processEvents();
    }

    int shown_children() const { return pane()->view_root_item()->childCount(); }

    void scroll_past_seventy_percent()
    {
        QCoreApplication::processEvents();  // let the view lay out the rows added last
        QScrollBar* bar = pane()->tree()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(test::open_window(program_, window_));
    }
    void cleanup() { test::close_window(program_, window_); }

    void folder_of_120_pages_in_fifties()
    {
        test::make_files(sub("big"), 120);
        show_remote(QStringLiteral("/big"));
        QCOMPARE(shown_children(), 50);
        QVERIFY(pane()->has_paging_state(QStringLiteral("/big")));
        scroll_past_seventy_percent();
        QCOMPARE(shown_children(), 100);
        scroll_past_seventy_percent();
        QCOMPARE(shown_children(), 120);
        QVERIFY(!pane()->has_paging_state(QStringLiteral("/big")));
        QCOMPARE(pane()->view_root_item()->child(119)->text(0), QStringLiteral("f0119"));
    }

    void rows_that_do_not_fill_the_view_get_the_rest()
    {
        test::make_files(sub("big"), 120);
        // A view taller than 120 rows has nothing to scroll, so no scroll could
        // ever ask for the second batch.
        window_->resize(1350, 4000);
        window_->splitter()->setSizes({700, 700});
        QCoreApplication::processEvents();
        show_remote(QStringLiteral("/big"));
        QTRY_COMPARE(shown_children(), 120);
    }

    void items_carry_their_roles_and_texts()
    {
        QDir().mkpath(sub("folder/inner"));
        test::write_file(sub("folder/Report.TXT"), QByteArray(1234, 'x'));
        show_remote(QStringLiteral("/folder"));
        QTreeWidgetItem* root = pane()->view_root_item();
        QCOMPARE(root->text(0), QStringLiteral("folder"));
        QCOMPARE(pane()->tree()->topLevelItem(0)->text(0), QStringLiteral("[..]"));
        QVERIFY(pane()->tree()->topLevelItem(0)->data(0, ROLE_PARENT_NAV).toBool());
        QCOMPARE(pane()->tree()->topLevelItem(0)->data(0, ROLE_PATH).toString(), QStringLiteral("/"));
        QCOMPARE(root->childCount(), 2);
        QTreeWidgetItem* folder = root->child(0);
        QCOMPARE(folder->text(0), QStringLiteral("inner"));
        QCOMPARE(folder->childCount(), 1);
        QVERIFY(folder->child(0)->data(0, ROLE_PLACEHOLDER).toBool());
        QCOMPARE(folder->child(0)->text(0), QStringLiteral("불러오는 중..."));
        QTreeWidgetItem* file = root->child(1);
        QCOMPARE(file->text(1), QStringLiteral("TXT"));
        QCOMPARE(file->text(2), QStringLiteral("1,234"));
        QCOMPARE(file->data(1, ROLE_SORT).toString(), QStringLiteral("txt"));
        QCOMPARE(file->data(2, ROLE_SORT).toLongLong(), 1234);
        QVERIFY(file->flags() & Qt::ItemIsEditable);
        QVERIFY(!(root->flags() & Qt::ItemIsEditable));
        QCOMPARE(pane()->current_path_label()->text(), QStringLiteral("/folder"));
        QCOMPARE(pane()->backend_label()->text(), QStringLiteral("SFTP u@test:22"));
    }

    void descending_sort_keeps_parent_and_folders_first()
    {
        QDir().mkpath(sub("s/dir_a"));
        test::write_file(sub("s/small"), "1");
        test::write_file(sub("s/large"), QByteArray(500, 'x'));
        show_remote(QStringLiteral("/s"));
        pane()->tree()->sortItems(2, Qt::DescendingOrder);
        QCOMPARE(pane()->tree()->topLevelItem(0)->text(0), QStringLiteral("[..]"));
        QTreeWidgetItem* root = pane()->view_root_item();
        QCOMPARE(root->child(0)->text(0), QStringLiteral("dir_a"));
        QCOMPARE(root->child(1)->text(0), QStringLiteral("large"));
        QCOMPARE(root->child(2)->text(0), QStringLiteral("small"));
        // The user's sort is stored for the pane at once.
        const Json saved = load_json(program_->context.paths.settings_file, Json());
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
        const int size_before = p->nav_history().size();
        p->refresh_tree();  // a refresh records nothing
        QCOMPARE(p->nav_history().size(), size_before);
        p->go_back();
        QCOMPARE(p->current_path(), sub("a"));
        QVERIFY(p->forward_button()->isEnabled());
        p->set_location(sub("c"));  // a new folder drops the forward part
        QVERIFY(!p->forward_button()->isEnabled());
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
        p->on_item_double_clicked(p->tree()->topLevelItem(0), 0);
        QCOMPARE(p->current_path(), QStringLiteral("/x"));
        QCOMPARE(p->nav_history(), (QStringList{"/x/y", "/x"}));  // going up is recorded
        p->set_location(QStringLiteral("/"));
        QCOMPARE(p->tree()->topLevelItemCount(), 1);  // no "[..]" at the root
        p->go_up();
        QCOMPARE(p->current_path(), QStringLiteral("/"));
    }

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
            QTest::qWait(0);
            p->current_view()->setCurrentIndex(QModelIndex());
            QCOMPARE(p->selected_destination_dir(), d);
            p->select_visible_path(d + QStringLiteral("/file.txt"));
            QCOMPARE(p->current_item_path(), d + QStringLiteral("/file.txt"));
            QCOMPARE(p->selected_destination_dir(), d);
            p->select_visible_path(d + QStringLiteral("/inner"));
            QCOMPARE(p->selected_destination_dir(), d + QStringLiteral("/inner"));
        }
    }

    void refresh_keeps_expanded_folders()
    {
        QDir().mkpath(sub("r/one/two"));
        PaneWidget* p = pane();
        show_remote(QStringLiteral("/r"));
        QTreeWidgetItem* one = p->view_root_item()->child(0);
        one->setExpanded(true);
        one->child(0)->setExpanded(true);
        test::write_file(sub("r/one/two/late.txt"), "x");
        p->refresh_tree();
        QTRY_VERIFY(p->expanded_paths().contains(QStringLiteral("/r/one/two")));
        QTreeWidgetItem* two = p->view_root_item()->child(0)->child(0);
        QCOMPARE(two->child(0)->text(0), QStringLiteral("late.txt"));
    }

    void unreadable_folder_explains_itself_once()
    {
        QDir().mkpath(sub("v/gone"));
        PaneWidget* p = pane();
        show_remote(QStringLiteral("/v"));
        QTreeWidgetItem* gone = p->view_root_item()->child(0);
        QVERIFY(QDir(sub("v/gone")).removeRecursively());
        gone->setExpanded(true);
        QCOMPARE(gone->childCount(), 1);
        QVERIFY(gone->child(0)->text(0).startsWith(QStringLiteral("[읽기 실패: 경로를 찾을 수 없습니다")));
        // Expanding again tries nothing until the folder is shown again.
        QDir().mkpath(sub("v/gone/back"));
        gone->setExpanded(false);
        gone->setExpanded(true);
        QVERIFY(gone->child(0)->text(0).startsWith(QStringLiteral("[읽기 실패")));
    }

    void search_result_entry_reads_metadata()
    {
        test::write_file(sub("e/data.bin"), QByteArray(77, 'x'));
        QDir().mkpath(sub("e"));
        test::write_file(sub("e/data.bin"), QByteArray(77, 'x'));
        const Entry file = pane()->search_result_entry(sub("e/./data.bin"));
        QCOMPARE(file.name, QStringLiteral("data.bin"));
        QCOMPARE(file.path, sub("e/data.bin"));
        QCOMPARE(file.size, qint64(77));
        QVERIFY(!file.is_dir);
        QVERIFY(file.mtime > 0);
        const Entry missing = pane()->search_result_entry(sub("e/none"));
        QVERIFY(!missing.is_dir);
        QCOMPARE(missing.size, qint64(-1));
    }
};

QTEST_MAIN(TestPaneWidget)
#include "test_pane_widget.moc"
