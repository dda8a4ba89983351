/*
 * Tests the update installer: the PowerShell and sh quoting helpers, the PowerShell script against
 * a stored golden file, refusal to write a script for a payload that lacks the program, removal of
 * old update scripts, and a real run of the sh installer. make_install_plan turns a temp folder, a
 * process id, the payload, the update root, the program folder and its executable into a plan.
 * powershell_update_script or write_install_script then turn that plan into a script. The
 * end-to-end test runs the sh script against a live process and afterwards inspects the program
 * folder and both logs.
 */
#include "core/app/user_error.h"
#include "core/update/installer_script.h"
#include "support/core_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

// An unreadable or absent file yields the text "<missing>" instead of empty bytes, so a comparison
// with expected content fails and shows why.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Adds the shebang and the owner execute bit so the file can be started directly by path, as the
// old program is at the end of the end-to-end test.
void write_program(const QString& path, const QByteArray& text)
{
    test::write_file(path, "#!/bin/sh\n" + text);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace

class TestUpdateInstaller : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives an input and its quoted form. The whole value is wrapped in apostrophes, and
    // every apostrophe inside, including the typographic U+2019, is doubled. $ and backtick stay
    // unchanged because a single-quoted PowerShell literal expands nothing.
    void powershell_quoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "C:\\Program Files\\velmor"
                               << "'C:\\Program Files\\velmor'";
        QTest::newRow("an apostrophe is doubled") << "C:\\O'Brien"
                                                  << "'C:\\O''Brien'";
        QTest::newRow("typographic quotes end a literal too")
            << QStringLiteral("C:\\O\u2019Brien") << QStringLiteral("'C:\\O\u2019\u2019Brien'");
        QTest::newRow("dollar and backtick stay as they are") << "$env:x `n"
                                                              << "'$env:x `n'";
        QTest::newRow("Korean stays as it is")
            << QStringLiteral("C:\\사용자\\벨모르") << QStringLiteral("'C:\\사용자\\벨모르'");
    }
    void powershell_quoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(_ps_single_quote(value), quoted);
    }

    // The whole script, byte for byte: a folder with an apostrophe and Korean
    // characters, UTF-8 with its byte-order mark.
    void powershell_script_matches_golden_text()
    {
        // The apostrophe in the temp path puts quoting to work on paths that are written into the
        // script.
        const QString temp = QStringLiteral("C:\\Users\\O'Brien\\AppData\\Local\\Temp");
        const QString root = temp + QStringLiteral("\\velmor_deruvuziv_update_ab12");
        const UpdateInstallPlan plan = make_install_plan(
            UpdateScriptKind::PowerShell, temp, 4242, root + QStringLiteral("\\payload\\velmor_deruvuziv"), root,
            QStringLiteral("D:\\도구\\O'Brien 파일관리자"),
            QStringLiteral("D:\\도구\\O'Brien 파일관리자\\velmor_deruvuziv.exe"));
        // The script name comes from the temp folder and the process id: 4242 gives
        // velmor_deruvuziv_update_4242.ps1.
        QCOMPARE(plan.script_path, temp + QStringLiteral("\\velmor_deruvuziv_update_4242.ps1"));
        const QByteArray script = powershell_update_script(plan);
        QVERIFY(script.startsWith("\xEF\xBB\xBF"));
        const QByteArray golden = read_all(QStringLiteral(VELMOR_TEST_DATA_DIR "/update_installer.ps1"));
        // On a mismatch, the generated script is saved in the system temp folder so it can be
        // diffed against the golden file. The failure message names that path.
        if (script != golden) {
            QFile actual(QDir::temp().filePath("update_installer.actual.ps1"));
            if (actual.open(QIODevice::WriteOnly))
                actual.write(script);
            QFAIL(qPrintable("script differs from the golden text; written to " + actual.fileName()));
        }
    }

    // A real sh parses the quoted text, and printf %s must print it back byte for byte, covering
    // apostrophes, double quotes, $, backticks and non-ASCII text.
    void posix_quoting_survives_the_shell()
    {
        const QString value = QStringLiteral("a'b \"c\" $d `e` 벨모르");
        const test::ToolResult result =
            test::run_tool("sh", {"-c", QStringLiteral("printf %s ") + _sh_single_quote(value)});
        QCOMPARE(result.out, value);
    }

    void payload_without_the_program_writes_nothing()
    {
        QTemporaryDir dir;
        test::write_file(dir.filePath("root/payload/other.txt"), "x");
        const UpdateInstallPlan plan =
            make_install_plan(UpdateScriptKind::PosixShell, dir.path(), 77, dir.filePath("root/payload"),
                              dir.filePath("root"), dir.filePath("program"), dir.filePath("program/velmor_deruvuziv"));
        // The payload holds only other.txt and no velmor_deruvuziv, so writing the script must
        // throw UserError and leave no script file behind.
        QVERIFY_THROWS_EXCEPTION(UserError, write_install_script(UpdateScriptKind::PosixShell, plan));
        QVERIFY(!QFileInfo::exists(plan.script_path));
    }

    // Only files named velmor_deruvuziv_update_<n> with .ps1, .cmd or .sh that are older than a
    // day are removed. A ten-minute-old script, the log and another program's script all stay. 2 *
    // 86400 is 172800 seconds, two days.
    void stale_scripts_go_after_a_day_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("age_seconds");
        QTest::addColumn<bool>("kept");
        QTest::newRow("PowerShell script two days old") << "velmor_deruvuziv_update_12.ps1" << 2 * 86400 << false;
        QTest::newRow("cmd script two days old") << "velmor_deruvuziv_update_12.cmd" << 2 * 86400 << false;
        QTest::newRow("sh script two days old") << "velmor_deruvuziv_update_12.sh" << 2 * 86400 << false;
        QTest::newRow("script ten minutes old") << "velmor_deruvuziv_update_12.ps1" << 600 << true;
        QTest::newRow("the log two days old") << "velmor_deruvuziv_update.log" << 2 * 86400 << true;
        QTest::newRow("another program's script") << "other_update_12.ps1" << 2 * 86400 << true;
    }
    void stale_scripts_go_after_a_day()
    {
        QFETCH(QString, name);
        QFETCH(int, age_seconds);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        test::write_file(path, "x");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moves the modification time back by age_seconds from now in UTC, so the cleanup sees the
        // file as that old.
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age_seconds), QFileDevice::FileModificationTime));
        file.close();
        _cleanup_stale_update_scripts(dir.path());
        QCOMPARE(QFileInfo::exists(path), kept);
    }

    // A folder that does not exist must not throw; the test passes simply by returning.
    void stale_script_cleanup_never_fails() { _cleanup_stale_update_scripts(QStringLiteral("/nonexistent/folder")); }

    // The sh installer really runs: it waits for the program, copies the
    // package over it and restarts it; a copy that fails even on the retry
    // leaves the old program in place and runnable.
    void posix_installer_runs_end_to_end_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("copies, keeps data, restarts") << "success";
        QTest::newRow("failed copy is retried, then undone") << "copy fails";
        QTest::newRow("updated program that ends with an error") << "new program fails";
    }
    void posix_installer_runs_end_to_end()
    {
        QFETCH(QString, outcome);
        QTemporaryDir dir;
        // Korean text, a space and an apostrophe in the program folder make the script's shell
        // quoting matter for real paths.
        const QString program = dir.filePath(QStringLiteral("프로그램 O'Brien"));
        const QString exe = program + QStringLiteral("/velmor_deruvuziv");
        const QString temp = dir.filePath("tmp");
        const QString root = temp + QStringLiteral("/velmor_deruvuziv_update_x1");
        const QString payload = root + QStringLiteral("/payload");
        const QString waited = dir.filePath("waited-for-process-ended");

        write_program(exe, "echo old\n");
        // The program's own data/settings.json must survive the update, and only_in_old.txt must
        // still be there after the copy. sub/ is a folder the failing case cannot overwrite.
        test::write_file(program + "/data/settings.json", "user settings");
        test::write_file(program + "/only_in_old.txt", "stays");
        test::write_file(program + "/sub/inside.txt", "a folder");
        if (outcome == QLatin1String("new program fails"))
            write_program(payload + "/velmor_deruvuziv", "exit 3\n");
        else
            write_program(payload + "/velmor_deruvuziv", "if [ -e " + _sh_single_quote(waited).toUtf8() +
                                                             " ]; then echo after-wait; else echo too-early; fi"
                                                             " > restarted.txt\necho new\n");
        test::write_file(payload + "/lib/new.txt", "new file");
        test::write_file(payload + "/data/settings.json", "package settings");
        // A plain file at payload/sub cannot replace the program's sub folder, so the copy fails
        // on both attempts.
        if (outcome == QLatin1String("copy fails"))
            test::write_file(payload + "/sub", "a file where the program has a folder");

        // The program the installer waits for: it marks its end just before exiting.
        QProcess running;
        // $0 is the marker path. After one second the process creates it with ": >" and exits, and
        // its pid goes into the plan.
        running.start("sh", {"-c", "sleep 1; : > \"$0\"", waited});
        QVERIFY(running.waitForStarted());

        const UpdateInstallPlan plan =
            make_install_plan(UpdateScriptKind::PosixShell, temp, running.processId(), payload, root, program, exe);
        write_install_script(UpdateScriptKind::PosixShell, plan);
        // Once the script is written, the payload no longer has a data folder, which is why the
        // user settings are expected to stay.
        QVERIFY(!QFileInfo::exists(payload + "/data"));
        test::ToolOptions options;
        // The script waits for the running process, so the tool run gets a 30-second limit.
        options.timeout_ms = 30000;
        const test::ToolResult result = test::run_tool("sh", {plan.script_path}, options);
        running.waitForFinished();

        const QString log = QString::fromUtf8(read_all(plan.update_log));
        QCOMPARE(read_all(program + "/data/settings.json"), QByteArray("user settings"));
        QCOMPARE(read_all(program + "/only_in_old.txt"), QByteArray("stays"));
        // In every outcome the update root and the script itself are gone after the run.
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(!QFileInfo::exists(plan.script_path));
        QVERIFY(QString::fromUtf8(read_all(plan.copy_log)).contains(" update start =========="));
        if (outcome == QLatin1String("success")) {
            QCOMPARE(result.code, 0);
            // With no multiline option, ^ and $ span the whole log, so the log must be exactly one
            // SUCCESS line with copy=0 and a restart pid.
            QVERIFY2(log.contains(
                         QRegularExpression("^\\[SUCCESS\\] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d destination=" +
                                            QRegularExpression::escape(program) + " copy=0 restart_pid=\\d+\\n$")),
                     qPrintable(log));
            QCOMPARE(read_all(program + "/lib/new.txt"), QByteArray("new file"));
            // Polls because the restarted program may still be writing its file after the script
            // has returned.
            QTRY_COMPARE(read_all(program + "/restarted.txt"), QByteArray("after-wait\n"));
            return;
        }
        // Both failing outcomes exit with 1, log no SUCCESS, and leave the old program restored:
        // it prints old and never writes restarted.txt.
        QCOMPARE(result.code, 1);
        QVERIFY2(!log.contains("[SUCCESS]"), qPrintable(log));
        // The old program is back in place and runs.
        const test::ToolResult old_run = test::run_tool(exe, {});
        QCOMPARE(old_run.code, 0);
        QCOMPARE(old_run.out, QStringLiteral("old\n"));
        QVERIFY(!QFileInfo::exists(program + "/restarted.txt"));
        if (outcome == QLatin1String("copy fails")) {
            // ^ anchors at the start of the log, so the RETRY entry, with copy=1, must be the
            // first line.
            QVERIFY2(log.contains(QRegularExpression("^\\[RETRY\\] [-0-9]+ [:0-9]+ destination=" +
                                                     QRegularExpression::escape(program) + " copy=1\\n")),
                     qPrintable(log));
            // The failure entry points at the copy log as its detail.
            QVERIFY2(log.contains(" error=copy failed. exit code=1, detail=" + plan.copy_log + "\n"), qPrintable(log));
            // The sub folder and its file are back, showing the failed copy was undone.
            QCOMPARE(read_all(program + "/sub/inside.txt"), QByteArray("a folder"));
        } else {
            // The whole log is one FAILED line that carries the new program's exit code 3.
            QVERIFY2(log.contains(QRegularExpression(
                         "^\\[FAILED\\] [-0-9]+ [:0-9]+ destination=" + QRegularExpression::escape(program) +
                         " error=updated program exited immediately. exit code=3\\n$")),
                     qPrintable(log));
        }
    }
};

// Generates main, which runs every private slot of TestUpdateInstaller and each data row.
QTEST_MAIN(TestUpdateInstaller)
#include "test_update_installer.moc"
