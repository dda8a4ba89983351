/*
 * Exercises the ZIP commands through the main window: entering and leaving an archive in a pane,
 * copying and moving between a local pane and an archive pane, dropping files into an archive, and
 * compressing and extracting. init rebuilds a fixed tree under dir_ (content/docs/a.txt,
 * content/docs/b.txt, content/top.txt, and empty out and left folders) and opens a shown window.
 * Archives come from the external zip tool run inside content, and unzip -tq checks that an
 * archive is still valid after a change. Prompt answers are queued on the scripted prompter in the
 * order a command asks, and last() reads back the newest prompt of a kind.
 */
#include "core/backends/zip_backend.h"
#include "gui/app/main_window.h"
#include "gui/commands/drop_router.h"
#include "gui/commands/transfer_commands.h"
#include "gui/commands/view_commands.h"
#include "gui/commands/zip_commands.h"
#include "gui/dialogs/transfer_dialogs.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace velmor;

class TestZipCommands : public QObject {
    Q_OBJECT

private:
    test::WindowFixture fixture_;
    // Set in init and cleared in cleanup before the fixture is reset, so it never points at a
    // window from an earlier test.
    MainWindow* window_ = nullptr;  // the fixture's window, for brevity
    QTemporaryDir dir_;

    test::ScriptedPrompter& prompter() { return fixture_.prompter(); }
    PaneWidget* left() const { return window_->left(); }
    PaneWidget* right() const { return window_->right(); }
    // Turns a relative name into a path under dir_, for example sub("out/a.zip").
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    // Running zip from inside content keeps member names relative. For example, {"docs",
    // "top.txt"} with -r stores docs/a.txt, docs/b.txt and top.txt.
    void make_zip(const QString& name, const QStringList& files)
    {
        test::ToolOptions options;
        options.working_dir = sub("content");
        const test::ToolResult zip = test::run_tool(QStringLiteral("zip"), QStringList{"-q", "-r", sub(name)} + files, options);
        QVERIFY2(zip.code == 0, qPrintable(zip.err));
    }

    QString last(const QString& kind)
    {
        // Reads the record through program().prompter, walking newest first, and returns
        // "title|text" of the latest prompt of that kind or an empty string.
        for (auto it = fixture_.program().prompter.asked().crbegin(); it != fixture_.program().prompter.asked().crend(); ++it)
            if (it->kind == kind)
                return it->title + QLatin1Char('|') + it->text;
        return QString();
    }

private Q_SLOTS:
    void init()
    {
        // removeRecursively also deletes dir_ itself; the mkpath calls below recreate it, so each
        // test starts from the same tree.
        QDir(dir_.path()).removeRecursively();
        for (const char* folder : {"content/docs", "out", "left"})
            QDir().mkpath(sub(QLatin1String(folder)));
        test::write_file(sub("content/docs/a.txt"), "aaa");
        test::write_file(sub("content/docs/b.txt"), "bbbb");
        test::write_file(sub("content/top.txt"), "top");
        QVERIFY(fixture_.open_shown());
        window_ = &fixture_.window();
    }
    void cleanup()
    {
        window_ = nullptr;
        fixture_.reset();
    }

    void entering_and_leaving_an_archive()
    {
        make_zip(QStringLiteral("left/Archive.ZIP"), {"docs", "top.txt"});
        left()->set_location(sub("left"));
        // Lets the pane finish loading the folder before the archive is looked up and given a
        // check mark.
        QTest::qWait(0);
        // A check set on the archive before entering; the assertions below show that it does not
        // follow the pane into the archive or back out.
        left()->rules().set(sub("left/Archive.ZIP"), true);
        left()->view()->open_index(left()->view()->pane_model()->index_for_path(sub("left/Archive.ZIP")));
        QVERIFY(left()->zip_backend() != nullptr);
        QCOMPARE(left()->backend_label()->text(), QStringLiteral("ZIP Archive.ZIP"));
        QCOMPARE(left()->current_path(), QStringLiteral("/"));
        QVERIFY(left()->rules().empty());  // the local checks stay behind
        // Inside an archive, the first row is the "[..]" entry that leads back up.
        QCOMPARE(left()->view()->pane_model()->index(0, 0).data().toString(), QStringLiteral("[..]"));
        QCOMPARE(left()->view()->pane_model()->root_rows().back()->children.size(), size_t(2));
        left()->set_location(QStringLiteral("/docs"));
        left()->go_up();
        QCOMPARE(left()->current_path(), QStringLiteral("/"));
        left()->go_up();  // at the archive's root: out of it
        QVERIFY(left()->zip_backend() == nullptr);
        QCOMPARE(left()->current_path(), sub("left"));
        QVERIFY(left()->rules().empty());
        QTRY_COMPARE(left()->current_item_path(), sub("left/Archive.ZIP"));  // the archive is highlighted
        // Entering a plain text file as an archive fails with a critical prompt and leaves the
        // pane on its local backend.
        left()->enter_archive(sub("content/top.txt"));
        QCOMPARE(last(QStringLiteral("critical")).section('|', 0, 0), QStringLiteral("압축파일 열기 실패"));
        QVERIFY(left()->zip_backend() == nullptr);
    }

    void f4_into_an_archive_fails_and_f6_out_of_one_removes_members()
    {
        make_zip(QStringLiteral("out/a.zip"), {"docs", "top.txt"});
        left()->set_location(sub("left"));
        right()->enter_archive(sub("out/a.zip"));
        test::write_file(sub("left/new.txt"), "n");
        QTest::qWait(0);
        left()->rules().set(sub("left/new.txt"), true);
        prompter().answer(true);
        // A copy into an archive pane is refused with a critical prompt, even after the
        // confirmation answer.
        window_->transfers().copy_current();
        QCOMPARE(last(QStringLiteral("critical")),
                 QStringLiteral("복사 실패|ZIP 내부 파일 추가는 드래그 앤 드롭으로 처리합니다."));

        window_->set_active_pane(right());
        right()->rules().set(QStringLiteral("/docs"), true);
        prompter().answer(true);
        // A move out of the archive first asks for an extraction confirmation. It extracts docs
        // into the left folder (b.txt has 4 bytes, "bbbb"), then removes the /docs members while
        // /top.txt stays.
        window_->transfers().move_current();
        QCOMPARE(last(QStringLiteral("question")).section('|', 0, 0), QStringLiteral("압축 해제 확인"));
        QCOMPARE(QFile(sub("left/docs/b.txt")).size(), 4);
        QVERIFY(!right()->zip_backend()->exists(QStringLiteral("/docs/a.txt")));
        QVERIFY(right()->zip_backend()->exists(QStringLiteral("/top.txt")));
        // unzip -tq exits 0 only if every remaining member still tests correctly after the
        // removal.
        QCOMPARE(test::run_tool(QStringLiteral("unzip"), {"-tq", sub("out/a.zip")}).code, 0);
    }

    void dropping_a_file_into_an_archive()
    {
        make_zip(QStringLiteral("out/a.zip"), {"top.txt"});
        left()->set_location(sub("left"));
        right()->enter_archive(sub("out/a.zip"));
        test::write_file(sub("left/top.txt"), "new top");
        test::write_file(sub("left/other.txt"), "other");
        QTest::qWait(0);
        left()->rules().set(sub("left/top.txt"), true);
        left()->rules().set(sub("left/other.txt"), true);
        // With two files checked, the drop is turned down with an information prompt and nothing
        // is added.
        window_->handle_drop(left(), right(), QStringLiteral("/"));
        QCOMPARE(last(QStringLiteral("information")),
                 QStringLiteral("ZIP에 파일 추가|ZIP 내부로 드래그해서 넣을 때는 파일 1개만 선택하세요."));

        left()->rules().set(sub("left/other.txt"), false);
        // Conflict: rename to a bad name, then to the existing name, then to a free one.
        for (const char* answer : {"rename", "a/b", "rename", "top.txt", "rename", "renamed.txt"})
            prompter().answer(QString::fromUtf8(answer));
        // The invalid name "a/b" brings a warning and "top.txt" is taken again, so only
        // "renamed.txt" ends the loop. The message names the source and the archive path it got.
        window_->handle_drop(left(), right(), QStringLiteral("/top.txt"));
        QCOMPARE(last(QStringLiteral("warning")), QStringLiteral("ZIP 파일 이름 변경|사용할 수 없는 파일명입니다."));
        ZipBackend* zip = right()->zip_backend();
        QVERIFY(zip->exists(QStringLiteral("/renamed.txt")));
        QCOMPARE(window_->status()->text(), QStringLiteral("ZIP 파일 추가 완료: top.txt → a.zip:/renamed.txt"));
        // The overwrite answer replaces /top.txt with the seven bytes "new top"; the 64-byte
        // buffer reads it in one call.
        prompter().answer(QStringLiteral("overwrite"));
        window_->handle_drop(left(), right(), QStringLiteral("/"));
        auto in = zip->open_read(QStringLiteral("/top.txt"));
        char buffer[64];
        QCOMPARE(QByteArray(buffer, static_cast<int>(in->read(buffer, sizeof buffer))), QByteArray("new top"));
        // A cancelled conflict must leave the archive readable, as the final unzip test checks.
        prompter().answer(QStringLiteral("cancel"));
        window_->handle_drop(left(), right(), QStringLiteral("/"));
        QCOMPARE(test::run_tool(QStringLiteral("unzip"), {"-tq", sub("out/a.zip")}).code, 0);
    }

    void compression_scan_text_and_esc_cancel()
    {
        test::write_file(sub("content/docs/big.bin"), QByteArray(3 * 1048576, 'x'));
        test::write_file(sub("out/backup.zip"), "the old archive");
        left()->set_location(sub("content"));
        right()->set_location(sub("out"));
        QTest::qWait(0);
        left()->rules().set(sub("content/docs"), true);
        QString scan_text;
        // on_pump is called while the command runs. Step 1 captures the detail label during the
        // size scan, and Escape is pressed once, only after the file bar shows that writing has
        // begun.
        fixture_.program().on_pump = [&](int step) {
            auto* dialog = window_->findChild<TransferProgressDialog*>();
            if (step == 1)
                scan_text = dialog->detail_label()->text();
            if (dialog->file_bar()->value() > 0 && !dialog->cancel_requested())
                QTest::keyClick(dialog, Qt::Key_Escape);  // once writing has begun
        };
        // The first answer is the archive name; the second agrees to replace the existing
        // backup.zip.
        prompter().answer(QStringLiteral("backup"));
        prompter().answer(true);  // replace the old archive
        window_->zip().compress_selected();
        QCOMPARE(scan_text, QStringLiteral("압축할 파일의 전체 크기를 계산하는 중..."));
        QCOMPARE(window_->status()->text(), QStringLiteral("압축이 취소되었습니다."));
        // After the cancel, out holds only backup.zip with its old contents, and no partial or
        // temporary file is left beside it.
        QCOMPARE(QDir(sub("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"backup.zip"});
        QFile old(sub("out/backup.zip"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the old archive"));
    }

    void special_files_are_named_in_the_summary()
    {
        // A FIFO beside the files: compression leaves it out, and extraction
        // leaves alone a FIFO that stands where a member would go.
        const QString pipe = sub("content/docs/pipe");
        // A FIFO beside the files, made with mode 0644.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        left()->set_location(sub("content"));
        right()->set_location(sub("out"));
        QTest::qWait(0);
        left()->rules().set(sub("content/docs"), true);
        prompter().answer(QStringLiteral("backup"));
        window_->zip().compress_selected();
        // The summary counts 2 regular files and names 1 skipped special entry.
        QCOMPARE(window_->status()->text(),
                 QStringLiteral("압축 완료: 2 파일 → %1 · 일반 파일이 아닌 항목 1개 건너뜀").arg(sub("out/backup.zip")));
        QCOMPARE(test::run_tool(QStringLiteral("unzip"), {"-tq", sub("out/backup.zip")}).code, 0);

        QDir().mkpath(sub("left/docs"));
        // A FIFO where extraction would write docs/b.txt; extraction must skip it and count it in
        // its summary.
        QCOMPARE(::mkfifo(QFile::encodeName(sub("left/docs/b.txt")).constData(), 0644), 0);
        QTest::qWait(0);
        window_->set_active_pane(right());
        QVERIFY(right()->view()->select_path(sub("out/backup.zip")));
        left()->set_location(sub("left"));
        QTest::qWait(0);
        prompter().answer(true);
        window_->drops().extract_selected();
        QCOMPARE(window_->status()->text(),
                 QStringLiteral("압축 해제 완료: 1개 ZIP → %1 · 일반 파일이 아닌 항목 1개 건너뜀").arg(sub("left")));
        // a.txt is still extracted (3 bytes, "aaa") beside the skipped FIFO.
        QCOMPARE(QFile(sub("left/docs/a.txt")).size(), 3);
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(sub("left/docs/b.txt")).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));  // left as it was
    }

    void compress_and_extract_commands()
    {
        left()->set_location(sub("content"));
        right()->set_location(sub("out"));
        QTest::qWait(0);
        left()->rules().set(sub("content/docs"), true);
        prompter().answer(QStringLiteral("backup"));
        window_->zip().compress_selected();
        // The name is asked through a "text" prompt whose message ends with the archive name
        // label.
        QVERIFY(last(QStringLiteral("text")).endsWith(QStringLiteral("\n\n압축 파일명:")));
        QVERIFY(QFile::exists(sub("out/backup.zip")));
        QCOMPARE(window_->status()->text(), QStringLiteral("압축 완료: 2 파일 → ") + sub("out/backup.zip"));
        QVERIFY(!left()->rules().empty());  // compression keeps the selection
        prompter().answer(QStringLiteral("Backup.ZIP"));  // a name already ending in .zip, any case, is kept
        window_->zip().compress_selected();
        QVERIFY(QFile::exists(sub("out/Backup.ZIP")));
        // backup.zip already exists, so an overwrite question follows, and the false answer
        // declines it.
        prompter().answer(QStringLiteral("backup.zip"));
        prompter().answer(false);
        window_->zip().compress_selected();
        QCOMPARE(last(QStringLiteral("question")),
                 QStringLiteral("덮어쓰기|이미 존재합니다. 덮어쓸까요?\n\n") + sub("out/backup.zip"));

        // Extraction of a highlighted archive into the other pane.
        QTest::qWait(0);  // let the refresh of the other pane settle
        window_->set_active_pane(right());
        QVERIFY(right()->view()->select_path(sub("out/backup.zip")));
        left()->set_location(sub("left"));
        QTest::qWait(0);
        prompter().answer(true);
        // The confirmation names the count of archives and the other pane's folder as the target.
        window_->drops().extract_selected();
        QCOMPARE(last(QStringLiteral("question")),
                 QStringLiteral("압축 해제|선택한 ZIP 1개를 다음 위치에 압축 해제할까요?\n\n") + sub("left"));
        QCOMPARE(QFile(sub("left/docs/a.txt")).size(), 3);
        QCOMPARE(window_->status()->text(), QStringLiteral("압축 해제 완료: 1개 ZIP → ") + sub("left"));
    }
};

QTEST_MAIN(TestZipCommands)
#include "test_zip_commands.moc"
