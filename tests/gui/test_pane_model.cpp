/*
 * Exercises PaneModel, the item model behind the left pane of a shown main window, against real
 * folders built in a temporary directory that lives as long as the test object. Each test writes
 * files through the test helpers, points the pane at a path or a backend, then reads rows back
 * through model() and current_row(). Longer tests attach QAbstractItemModelTester so the model's
 * invariants are checked while folders load, sort and receive metadata. Work that finishes later
 * is awaited by polling metadata_in_flight or listings_in_flight until it reaches zero. init opens
 * the fixture's window before each test and cleanup resets it afterwards.
 */
#include "gui/app/main_window.h"
#include "core/backends/zip_backend.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

using namespace velmor;

class TestPaneModel : public QObject {
    Q_OBJECT

private:
    // Owns the window under test; opened in init and reset in cleanup, so every test starts from a
    // freshly shown window.
    test::WindowFixture fixture_;
    // Shared by all tests, so each test works in its own subfolder name to keep counts exact.
    QTemporaryDir dir_;

    PaneWidget* pane() const { return fixture_.window().left(); }
    PaneModel* model() const { return pane()->view()->pane_model(); }
    // Joins a relative path onto the temporary directory, e.g. sub("t/sub") gives "<tmp>/t/sub".
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    // The last root row is the shown folder itself; when the folder has a parent, a "[..]" row
    // comes before it (see parent_row_and_current_folder). Requires at least one root row.
    const PaneRow& current_row() const { return *model()->root_rows().back(); }

    // Child names in the model's current order, used to check what a sort produced.
    QStringList child_names() const
    {
        QStringList names;
        for (const auto& row : current_row().children)
            names.append(row->name);
        return names;
    }

    void wait_for_metadata()
    {
        // Sizes and other metadata arrive after the listing; this polls for up to ten seconds
        // until no request is left.
        QTRY_COMPARE_WITH_TIMEOUT(model()->metadata_in_flight(), 0, 10000);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(fixture_.open_shown());
    }
    void cleanup() { fixture_.reset(); }

    void model_tester_through_loading_sorting_and_metadata()
    {
        QDir().mkpath(sub("t/sub/deeper"));
        QDir().mkpath(sub("flat"));
        test::make_files(sub("t"), 30);
        test::make_files(sub("t/sub"), 5, QStringLiteral("inner"));
        test::make_files(sub("flat"), 40);
        test::write_file(sub("t/big.bin"), QByteArray(5000, 'x'));
        pane()->set_location(sub("t"));
        // The tester walks every row and reads unread folders itself as it goes;
        // it is attached once a folder is shown, as a view would be.
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Lets queued events run so the folder's rows are in place before an index is looked up.
        QTest::qWait(0);
        const QModelIndex folder = model()->index_for_path(sub("t/sub"));
        QVERIFY(folder.isValid());
        pane()->view()->expand(folder);
        // Polls until the expanded folder has been read.
        QTRY_VERIFY(!model()->canFetchMore(folder));
        // Six rows: the five "inner" files plus the "deeper" folder.
        QCOMPARE(model()->rowCount(folder), 6);
        // Column 2 holds sizes, so this sort can only finish once metadata has arrived; the tester
        // meanwhile checks every layout change.
        model()->sort(2, Qt::DescendingOrder);
        wait_for_metadata();
        model()->sort(0, Qt::AscendingOrder);
        // Switching folders while the tester is attached checks that the model is reset
        // consistently.
        pane()->set_location(sub("flat"));
        wait_for_metadata();
        model()->sort(3, Qt::DescendingOrder);
    }

    void parent_row_and_current_folder()
    {
        QDir().mkpath(sub("p/child"));
        pane()->set_location(sub("p"));
        const auto& top = model()->root_rows();
        // Two rows: the "[..]" parent entry and the folder "p" itself.
        QCOMPARE(top.size(), size_t(2));
        QVERIFY(top.front()->parent_nav);
        QCOMPARE(model()->data(model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("[..]"));
        // The "[..]" row's path is the parent folder, here the temporary directory.
        QCOMPARE(model()->data(model()->index(0, 0), ROLE_PATH).toString(), dir_.path());
        // The parent entry can never be checked.
        QVERIFY(!(model()->flags(model()->index(0, 0)) & Qt::ItemIsUserCheckable));
        QCOMPARE(model()->data(model()->index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("p"));
        QVERIFY(model()->hasChildren(model()->index(1, 0)));
        pane()->set_location(QStringLiteral("/"));
        QCOMPARE(model()->root_rows().size(), size_t(1));  // a root has no "[..]"
        QCOMPARE(model()->root_rows().front()->name, QStringLiteral("/"));
    }

    void empty_and_unreadable_folders_have_no_expander()
    {
        // Three cases follow: an empty folder that was read, a path that does not exist, and a
        // folder that has not been read yet.
        QDir().mkpath(sub("e/empty"));
        pane()->set_location(sub("e/empty"));
        QVERIFY(!model()->hasChildren(model()->index_for_row(&current_row())));
        // The folder is never created, so reading it fails and the row gets no expander.
        pane()->set_location(sub("e/vanished"));
        QVERIFY(!model()->hasChildren(model()->index_for_row(&current_row())));
        // An unread folder shows an expander until it is read and found empty.
        pane()->set_location(sub("e"));
        const QModelIndex empty = model()->index_for_path(sub("e/empty"));
        QVERIFY(model()->hasChildren(empty));
        // On a local folder the read happens at once, so the very next line already sees it as
        // empty.
        model()->fetchMore(empty);
        QVERIFY(!model()->hasChildren(empty));
    }

    // With a size sort, folders stay ahead of files, and rows of equal size keep the order the
    // file system listed them in, so the expected order is read from the disk itself.
    void size_sort_keeps_groups_and_listing_order()
    {
        QDir().mkpath(sub("s/zdir"));
        QDir().mkpath(sub("s/adir"));
        for (const char* name : {"m1", "b2", "x3", "a4"})
            test::write_file(sub("s/") + QLatin1String(name), QByteArray(10, 'x'));
        test::write_file(sub("s/large"), QByteArray(100, 'x'));
        QStringList listed, listed_dirs;  // the file system's own order for equal sizes
        for (const auto& e : std::filesystem::directory_iterator(sub("s").toStdString())) {
            const QString name = QString::fromStdString(e.path().filename().string());
            // Only the four 10-byte files have two-letter names; "large" and the folders are told
            // apart by their names.
            if (name.size() == 2)
                listed.append(name);
            else if (name.endsWith(QLatin1String("dir")))
                listed_dirs.append(name);
        }
        pane()->set_location(sub("s"));
        model()->sort(2, Qt::DescendingOrder);
        wait_for_metadata();
        // "[..]" stays at the top whatever the sort.
        QCOMPARE(model()->data(model()->index(0, 0)).toString(), QStringLiteral("[..]"));
        const QStringList names = child_names();
        // Descending by size: the two folders in listing order, then "large" (100 bytes), then the
        // four 10-byte files in listing order.
        QCOMPARE(names.mid(0, 2), listed_dirs);
        QCOMPARE(names.at(2), QStringLiteral("large"));
        QCOMPARE(names.mid(3), listed);
        // Ascending keeps folders first, moves the 10-byte files to positions 2 to 5 and "large"
        // to the end.
        model()->sort(2, Qt::AscendingOrder);
        QCOMPARE(child_names().mid(2, 4), listed);
        QCOMPARE(child_names().last(), QStringLiteral("large"));
    }

    void late_metadata_of_a_left_folder_is_dropped()
    {
        // Two thousand files make the first folder's metadata slow enough to still be pending when
        // the pane moves on.
        test::make_files(sub("one"), 2000);
        QDir().mkpath(sub("two"));
        test::write_file(sub("two/f0000"), QByteArray(7, 'x'));
        pane()->set_location(sub("one"));
        pane()->set_location(sub("two"));  // before the first folder's sizes arrive
        wait_for_metadata();
        // Gives any late answer for "one" time to arrive, so a wrongly applied result would show
        // up below.
        QTest::qWait(50);
        QCOMPARE(current_row().children.size(), size_t(1));
        QCOMPARE(current_row().children.front()->size, qint64(7));
        // The size column displays the raw byte count for this small file.
        QCOMPARE(model()->data(model()->index(0, 2, model()->index_for_row(&current_row()))).toString(),
                 QStringLiteral("7"));
    }

    void colours_of_checked_and_matched_rows()
    {
        // Checks the colours the model reports for a row that is both checked and a search match,
        // and for a row that only matches.
        test::make_files(sub("c"), 3);
        pane()->set_location(sub("c"));
        const QModelIndex parent = model()->index_for_row(&current_row());
        const QModelIndex first = model()->index(0, 0, parent);
        QVERIFY(model()->setData(first, Qt::Checked, Qt::CheckStateRole));
        // f0000 is now checked and matched; f0001 is matched only.
        model()->set_search_matches({sub("c/f0000"), sub("c/f0001")});
        const QModelIndex second = model()->index(1, 0, parent);
        QCOMPARE(model()->data(first, Qt::ForegroundRole).value<QBrush>().color(), QColor("#ff0000"));
        QCOMPARE(model()->data(first, Qt::BackgroundRole).value<QBrush>().color(), QColor("#d40000"));
        QCOMPARE(model()->data(second, Qt::ForegroundRole).value<QBrush>().color(), QColor("#ffffff"));
        QVERIFY(model()->data(second, ROLE_SEARCH_MATCH).toBool());
        QCOMPARE(model()->data(first, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(model()->setData(first, int(Qt::PartiallyChecked), Qt::CheckStateRole));  // anything but 2 unchecks
        QCOMPARE(model()->data(first, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    // Refused edits must leave the file on disk untouched; only a different, non-blank name goes
    // through.
    void name_edits_that_change_nothing_are_refused()
    {
        test::make_files(sub("n"), 1);
        pane()->set_location(sub("n"));
        const QModelIndex file = model()->index(0, 0, model()->index_for_row(&current_row()));
        QVERIFY(!model()->setData(file, QStringLiteral("f0000"), Qt::EditRole));
        QVERIFY(!model()->setData(file, QStringLiteral("   "), Qt::EditRole));
        // Top-level row 0 is "[..]", whose name cannot be edited.
        QVERIFY(!model()->setData(model()->index(0, 0), QStringLiteral("x"), Qt::EditRole));
        QVERIFY(QFile::exists(sub("n/f0000")));
        // A real new name renames the file on disk (the window's rename command).
        QVERIFY(model()->setData(file, QStringLiteral("other"), Qt::EditRole));
        QVERIFY(!QFile::exists(sub("n/f0000")));
        QVERIFY(QFile::exists(sub("n/other")));
    }

    // Each row gives a file name and the extension PaneRow::ext() must return for it.
    void extensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("last dot decides") << "report.tar.gz" << "gz";
        QTest::newRow("only a leading dot") << ".bashrc" << "";
        QTest::newRow("trailing dot") << "name." << "";
        QTest::newRow("no dot") << "README" << "";
        QTest::newRow("upper case kept") << "A.TXT" << "TXT";
    }
    void extensions()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        // A bare PaneRow is enough: the extension depends only on the name.
        PaneRow row;
        row.name = name;
        QCOMPARE(row.ext(), ext);
    }

    // A link that points at a folder is shown as an ordinary row: not a folder and without an
    // expander.
    void symbolic_link_to_a_folder_is_a_plain_row()
    {
        QDir().mkpath(sub("l/real"));
        QVERIFY(QFile::link(sub("l/real"), sub("l/link")));
        pane()->set_location(sub("l"));
        const QModelIndex link = model()->index_for_path(sub("l/link"));
        QVERIFY(link.isValid());
        QVERIFY(!model()->data(link, ROLE_IS_DIR).toBool());
        QVERIFY(!model()->hasChildren(link));
    }
    // The same folder read three ways: from the disk, from a ZIP file's
    // directory, and from a slow server on a worker thread.
    void model_tester_over_an_archive_and_a_slow_server_data()
    {
        // true reads the tree from a ZIP file, false from a FolderBackend that delays each
        // listing.
        QTest::addColumn<bool>("archive");
        QTest::newRow("zip folder") << true;
        QTest::newRow("slow server folder") << false;
    }
    // Runs the same checks on both backends, where every listing may answer on a worker thread,
    // and relies on the external zip tool for the archive case.
    void model_tester_over_an_archive_and_a_slow_server()
    {
        QFETCH(bool, archive);
        QDir().mkpath(sub("t/sub/deeper"));
        test::make_files(sub("t"), 30);
        test::make_files(sub("t/sub"), 5, QStringLiteral("inner"));
        test::write_file(sub("t/big.bin"), QByteArray(5000, 'x'));
        if (archive) {
            QProcess zip;
            zip.setWorkingDirectory(dir_.path());
            // Run from the temporary directory so entries are stored under "t/", which the backend
            // then shows as "/t".
            zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), sub("t.zip"), QStringLiteral("t")});
            QVERIFY(zip.waitForFinished());
            QCOMPARE(zip.exitCode(), 0);
            pane()->show_backend(std::make_shared<ZipBackend>(sub("t.zip")), QStringLiteral("/t"));
        } else {
            auto server = std::make_shared<test::FolderBackend>(dir_.path());
            // A 20 ms delay per listing so rows arrive while the tester is watching.
            server->set_list_delay_ms(20);
            pane()->show_backend(server, QStringLiteral("/t"));
        }
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(model()->listings_in_flight(), 0);
        // 32 rows: 30 generated files, "big.bin" and the folder "sub", which comes first because
        // folders sort ahead of files.
        QCOMPARE(current_row().children.size(), size_t(32));
        QCOMPARE(current_row().children.front()->name, QStringLiteral("sub"));
        const QModelIndex folder = model()->index_for_path(QStringLiteral("/t/sub"));
        pane()->view()->expand(folder);
        // Fetching after expand must still end with the folder listed once, six rows as in the
        // local test.
        model()->fetchMore(folder);
        QTRY_COMPARE(model()->rowCount(folder), 6);
        QTRY_COMPARE(model()->listings_in_flight(), 0);
        // Sizes in this column are grouped with commas, e.g. 5000 bytes shows as "5,000".
        QCOMPARE(model()->data(model()->index_for_path(QStringLiteral("/t/big.bin")).siblingAtColumn(2)).toString(),
                 QStringLiteral("5,000"));
        model()->sort(2, Qt::DescendingOrder);
        QCOMPARE(current_row().children.front()->name, QStringLiteral("sub"));  // folders first
        // "big.bin" at 5000 bytes is expected to be the largest file.
        QCOMPARE(current_row().children.at(1)->name, QStringLiteral("big.bin"));
        model()->sort(0, Qt::AscendingOrder);
        pane()->set_location(QStringLiteral("/t/sub/deeper"));
        QTRY_COMPARE(model()->listings_in_flight(), 0);
        // "deeper" is empty, so once listed its row has no expander.
        QVERIFY(!model()->hasChildren(model()->index_for_row(&current_row())));
    }

    // With a 400 ms listing delay the pane must show a placeholder at once and later discard the
    // answer for a folder it already left.
    void slow_listing_shows_a_placeholder_and_never_blocks()
    {
        test::make_files(sub("slow"), 3);
        QDir().mkpath(sub("other"));
        test::write_file(sub("other/only.txt"), "x");
        auto server = std::make_shared<test::FolderBackend>(dir_.path());
        server->set_list_delay_ms(400);
        QSignalSpy loaded(model(), &PaneModel::childrenLoaded);
        pane()->show_backend(server, QStringLiteral("/slow"));  // returns at once
        const QModelIndex current = model()->index_for_row(&current_row());
        // Until the listing answers, the only child is the placeholder.
        QCOMPARE(model()->rowCount(current), 1);
        const QModelIndex placeholder = model()->index(0, 0, current);
        QCOMPARE(placeholder.data().toString(), QStringLiteral("불러오는 중..."));
        QVERIFY(placeholder.data(ROLE_PLACEHOLDER).toBool());
        // The placeholder has no check box, cannot have children and refuses to be checked.
        QVERIFY(!placeholder.data(Qt::CheckStateRole).isValid());
        QCOMPARE(model()->flags(placeholder), Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        QVERIFY(!model()->setData(placeholder, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model()->listings_in_flight(), 1);
        // Another folder before the first answers: the late answer is dropped.
        pane()->set_location(QStringLiteral("/other"));
        QTRY_COMPARE_WITH_TIMEOUT(model()->listings_in_flight(), 0, 5000);
        // Waits past the 400 ms delay so the dropped answer for "/slow" would have arrived by now.
        QTest::qWait(500);
        QCOMPARE(current_row().children.size(), size_t(1));
        QCOMPARE(current_row().children.front()->name, QStringLiteral("only.txt"));
        // Only the listing of "/other" is announced through childrenLoaded.
        QCOMPARE(loaded.size(), 1);
    }

    void unreadable_folder_explains_itself_once_data()
    {
        // The same failure is tested with an immediate answer and with a 50 ms delay.
        QTest::addColumn<int>("delay");
        QTest::newRow("server") << 0;
        QTest::newRow("slow server") << 50;
    }
    void unreadable_folder_explains_itself_once()
    {
        QFETCH(int, delay);
        QDir().mkpath(sub("v/gone"));
        auto server = std::make_shared<test::FolderBackend>(dir_.path());
        server->set_list_delay_ms(delay);
        pane()->show_backend(server, QStringLiteral("/v"));
        QTRY_COMPARE(model()->listings_in_flight(), 0);
        const QModelIndex gone = model()->index_for_path(QStringLiteral("/v/gone"));
        // The folder is removed after the first listing, so expanding it now fails.
        QVERIFY(QDir(sub("v/gone")).removeRecursively());
        model()->fetchMore(gone);
        QTRY_COMPARE(model()->listings_in_flight(), 0);
        // A failed read yields one note row whose text begins with the error message and which has
        // no path.
        QCOMPARE(model()->rowCount(gone), 1);
        const QModelIndex note = model()->index(0, 0, gone);
        QVERIFY(note.data().toString().startsWith(QStringLiteral("[읽기 실패: 경로를 찾을 수 없습니다")));
        QVERIFY(note.data(ROLE_PATH).toString().isEmpty());
        // Expanding again tries nothing until the folder is shown again.
        QDir().mkpath(sub("v/gone/back"));
        // The failure is remembered: even after the folder is back, nothing is fetched again and
        // the note stays.
        QVERIFY(!model()->canFetchMore(gone));
        QVERIFY(model()->index(0, 0, gone).data().toString().startsWith(QStringLiteral("[읽기 실패")));
    }
};

QTEST_MAIN(TestPaneModel)
#include "test_pane_model.moc"
