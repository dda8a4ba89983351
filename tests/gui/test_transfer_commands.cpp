/*
 * Drives the main window's copy, move, drop, viewer and new-folder commands end to end against
 * real temporary folders. Each test starts with empty src and dst folders under one temporary
 * directory and a freshly shown window from WindowFixture. Answers are queued on the scripted
 * prompter before the command runs, and the prompter records every question asked. Long copies are
 * observed through the fixture program's on_pump hook, which runs at each step of the running
 * command. act_once_writing uses that hook to cancel, click or switch backends once bytes begin to
 * arrive.
 */
#include "core/app/json_io.h"
#include "gui/app/main_window.h"
#include "gui/commands/drop_router.h"
#include "gui/commands/transfer_commands.h"
#include "gui/commands/view_commands.h"
#include "gui/commands/zip_commands.h"
#include "gui/dialogs/transfer_dialogs.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace velmor;

class TestTransferCommands : public QObject {
    Q_OBJECT

private:
    test::WindowFixture fixture_;
    // Set in init and cleared in cleanup before the fixture is reset, so no test reaches a window
    // from an earlier one.
    MainWindow* window_ = nullptr;  // the fixture's window, for brevity
    // One temporary directory serves the whole run; init empties and rebuilds it rather than
    // creating a new one per test.
    QTemporaryDir dir_;

    test::ScriptedPrompter& prompter() { return fixture_.prompter(); }
    PaneWidget* left() const { return window_->left(); }
    PaneWidget* right() const { return window_->right(); }
    // Joins a relative name onto the temporary directory; for example, sub("src/a") gives the
    // temporary path followed by /src/a.
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    void open_both(const QString& l, const QString& r)
    {
        left()->set_location(sub(l));
        right()->set_location(sub(r));
        // A zero wait lets queued events run, so both panes have loaded their folders before the
        // test selects anything in them.
        QTest::qWait(0);
    }

    TransferProgressDialog* progress_dialog() const { return window_->findChild<TransferProgressDialog*>(); }

    // Everything in a folder, hidden temporary files included.
    static QStringList contents(const QString& folder)
    {
        // NoDotAndDotDot keeps "." and ".." out, so an untouched folder yields the empty list that
        // tests compare against.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Runs `action` once, at the first step of the running command at which
    // the copy has begun writing into `folder` (a new file may have no name
    // there until it is whole: the progress shows its first bytes then).
    void act_once_writing(const QString& folder, std::function<void()> action)
    {
        // done is a capture of the mutable lambda, so the flag lives inside this handler and
        // action fires at most once per installed handler.
        fixture_.program().on_pump = [this, folder, action, done = false](int) mutable {
            // A file bar above zero catches a copy whose target file is not yet visible by name in
            // the folder.
            const bool writing = progress_dialog() != nullptr && progress_dialog()->file_bar()->value() > 0;
            if (done || (contents(folder).isEmpty() && !writing))
                return;
            done = true;
            action();
        };
    }

    QString last_title(const QString& kind)
    {
        // Walks the record from newest to oldest and returns the title of the most recent question
        // of that kind; an empty string means none of that kind was asked.
        for (auto it = fixture_.program().prompter.asked().crbegin(); it != fixture_.program().prompter.asked().crend(); ++it)
            if (it->kind == kind)
                return it->title;
        return QString();
    }

private Q_SLOTS:
    void init()
    {
        // Removing the directory and recreating src and dst drops whatever the previous test left
        // behind.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(sub("src"));
        QDir().mkpath(sub("dst"));
        QVERIFY(fixture_.open_shown());
        window_ = &fixture_.window();
    }
    void cleanup()
    {
        window_ = nullptr;
        fixture_.reset();
    }

    void an_unscripted_question_fails_the_test()
    {
        test::write_file(sub("src/a.txt"), "a");
        open_both("src", "dst");
        left()->rules().set(sub("src/a.txt"), true);
        // The prompter's failure is marked as expected with Continue, so the checks below still
        // run afterwards.
        QEXPECT_FAIL("", "the confirmation is not scripted: the prompter must fail the test", Continue);
        window_->transfers().copy_current();
        QCOMPARE(prompter().asked().size(), 1);
        QVERIFY(!QFile::exists(sub("dst/a.txt")));  // and the command takes it as a no
    }

    void f4_copies_the_checked_items_and_clears_them()
    {
        test::make_files(sub("src"), 4);
        open_both("src", "dst");
        // f0002 is left unchecked, so only three files should arrive and the question should count
        // 3.
        for (const char* name : {"src/f0000", "src/f0001", "src/f0003"})
            left()->rules().set(sub(QLatin1String(name)), true);
        prompter().answer(true);
        QTest::keyClick(window_, Qt::Key_F4);
        QCOMPARE(prompter().asked().first().title, QStringLiteral("복사 확인"));
        QCOMPARE(prompter().asked().first().text,
                 QStringLiteral("체크된 선택 항목 3개를 다음 위치로 복사할까요?\n\n") + sub("dst"));
        QCOMPARE(QDir(sub("dst")).entryList(QDir::Files), (QStringList{"f0000", "f0001", "f0003"}));
        QVERIFY(left()->rules().empty());
        QCOMPARE(window_->status()->text(), QStringLiteral("복사 완료: 3 파일 · 0 B"));
        QVERIFY(window_->transfers().last_operation() == TransferOperation::Copy);
    }

    void f4_without_checks_uses_the_highlighted_file()
    {
        test::write_file(sub("src/only.txt"), "12345");
        open_both("src", "dst");
        // With nothing checked, the command falls back to the highlighted item, so the question
        // names only.txt instead of giving a count.
        QVERIFY(left()->view()->select_path(sub("src/only.txt")));
        prompter().answer(true);
        window_->transfers().copy_current();
        QCOMPARE(prompter().asked().first().text,
                 QStringLiteral("선택한 항목을 다음 위치로 복사할까요?\n\nonly.txt\n\n→ ") + sub("dst"));
        QCOMPARE(QFile(sub("dst/only.txt")).size(), 5);
        QVERIFY(left()->rules().empty());
        QCOMPARE(window_->status()->text(), QStringLiteral("복사 완료: 1 파일 · 5 B"));
    }

    void nothing_selected_and_declined_questions()
    {
        test::write_file(sub("src/a"), "a");
        open_both("src", "dst");
        // Row 0 is the parent entry, which is not an item to transfer, so the move reports that
        // nothing is selected without asking anything.
        left()->view()->setCurrentIndex(left()->view()->pane_model()->index(0, 0));  // "[..]"
        window_->transfers().move_current();
        QCOMPARE(last_title(QStringLiteral("information")), QStringLiteral("선택 없음"));
        left()->rules().set(sub("src/a"), true);
        // Declining leaves the file where it is and the checks set.
        prompter().answer(false);
        window_->transfers().move_current();
        QCOMPARE(last_title(QStringLiteral("question")), QStringLiteral("이동 확인"));
        QVERIFY(QFile::exists(sub("src/a")));
        QVERIFY(!left()->rules().empty());
    }

    void a_failed_transfer_keeps_the_checks()
    {
        test::write_file(sub("src/a"), "a");
        // Both panes show src, so the copy targets the folder that already holds the file and is
        // refused because source and target are the same.
        open_both("src", "src");
        left()->rules().set(sub("src/a"), true);
        prompter().answer(true);
        window_->transfers().copy_current();  // into the folder that holds it
        QCOMPARE(last_title(QStringLiteral("critical")), QStringLiteral("복사 실패"));
        QVERIFY(window_->status()->text().startsWith(QStringLiteral("복사 실패: 원본과 대상이 같습니다.")));
        QVERIFY(!left()->rules().empty());
    }

    void conflicts_go_through_the_prompter()
    {
        test::write_file(sub("src/a"), "new");
        test::write_file(sub("dst/a"), "old");
        open_both("src", "dst");
        left()->rules().set(sub("src/a"), true);
        // Each run needs two answers queued in order: yes to the confirmation, then the conflict
        // choice. "cancel" stops the whole copy and keeps the checks.
        prompter().answer(true);
        prompter().answer(QStringLiteral("cancel"));
        window_->transfers().copy_current();
        QCOMPARE(window_->status()->text(), QStringLiteral("작업이 취소되었습니다."));
        QVERIFY(!left()->rules().empty());
        prompter().answer(true);
        prompter().answer(QStringLiteral("overwrite"));
        window_->transfers().copy_current();
        QFile file(sub("dst/a"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }

    void drops_ask_copy_or_move()
    {
        test::write_file(sub("src/a"), "a");
        open_both("src", "dst");
        left()->rules().set(sub("src/a"), true);
        // The "none" choice copies and moves nothing, so the checked file stays only in src.
        prompter().answer(QStringLiteral("none"));  // "취소"
        window_->handle_drop(left(), right(), sub("dst"));
        QCOMPARE(last_title(QStringLiteral("operation")), QStringLiteral("드래그 작업 선택"));
        QVERIFY(!QFile::exists(sub("dst/a")));
        prompter().answer(QStringLiteral("move"));
        window_->handle_drop(left(), right(), sub("dst"));
        QVERIFY(QFile::exists(sub("dst/a")));
        QVERIFY(!QFile::exists(sub("src/a")));
        QVERIFY(left()->rules().empty());
        QCOMPARE(window_->status()->text(), QStringLiteral("이동 완료: 1 파일 · 1 B"));
    }

    void esc_or_close_on_the_progress_dialog_cancels_data()
    {
        // Both ways of dismissing the progress dialog must cancel the copy with the same outcome.
        QTest::addColumn<bool>("by_close_button");
        QTest::newRow("Esc") << false;
        QTest::newRow("title-bar close") << true;
    }
    void esc_or_close_on_the_progress_dialog_cancels()
    {
        QFETCH(bool, by_close_button);
        // A 3 MiB file gives the copy several pump steps, so the handler can act while the file is
        // only partly written.
        test::write_file(sub("src/big"), QByteArray(3 * 1048576, 'x'));
        open_both("src", "dst");
        left()->rules().set(sub("src/big"), true);
        bool still_shown = false;
        act_once_writing(sub("dst"), [&] {
            TransferProgressDialog* dialog = progress_dialog();
            if (by_close_button)
                dialog->close();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
            still_shown = dialog->isVisible();  // the window stays held until the copy has stopped
        });
        prompter().answer(true);
        window_->transfers().copy_current();
        QVERIFY(still_shown);
        QCOMPARE(window_->status()->text(), QStringLiteral("작업이 취소되었습니다."));
        // After cancelling, the partly written target must be gone, hidden temporary names
        // included.
        QCOMPARE(contents(sub("dst")), QStringList());
        QCOMPARE(progress_dialog(), nullptr);  // closed and gone with the command
        QVERIFY(!window_->long_command_running());
    }

    // Copying thousands of tiny files once showed the overall bar full a third
    // of the way through, and the file bar disagreeing with its own label.
    void progress_bars_agree_with_their_labels_on_many_small_files()
    {
        // Six folders of 40 files each, sized file % 7 from 0 to 6 bytes, give 240 files, of which
        // 36 are empty (files 0, 7, 14, 21, 28 and 35 in each folder).
        for (int folder = 0; folder < 6; ++folder)
            for (int file = 0; file < 40; ++file)
                test::write_file(sub(QStringLiteral("src/d%1/f%2").arg(folder).arg(file)),
                                 QByteArray(file % 7, 'x'));  // empty files among them
        open_both("src", "dst");
        // Checking src itself copies the whole tree, so it lands under dst/src.
        left()->rules().set(sub("src"), true);
        // The overall label gives bytes done over bytes total, then files done over files total;
        // captures 1 to 4 take those numbers with their thousands separators.
        const QRegularExpression total_form(QStringLiteral("(\\d[\\d,]*) B / (\\d[\\d,]*) B  ·  ([\\d,]+)/([\\d,]+) 파일"));
        const QRegularExpression file_form(QStringLiteral("현재 파일  (\\d+) B / (\\d+) B"));
        // Strips commas before parsing; for example, "1,234" becomes 1234.
        const auto number = [](const QString& text) { return QString(text).remove(QLatin1Char(',')).toLongLong(); };
        QStringList faults;
        int seen = 0;
        fixture_.program().on_pump = [&](int) {
            TransferProgressDialog* dialog = progress_dialog();
            if (dialog == nullptr)
                return;
            const auto total = total_form.match(dialog->total_label()->text());
            if (total.hasMatch()) {
                ++seen;
                const qint64 done = number(total.captured(1));
                const qint64 all = number(total.captured(2));
                // The bar must show exactly what _ratio_value gives for the label's own numbers,
                // and the next check treats 1000 as a full bar.
                if (dialog->total_bar()->value() != TransferProgressDialog::_ratio_value(done, all))
                    faults << QStringLiteral("overall bar %1 for %2").arg(dialog->total_bar()->value()).arg(total.captured(0));
                // A full bar while fewer files are done than exist is recorded as a fault.
                if (dialog->total_bar()->value() == 1000 && number(total.captured(3)) < number(total.captured(4)))
                    faults << QStringLiteral("overall bar full at ") + total.captured(0);
            }
            const auto file = file_form.match(dialog->file_label()->text());
            if (file.hasMatch() && dialog->file_bar()->value() !=
                                       TransferProgressDialog::_ratio_value(number(file.captured(1)), number(file.captured(2))))
                faults << QStringLiteral("file bar %1 for %2").arg(dialog->file_bar()->value()).arg(file.captured(0));
        };
        prompter().answer(true);
        window_->transfers().copy_current();
        // More than 100 matching updates shows the checks ran throughout the copy, not just at one
        // moment.
        QVERIFY(seen > 100);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join(QLatin1Char('\n'))));
        // count() includes "." and "..", so subtracting 2 leaves the 40 files of the last folder.
        QCOMPARE(QDir(sub("dst/src/d5")).count() - 2, 40u);
    }

    void the_window_takes_no_input_while_a_transfer_runs()
    {
        test::write_file(sub("src/big"), QByteArray(3 * 1048576, 'x'));
        open_both("src", "dst");
        window_->set_active_pane(left());
        left()->rules().set(sub("src/big"), true);
        bool held_by_dialog = false;
        act_once_writing(sub("dst"), [&] {
            // The progress dialog being the active modal widget shows the main window is blocked
            // for input during the copy.
            held_by_dialog = QApplication::activeModalWidget() == progress_dialog();
            // Esc first: asking to stop must not hand the window back early.
            QTest::keyClick(progress_dialog(), Qt::Key_Escape);
            QTest::keyClick(progress_dialog(), Qt::Key_Tab);
            // Each action from here on tries a different route into a second operation. None may
            // reach the prompter, which the single counted question checks afterwards.
            QTest::keyClick(window_->windowHandle(), Qt::Key_F4);
            QTest::mouseClick(window_->fn_buttons().at(3), Qt::LeftButton);  // "F4 복사"
            window_->handle_drop(left(), right(), sub("dst"));
            window_->zip().compress_selected();
            window_->close();
        });
        prompter().answer(true);
        window_->transfers().copy_current();
        QVERIFY(held_by_dialog);
        QCOMPARE(prompter().asked().size(), 1);  // no second transfer, drop or compression asked anything
        QCOMPARE(window_->active_pane(), left());
        QVERIFY(window_->isVisible());
        QCOMPARE(window_->status()->text(), QStringLiteral("작업이 취소되었습니다."));
        QCOMPARE(contents(sub("dst")), QStringList());
    }

    void a_pane_changing_backend_mid_transfer_leaves_the_engine_its_backend()
    {
        test::write_file(sub("src/big"), QByteArray(3 * 1048576, 'x'));
        open_both("src", "src");
        // The right pane reaches the same temporary directory through a FolderBackend at /dst, so
        // the copy writes into dst by way of that backend.
        right()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/dst"));
        QTest::qWait(0);
        // A weak pointer watches the backend's lifetime without keeping it alive itself.
        std::weak_ptr<const Backend> server = right()->rules().backend_ptr();
        left()->rules().set(sub("src/big"), true);
        bool held = false;
        act_once_writing(sub("dst"), [&] {
            right()->switch_to_local(sub("src"));  // the pane lets go of the server
            // Right after the pane switches away, the backend must still be alive, which shows the
            // running copy holds its own reference.
            held = !server.expired();
        });
        prompter().answer(true);
        window_->transfers().copy_current();
        QVERIFY(held);
        QVERIFY(server.expired());  // and the engine lets go when it is done
        QCOMPARE(window_->status()->text(), QStringLiteral("복사 완료: 1 파일 · 3.0 MB"));
        QCOMPARE(QFile(sub("dst/big")).size(), 3 * 1048576);
    }

    void viewer_encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Each row pairs raw file bytes with the text the viewer must show once it has detected
        // the encoding.
        QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBF한글 text") << "한글 text";
        QTest::newRow("code page 949") << QByteArray("\xC7\xD1\xB1\xDB") << "한글";
        // The length is given explicitly because the bytes contain a zero, which would otherwise
        // end the literal early.
        QTest::newRow("UTF-16 with a mark") << QByteArray("\xFF\xFE\x5C\xD5\x00\xAE", 6) << "한\uAE00";
        // Odd length: not UTF-16 either, so byte by byte.
        QTest::newRow("binary as ISO-8859-1") << QByteArray("\x80\xFF\x00", 3) << QString::fromLatin1("\x80\xFF\x00", 3);
    }
    // The viewer's output is read from the prompter's shown_texts, and its title is looked up by
    // the show_text kind.
    void viewer_encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        test::write_file(sub("src/file.txt"), bytes);
        window_->views().view_file(left(), sub("src/file.txt"));
        QCOMPARE(last_title(QStringLiteral("show_text")), QStringLiteral("F3 보기 - ") + sub("src/file.txt"));
        QCOMPARE(prompter().shown_texts.last(), text);
    }

    void viewer_size_boundary()
    {
        // One file is exactly VIEW_LIMIT bytes and one is a byte over. The first goes to the
        // viewer, and the second to the platform's default opener.
        test::write_file(sub("src/limit"), QByteArray(ViewCommands::VIEW_LIMIT, 'a'));
        test::write_file(sub("src/over"), QByteArray(ViewCommands::VIEW_LIMIT + 1, 'a'));
        window_->views().view_file(left(), sub("src/limit"));
        QCOMPARE(prompter().shown_texts.size(), 1);
        window_->views().view_file(left(), sub("src/over"));
        QCOMPARE(prompter().shown_texts.size(), 1);
        QCOMPARE(fixture_.program().platform.opened, QList<QUrl>{QUrl::fromLocalFile(sub("src/over"))});
        QVERIFY(last_title(QStringLiteral("information")).isEmpty());  // no message for a local file
        // A server's big file: the message, and nothing opened.
        left()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/src"));
        window_->views().view_file(left(), QStringLiteral("/src/over"));
        QCOMPARE(last_title(QStringLiteral("information")), QStringLiteral("파일이 큼"));
        QCOMPARE(fixture_.program().platform.opened.size(), 1);
        // On a server, open_associated shows a file within the limit in the viewer, raising
        // shown_texts to 2.
        window_->open_associated(left(), QStringLiteral("/src/limit"));  // a server file opens in the viewer
        QCOMPARE(prompter().shown_texts.size(), 2);
    }

    void f3_on_folders_and_f7()
    {
        QDir().mkpath(sub("src/inner"));
        open_both("src", "dst");
        QVERIFY(left()->view()->select_path(sub("src/inner")));
        // F3 on a folder enters it instead of viewing it.
        window_->views().view_current();
        QCOMPARE(left()->current_path(), sub("src/inner"));
        left()->set_location(sub("src"));
        QTest::qWait(0);
        // Clearing the current item makes the new folder go into src, the folder the pane shows.
        left()->view()->setCurrentIndex(QModelIndex());
        // A name containing a slash creates both levels, made and made/deeper.
        prompter().answer(QStringLiteral("made/deeper"));
        window_->views().make_directory();
        QCOMPARE(prompter().asked().last().text, QStringLiteral("생성 위치: %1\n\n폴더 이름:").arg(sub("src")));
        QVERIFY(QFileInfo(sub("src/made/deeper")).isDir());
        QTRY_COMPARE(left()->current_item_path(), sub("src/made/deeper"));  // shown, and the next F4's target
        QCOMPARE(window_->status()->text(), QStringLiteral("폴더 생성: ") + sub("src/made/deeper"));
        left()->view()->setCurrentIndex(QModelIndex());
        // The blanks are trimmed, so the name becomes inner, which already exists, and creation
        // fails with the already-exists message.
        prompter().answer(QStringLiteral(" inner "));
        window_->views().make_directory();
        QCOMPARE(last_title(QStringLiteral("critical")), QStringLiteral("폴더 생성 실패"));
        QCOMPARE(prompter().asked().last().text, QStringLiteral("이미 존재합니다: ") + sub("src/inner"));
    }
};

QTEST_MAIN(TestTransferCommands)
#include "test_transfer_commands.moc"
