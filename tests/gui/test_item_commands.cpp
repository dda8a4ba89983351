/*
 * Each slot starts from the same small tree under w, opens a shown window through the fixture,
 * points the left pane at w and makes it active; cleanup resets the fixture. The scripted prompter
 * hands out queued answers in order and records each question, which asked flattens into
 * kind|title|text strings for exact comparison. Outcomes are read from the status text, from the
 * left pane's rules, and from tree, a sorted list of every entry's path below a folder. The fake
 * platform's trash fields let a slot choose which paths the trash refuses and read back which ones
 * it took.
 */
#include "core/selection/selection_rules.h"
#include "gui/app/main_window.h"
#include "gui/commands/delete_commands.h"
#include "gui/commands/search_commands.h"
#include "gui/dialogs/search_results_dialog.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

// The search, rename and delete commands as the window runs them.
class TestItemCommands : public QObject {
    Q_OBJECT

private:
    test::WindowFixture fixture_;
    // Points into the fixture and is set to null in cleanup before the fixture resets, so a slot
    // never reaches a window from an earlier one.
    MainWindow* window_ = nullptr;
    QTemporaryDir dir_;

    test::ScriptedPrompter& prompter() { return fixture_.prompter(); }
    test::FakePlatform& platform() { return fixture_.program().platform; }
    PaneWidget* left() const { return window_->left(); }
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    // Hidden entries are included and the list is sorted, so comparisons do not depend on
    // directory order. Folders and files both appear, for example top and top/keep/other.txt.
    QStringList tree(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(folder).relativeFilePath(it.next()));
        found.sort();
        return found;
    }
    // Joins each recorded question as kind, title and text separated by '|', in the order they
    // were asked.
    QStringList asked()
    {
        QStringList all;
        for (const auto& question : fixture_.program().prompter.asked())
            all.append(question.kind + QLatin1Char('|') + question.title + QLatin1Char('|') + question.text);
        return all;
    }
    // Runs a local search to its end.
    void search_and_wait(const QString& query)
    {
        // The spy is connected before Return is pressed, so a search that finishes quickly is
        // still seen. The wait fails the slot after 10 seconds.
        QSignalSpy finished(&window_->searches(), &SearchCommands::searchFinished);
        left()->search_edit()->setText(query);
        QTest::keyClick(left()->search_edit(), Qt::Key_Return);
        QVERIFY(finished.wait(10000));
    }

private Q_SLOTS:
    void init()
    {
        // The temporary directory outlives the slots, and the rename and delete tests change it.
        // So it is wiped and the five files are written again before each slot.
        QDir(dir_.path()).removeRecursively();
        for (const char* file : {"w/top/Annual Report.txt", "w/top/annualreport.md", "w/top/keep/annual report.txt",
                                 "w/top/keep/other.txt", "w/else.txt"})
            test::write_file(sub(QLatin1String(file)), "x");
        QVERIFY(fixture_.open_shown());
        window_ = &fixture_.window();
        left()->set_location(sub("w"));
        window_->set_active_pane(left());
        // Lets the location change finish before the test acts on the pane.
        QTest::qWait(0);
    }
    void cleanup()
    {
        window_ = nullptr;
        fixture_.reset();
    }

    // Only the checked part of the tree is searched. top is checked but keep is excluded, so
    // keep/annual report.txt and else.txt are not found. The query mixes a full-width space and an
    // ASCII space, yet both Annual Report.txt and annualreport.md match, so neither case nor
    // blanks decide the match. The title and status text repeat the query exactly as typed.
    void search_shows_matches_in_a_results_window()
    {
        left()->rules().set(sub("w/top"), true);
        left()->rules().set(sub("w/top/keep"), false);
        search_and_wait(QString::fromUtf8("annual\u3000 report"));
        const QList<SearchResultsDialog*> windows = window_->searches().result_windows();
        QCOMPARE(windows.size(), 1);
        SearchResultsDialog* results = windows.first();
        QCOMPARE(results->windowTitle(), QString::fromUtf8("검색 결과 - annual\u3000 report"));
        QCOMPARE(results->table()->rowCount(), 2);
        QCOMPARE(results->table()->item(0, 0)->text(), QStringLiteral("Annual Report.txt"));
        QCOMPARE(results->table()->item(1, 0)->text(), QStringLiteral("annualreport.md"));
        // The second column holds the extension without its dot.
        QCOMPARE(results->table()->item(1, 1)->text(), QStringLiteral("md"));
        QCOMPARE(window_->status_text(), QString::fromUtf8("체크 항목 검색 완료: annual\u3000 report · 2개"));

        // Opening a result shows it highlighted in its folder; any check removes the highlight.
        left()->set_location(sub("w"));
        // The pane was moved back to w first, so the call has to navigate. It lands in w/top with
        // annualreport.md as the current item.
        QVERIFY(window_->searches().open_search_result(left(), sub("w/top/annualreport.md"), results->search_root()));
        QTest::qWait(0);
        QCOMPARE(left()->current_path(), sub("w/top"));
        QCOMPARE(left()->current_item_path(), sub("w/top/annualreport.md"));
        PaneModel* model = left()->view()->pane_model();
        // The row pointer is read once and reused after setData, so the test expects the same row
        // object to survive the check change.
        const PaneRow* row = model->_row(model->index_for_path(sub("w/top/annualreport.md")));
        QVERIFY(row != nullptr && model->is_search_match(*row));
        model->setData(model->index_for_path(sub("w/top/annualreport.md")), Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(!model->is_search_match(*row));

        // A result deleted since the search.
        QVERIFY(QFile::remove(sub("w/top/Annual Report.txt")));
        prompter().clear();
        QVERIFY(!window_->searches().open_search_result(left(), sub("w/top/Annual Report.txt"), results->search_root()));
        QCOMPARE(asked(), QStringList{QStringLiteral("warning|파일 없음|현재 존재하지 않는 경로입니다.\n") +
                                      sub("w/top/Annual Report.txt")});
        results->close();
    }

    // search_checked_items starts the walk without waiting for it. While the walk runs, searching
    // reports true and the search button is disabled. After the check change below, the finish
    // signal still comes, but no window or prompt appears and the button comes back.
    void stale_search_is_dropped()
    {
        left()->rules().set(sub("w/top"), true);
        QSignalSpy finished(&window_->searches(), &SearchCommands::searchFinished);
        window_->searches().search_checked_items(left(), QStringLiteral("annual"));
        QVERIFY(window_->searches().searching(left()));
        QVERIFY(!left()->search_button()->isEnabled());
        // Checking another item while the walk runs: its result no longer fits.
        PaneModel* model = left()->view()->pane_model();
        model->setData(model->index_for_path(sub("w/else.txt")), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(finished.wait(10000));
        QVERIFY(window_->searches().result_windows().isEmpty());
        QVERIFY(prompter().asked().isEmpty());
        QVERIFY(left()->search_button()->isEnabled());
    }

    // Two inputs that must not start a search: a query of only blanks (including a full-width
    // space) with something checked, and a real query with nothing checked. An empty status column
    // means only that the earlier status text must be gone.
    void nothing_to_search_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("status");
        QTest::newRow("blanks only reset the status line") << true << QString::fromUtf8(" \u3000 ") << "";
        QTest::newRow("nothing checked") << false << "annual" << "검색할 체크 항목이 없습니다.";
    }
    void nothing_to_search()
    {
        QFETCH(bool, checked);
        QFETCH(QString, query);
        QFETCH(QString, status);
        if (checked)
            left()->rules().set(sub("w/top"), true);
        // Seeds a known status text, so the blank case can show that the line was reset.
        window_->set_status_text(QStringLiteral("이전 글"));
        window_->searches().search_checked_items(left(), query);
        QVERIFY(!window_->searches().searching(left()));
        if (status.isEmpty())
            QVERIFY(window_->status_text() != QStringLiteral("이전 글"));
        else
            QCOMPARE(window_->status_text(), status);
        QVERIFY(window_->searches().result_windows().isEmpty());
    }

    // Renaming through the model's EditRole trims the typed name, as the status line shows, and
    // moves the folder's rules with it. The check on top now covers renamed, the exception on keep
    // still holds, and the old path is no longer effective.
    void rename_moves_the_rules_of_a_folder()
    {
        left()->rules().set(sub("w/top"), true);
        left()->rules().set(sub("w/top/keep"), false);
        PaneModel* model = left()->view()->pane_model();
        QVERIFY(model->setData(model->index_for_path(sub("w/top")), QStringLiteral("  renamed "), Qt::EditRole));
        QCOMPARE(window_->status_text(), QStringLiteral("이름 변경: top → renamed"));
        QVERIFY(QFileInfo(sub("w/renamed/keep/other.txt")).exists());
        QVERIFY(left()->rules().effective(sub("w/renamed/annualreport.md")));
        QVERIFY(!left()->rules().effective(sub("w/renamed/keep/other.txt")));
        QVERIFY(!left()->rules().effective(sub("w/top/annualreport.md")));
    }

    // Every row renames w/other, which the slot creates with x.txt inside. Typing top collides
    // with the existing folder and asks one rename-conflict question. Overwrite replaces top with
    // other's contents, while skip and cancel leave the tree as it was. ../x is refused with a
    // warning before any conflict check, so no answer is queued for it.
    void rename_conflicts_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");  // empty: nothing renamed
        QTest::newRow("overwrite onto a folder") << "overwrite" << "top" << QStringList{"else.txt", "top", "top/x.txt"};
        QTest::newRow("skip keeps both") << "skip" << "top" << QStringList();
        QTest::newRow("cancel keeps both") << "cancel" << "top" << QStringList();
        QTest::newRow("a name no file system takes") << "" << "../x" << QStringList();
    }
    void rename_conflicts()
    {
        QFETCH(QString, answer);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        test::write_file(sub("w/other/x.txt"), "x");
        // Reloads the pane so the model has a row for the folder just written.
        left()->refresh_tree();
        const QStringList before = tree(sub("w"));
        if (!answer.isEmpty())
            prompter().answer(answer);
        PaneModel* model = left()->view()->pane_model();
        const bool renamed = model->setData(model->index_for_path(sub("w/other")), typed, Qt::EditRole);
        QCOMPARE(renamed, !expected.isEmpty());
        // An empty expected list means the tree must be exactly the snapshot taken before the
        // rename.
        QCOMPARE(tree(sub("w")), expected.isEmpty() ? before : expected);
        if (answer.isEmpty())
            QCOMPARE(asked(), QStringList{QStringLiteral("warning|이름 변경|사용할 수 없는 파일/폴더 이름입니다.")});
        else
            QCOMPARE(asked(), QStringList{QStringLiteral("rename_conflict|같은 이름이 있습니다|top")});
    }

    // The fake trash refuses two of the files below the checked top folder. The queued answers are
    // recycle for the delete mode and true for the single question listing the refusals. The
    // expected tree shows the refused files gone, even though trashed records only Annual
    // Report.txt.
    void trash_refusal_asks_once()
    {
        platform().trash_dir = sub("trash");
        platform().trash_refuses = QStringList{sub("w/top/annualreport.md"), sub("w/top/keep/other.txt")};
        left()->rules().set(sub("w/top"), true);
        left()->rules().set(sub("w/top/keep/annual report.txt"), false);
        prompter().answer(QStringLiteral("recycle"));
        prompter().answer(true);
        window_->deletes().delete_checked();
        QCOMPARE(asked().size(), 2);
        // Only the checked root top is counted, so the prompt speaks of one item although top
        // holds several files.
        QCOMPARE(asked().at(0), QStringLiteral("delete_mode|삭제 확인|선택한 1개 항목을 휴지통으로 이동하시겠습니까?"));
        QVERIFY(asked().at(1).startsWith(QStringLiteral("question|휴지통 이동 실패|다음 항목을 휴지통으로 이동할 수 없습니다.\n\n")));
        QCOMPARE(window_->status_text(), QStringLiteral("휴지통으로 이동 완료"));
        // The exception and the folders holding it stay; the checks are gone.
        QCOMPARE(tree(sub("w")), (QStringList{"else.txt", "top", "top/keep", "top/keep/annual report.txt"}));
        QCOMPARE(platform().trashed, QStringList{sub("w/top/Annual Report.txt")});
        QVERIFY(left()->rules().empty());
    }

    // Unlike the slot above, no trash directory is set, and the test expects one question warning
    // of permanent deletion for the two checked items. Answering false keeps everything; a second
    // run answered true empties w.
    void delete_without_recycle_bin_asks_first()
    {
        left()->rules().set(sub("w/top"), true);
        left()->rules().set(sub("w/else.txt"), true);
        prompter().answer(false);
        window_->deletes().delete_checked();
        QCOMPARE(asked(), QStringList{QStringLiteral("question|삭제 확인|선택한 2개 항목을 삭제하시겠습니까?\n\n현재 "
                                                     "위치는 휴지통을 사용할 수 없어 영구 삭제됩니다.")});
        QVERIFY(QFileInfo::exists(sub("w/else.txt")));
        prompter().answer(true);
        window_->deletes().delete_checked();
        QCOMPARE(tree(sub("w")), QStringList());
        QCOMPARE(window_->status_text(), QStringLiteral("완전 삭제 완료"));
    }
};

// QTEST_MAIN builds the application and runs the slots. The moc include is needed for the Q_OBJECT
// class defined in this file.
QTEST_MAIN(TestItemCommands)
#include "test_item_commands.moc"
