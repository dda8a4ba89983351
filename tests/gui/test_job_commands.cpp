/*
 * Each slot clears the temporary directory, creates empty src and dst folders and opens a shown
 * window; cleanup resets the fixture. Answers come from a scripted queue used in order, and
 * asked(kind) finds the first recorded question of a kind. write_job writes a job with local
 * backends, a left source and a right destination into the program's jobs directory. Slots that
 * need an archive or server backend load that file, patch the backend and save it again. Outcomes
 * are read from the status label, the JSON written and the files under dst. The server slot skips
 * when no SSH server can start.
 */
#include "core/app/json_io.h"
#include "core/backends/backend.h"
#include "core/backends/zip_backend.h"
#include "core/selection/selection_rules.h"
#include "gui/app/main_window.h"
#include "gui/commands/job_commands.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "integration/sshd_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

// Selection profiles (F2 and loading) and saved jobs (saving, F5) in the window.
class TestJobCommands : public QObject {
    Q_OBJECT

private:
    test::WindowFixture fixture_;
    MainWindow* window_ = nullptr;
    QTemporaryDir dir_;

    test::ScriptedPrompter& prompter() { return fixture_.prompter(); }
    PaneWidget* left() const { return window_->left(); }
    PaneWidget* right() const { return window_->right(); }
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    QString status() const { return window_->status()->text(); }
    // fn_buttons is indexed from zero, so the button for F2 sits at index 1.
    QPushButton* key_button(int number) const { return window_->fn_buttons().at(number - 1); }

    // Returns a pointer into the prompter's record, or null when no question of that kind was
    // asked. Only the first match counts.
    const test::ScriptedPrompter::Asked* asked(const QString& kind)
    {
        for (const auto& each : prompter().asked())
            if (each.kind == kind)
                return &each;
        return nullptr;
    }

    QString write_job(const QString& name, const QString& operation, const Json& rules, const QString& dest)
    {
        // Rules, destination path and operation come from the caller. Format, sides, backends and
        // the restore root at src are the same for every job written here.
        const Json job = {{"format", "VELMOR_DERUVUZIV_JOB_V1"},
                          {"saved_at", "2026-12-01 02:00:00"},
                          {"source_side", "left"},
                          {"destination_side", "right"},
                          {"operation", operation.toStdString()},
                          {"source",
                           {{"backend", {{"kind", "local"}}},
                            {"current_path", sub("src").toStdString()},
                            {"rules", rules},
                            {"expanded_paths", Json::array()},
                            {"restore_root_path", sub("src").toStdString()}}},
                          {"destination", {{"backend", {{"kind", "local"}}}, {"path", dest.toStdString()}}}};
        // Saved into the jobs directory of the program's paths, the same folder that the empty-job
        // slot inspects.
        const QString file = QDir(fixture_.program().context.paths.jobs_dir).filePath(name);
        save_json(file, job);
        return file;
    }

    // Returns false when the path has no row yet, so callers can poll with QTRY until the folder
    // listing arrives.
    static bool checked_at(PaneWidget* pane, const QString& path, Qt::CheckState state)
    {
        PaneModel* model = pane->view()->pane_model();
        const QModelIndex index = model->index_for_path(path);
        return index.isValid() && model->data(index, Qt::CheckStateRole).toInt() == state;
    }

private Q_SLOTS:
    void init()
    {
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

    void archive_snapshot_waits_and_local_one_is_restored()
    {
        test::write_file(sub("zipme/in.txt"), "x");
        test::ToolOptions in_folder;
        in_folder.working_dir = sub("zipme");
        // zip runs inside zipme, so the archive holds in.txt at its top level. A nonzero exit code
        // fails the slot.
        QCOMPARE(test::run_tool("zip", {"-qr", sub("pack.zip"), "in.txt"}, in_folder).code, 0);
        left()->enter_archive(sub("pack.zip"));
        QVERIFY(left()->zip_backend() != nullptr);
        test::write_file(sub("src/keep/a.txt"), "a");
        test::write_file(sub("src/keep/skip/b.txt"), "b");
        right()->set_location(sub("dst"));
        // The right pane keeps rules for src paths while showing dst, and saved_rules holds them
        // for the comparison after loading.
        right()->rules().set(sub("src/keep"), true);
        right()->rules().set(sub("src/keep/skip"), false);
        const Json saved_rules = right()->rules().to_json();

        const QString profile = sub("profile.json");
        prompter().answer(profile);
        // The profile path is queued before F2 so the save prompt receives it. The written file
        // records the left pane's backend as zip.
        key_button(2)->click(); // F2
        QCOMPARE(status(), QStringLiteral("선택 상태 저장 완료: ") + QDir::toNativeSeparators(profile));
        const Json written = load_json(profile, Json());
        QCOMPARE(json_string(written, "format"), QStringLiteral("VELMOR_DERUVUZIV_SELECTION_V1"));
        QCOMPARE(json_string(written["left"]["backend"], "kind"), QStringLiteral("zip"));

        // Clears and moves the right pane, so loading has to bring back both its rules and its
        // location.
        right()->clear_checks();
        right()->set_location(sub("dst"));
        prompter().answer(profile);
        window_->jobs().load_selection_profile();
        QCOMPARE(status(), QStringLiteral("선택 상태 불러오기: 왼쪽 대기, 오른쪽 OK"));
        // Loading leaves the left pane inside its archive, while the right pane gets its exact
        // rules back and moves to src/keep.
        QVERIFY2(left()->zip_backend() != nullptr, "the archive pane was changed");
        QCOMPARE(right()->rules().to_json(), saved_rules);
        QCOMPARE(right()->current_path(), sub("src/keep"));
        // Partially checked, because keep's own check excludes skip below it.
        QCOMPARE(right()->rules().visual_state(sub("src/keep")), Qt::PartiallyChecked);
    }

    // A row that is only selected, not checked, brings an information prompt and leaves no job
    // file in the jobs directory.
    void saving_a_job_without_checks_writes_nothing()
    {
        test::write_file(sub("src/a.txt"), "a");
        left()->set_location(sub("src"));
        left()->select_visible_path(sub("src/a.txt"));
        window_->jobs().save_repeat_job();
        const auto* info = asked("information");
        QVERIFY(info != nullptr);
        QCOMPARE(info->title, QStringLiteral("선택 없음"));
        QCOMPARE(info->text, QStringLiteral("작업으로 저장할 원본 파일/폴더를 먼저 체크하세요."));
        QVERIFY(QDir(fixture_.program().context.paths.jobs_dir).entryList(QDir::Files).isEmpty());
    }

    // A name typed without an extension gains .json, while .JSON in capitals counts as the
    // extension and is kept.
    void saved_job_name_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension gets .json") << "backup"
                                                 << "backup.json";
        QTest::newRow(".JSON kept as typed") << "backup.JSON"
                                             << "backup.JSON";
    }
    void saved_job_name()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        test::write_file(sub("src/a.txt"), "a");
        left()->set_location(sub("src"));
        right()->set_location(sub("dst"));
        window_->set_active_pane(left());
        left()->rules().set(sub("src/a.txt"), true);
        // Two answers are queued in order: move for the operation question, then the path for the
        // save dialog.
        prompter().answer(QStringLiteral("move"));
        prompter().answer(sub(typed));
        window_->jobs().save_repeat_job();
        QCOMPARE(asked("operation")->title, QStringLiteral("작업 저장 - 최근 작업: 복사"));
        QCOMPARE(asked("save_file")->title, QStringLiteral("작업 파일 저장"));
        // On failure the message lists what was written into the directory, to show which name was
        // used instead.
        QVERIFY2(QFileInfo::exists(sub(written)), qPrintable(QDir(dir_.path()).entryList().join(',')));
        const Json job = load_json(sub(written), Json());
        QCOMPARE(json_string(job, "format"), QStringLiteral("VELMOR_DERUVUZIV_JOB_V1"));
        QCOMPARE(json_string(job, "operation"), QStringLiteral("move"));
        QCOMPARE(json_string(job["destination"], "path"), right()->selected_destination_dir());
        QCOMPARE(status(),
                 QStringLiteral("작업 저장 완료: %1 · 이동 · %2").arg(written, right()->selected_destination_dir()));
    }

    // A job whose operation is spelled Move is expected to run as a copy, as the confirmation text
    // and the surviving source show. Only the job's own rule on a.txt is copied, never b.txt
    // checked in the pane, and both panes keep their rules unchanged.
    void capital_move_runs_as_copy_and_leaves_pane_checks()
    {
        test::write_file(sub("src/a.txt"), "alpha");
        test::write_file(sub("src/b.txt"), "beta");
        const QString file = write_job("nightly.json", "Move", {{sub("src/a.txt").toStdString(), true}}, sub("dst"));
        left()->set_location(sub("src"));
        left()->rules().set(sub("src/b.txt"), true);
        right()->rules().set(sub("dst"), false);
        const Json left_checks = left()->rules().to_json();
        const Json right_checks = right()->rules().to_json();

        prompter().answer(file);
        prompter().answer(true);
        key_button(5)->click(); // F5
        const auto* question = asked("question");
        QVERIFY(question != nullptr);
        QCOMPARE(question->title, QStringLiteral("저장 작업 실행"));
        QCOMPARE(question->text, QStringLiteral("작업 파일: nightly.json\n\n작업: 복사\n선택 루트: 1개\n대상: %1\n\n"
                                                "계속할까요?")
                                     .arg(sub("dst")));
        QVERIFY2(QFileInfo::exists(sub("src/a.txt")), "a copy removed its source");
        QVERIFY(QFileInfo::exists(sub("dst/a.txt")));
        QVERIFY(!QFileInfo::exists(sub("dst/b.txt")));
        // 5 B is the size of the single copied file, which holds alpha.
        QCOMPARE(status(), QStringLiteral("저장 작업 완료: nightly.json · 1 파일 · 5 B"));
        QCOMPARE(left()->rules().to_json(), left_checks);
        QCOMPARE(right()->rules().to_json(), right_checks);
    }

    void archive_job_reopens_its_archive()
    {
        test::write_file(sub("zipme/docs/in.txt"), "inside");
        test::ToolOptions in_folder;
        in_folder.working_dir = sub("zipme");
        QCOMPARE(test::run_tool("zip", {"-qr", sub("pack.zip"), "docs"}, in_folder).code, 0);
        // The rule path /docs/in.txt is a path inside the archive. The backend is switched to zip
        // with the archive's file path before the job is saved again.
        Json job = load_json(write_job("unzip.json", "copy", {{"/docs/in.txt", true}}, sub("dst")), Json());
        job["source"]["backend"] = {{"kind", "zip"}, {"archive_path", sub("pack.zip").toStdString()}};
        const QString file = QDir(fixture_.program().context.paths.jobs_dir).filePath("unzip.json");
        save_json(file, job);
        prompter().answer(file);
        prompter().answer(true);
        window_->jobs().run_repeat_job();
        QVERIFY(left()->zip_backend() != nullptr);
        QCOMPARE(left()->zip_backend()->archive_path(), sub("pack.zip"));
        // The checked root lands directly in dst, not under a docs folder, and its six bytes give
        // the 6 B in the status line.
        QVERIFY(QFileInfo::exists(sub("dst/in.txt")));
        QCOMPARE(status(), QStringLiteral("저장 작업 완료: unzip.json · 1 파일 · 6 B"));
    }

    // Twelve rules name files that do not exist, gone00 to gone11, with the number padded to two
    // digits. The warning lists ten of them and sums up the rest, so its 13 lines are two lines
    // before the list, ten paths, and one line for the other two. With false as the second answer,
    // nothing is copied.
    void twelve_missing_roots_list_ten()
    {
        Json rules = Json::object();
        for (int i = 0; i < 12; ++i)
            rules[sub(QStringLiteral("src/gone%1").arg(i, 2, 10, QLatin1Char('0'))).toStdString()] = true;
        const QString file = write_job("missing.json", "copy", rules, sub("dst"));
        prompter().answer(file);
        prompter().answer(false);
        window_->jobs().run_repeat_job();
        const auto* warning = asked("warning");
        QVERIFY(warning != nullptr);
        QCOMPARE(warning->title, QStringLiteral("원본 일부 없음"));
        const QStringList lines = warning->text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.at(2), sub("src/gone00"));
        QCOMPARE(lines.at(11), sub("src/gone09"));
        QCOMPARE(lines.last(), QStringLiteral("... 외 2개"));
        QVERIFY(QDir(sub("dst")).isEmpty());
    }

    // The destination names an SFTP host with no saved profile, and the run ends in a critical
    // prompt. Only the job file is queued as an answer.
    void job_for_unsaved_server_fails_in_korean()
    {
        Json job = load_json(write_job("srv.json", "copy", {{sub("src").toStdString(), true}}, "/backup"), Json());
        job["destination"]["backend"] = {{"kind", "sftp"}, {"host", "nas"}, {"port", 22}, {"username", "kim"}};
        const QString file = QDir(fixture_.program().context.paths.jobs_dir).filePath("srv.json");
        save_json(file, job);
        prompter().answer(file);
        window_->jobs().run_repeat_job();
        const auto* critical = asked("critical");
        QVERIFY(critical != nullptr);
        QCOMPARE(critical->title, QStringLiteral("저장 작업 실행 실패"));
        QCOMPARE(critical->text, QStringLiteral("대상 SFTP 접속 정보가 저장되어 있지 않습니다."));
    }

    // Loads a selection profile whose left side is an SFTP backend on a local SSH server. It then
    // checks how a deep rule is drawn once the remote listing arrives.
    void deep_server_rule_shows_checked_after_loading()
    {
        test::SshdServer server;
        const QString why = server.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no SSH server for the test: %1").arg(why)));
        // The process id in the folder name keeps concurrent runs apart on the same server home.
        const QString root = QStringLiteral("%1/vdz-sel-%2").arg(server.home()).arg(QCoreApplication::applicationPid());
        const QString deep = root + QStringLiteral("/a/b/c/deep.txt");
        test::write_file(deep, "d");
        test::write_file(root + QStringLiteral("/other/x.txt"), "x");
        // Hands the new tree to the server's user so the SSH session can list it.
        test::tool_output(QStringLiteral("chown"), {QStringLiteral("-R"), test::SshdServer::user(), root});
        const QString id = QStringLiteral("%1@127.0.0.1:%2").arg(test::SshdServer::user()).arg(server.port());
        save_json(fixture_.program().context.paths.sftp_profiles_file,
                  {{"profiles",
                    {{{"id", id.toStdString()},
                      {"host", "127.0.0.1"},
                      {"port", server.port()},
                      {"username", test::SshdServer::user().toStdString()}}}}});
        fixture_.program().secrets.put(QStringLiteral("sftp_profile:") + id, test::SshdServer::password());
        const Json descriptor = {{"kind", "sftp"},
                                 {"host", "127.0.0.1"},
                                 {"port", server.port()},
                                 {"username", test::SshdServer::user().toStdString()}};
        const Json snapshot = {{"backend", descriptor},
                               {"current_path", "/"},
                               {"rules", {{deep.toStdString(), true}, {(root + "/other").toStdString(), false}}},
                               {"expanded_paths", Json::array()},
                               {"restore_root_path", root.toStdString()}};
        // The left snapshot checks deep.txt and excludes other; the right side is an empty object.
        save_json(sub("server.json"),
                  {{"format", "ORVIK_TREE_DERUVUZIV_SELECTION_V1"}, {"left", snapshot}, {"right", Json::object()}});
        prompter().answer(sub("server.json"));
        prompter().answer(true); // the server's key, met for the first time
        window_->jobs().load_selection_profile();
        QCOMPARE(status(), QStringLiteral("선택 상태 불러오기: 왼쪽 OK, 오른쪽 대기"));
        // The pane opens at the snapshot's restore root, not at its current path of /.
        QCOMPARE(left()->current_path(), root);
        // Polled because the remote rows load after the profile call returns. Once they arrive,
        // the ancestors of deep.txt read partially checked.
        QTRY_VERIFY(checked_at(left(), deep, Qt::Checked));
        QVERIFY(checked_at(left(), root + "/a", Qt::PartiallyChecked));
        QVERIFY(checked_at(left(), root + "/a/b/c", Qt::PartiallyChecked));
        QVERIFY(checked_at(left(), root + "/other", Qt::Unchecked));
        QVERIFY2(!left()->view()->isExpanded(left()->view()->pane_model()->index_for_path(root + "/a")),
                 "loading the rule's folders opened them");
        // Moves the pane back to a local folder before the remote tree is deleted, so it is not
        // left showing a removed folder.
        left()->switch_to_local(sub("src"));
        QDir(root).removeRecursively();
    }
};

// QTEST_MAIN builds the application and runs the slots. The moc include is needed for the Q_OBJECT
// class defined in this file.
QTEST_MAIN(TestJobCommands)
#include "test_job_commands.moc"
