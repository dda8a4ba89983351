/*
 * Runs the tool's `job run` and `job show` on job files written here, against a local SSH server
 * when one starts. initTestCase must run first: it writes an SFTP profile and records the server's
 * host key under data_dir(), and every run passes that folder with --data, so the host key is
 * already known when a job connects. Each test builds a job document with job(), saves it with
 * write_job(), and checks the exit code, the printed text and what did or did not appear on disk.
 * Tests that need the server skip when no_server_ holds a reason; the others run regardless.
 */
#include "core/app/json_io.h"
#include "core/backends/sftp_backend.h"
#include "integration/sshd_server.h"
#include "support/core_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

// `vdz job run` and `vdz job show`: saved jobs run without the window, as a
// scheduler starts them.
class TestVdzJob : public QObject {
    Q_OBJECT

private:
    test::SshdServer server_;
    QString no_server_; // why the SSH server could not run, when it could not
    // Holds sources, local destinations, job files and the data folder for the whole run.
    QTemporaryDir dir_;
    QString work_; // this run's folder in the test user's home, seen alike over SFTP and on the disk

    // Resolves a path inside dir_, e.g. sub("src/a.txt") gives <dir_>/src/a.txt; the folders are
    // not created here.
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    QString data_dir() const { return sub(QStringLiteral("data")); }

    // Runs the tool at VDZ_PATH; input goes to its standard input, empty by default, which the
    // confirmation test uses to answer or to give end of input.
    test::ToolResult vdz(const QStringList& args, const QByteArray& input = {})
    {
        test::ToolOptions options;
        options.input = input;
        return test::run_tool(QStringLiteral(VDZ_PATH), args, options);
    }

    // Destination backend for the local server with host, port and user but no password, so a run
    // must get the password some other way.
    Json sftp_descriptor() const
    {
        return {{"kind", "sftp"},
                {"host", "127.0.0.1"},
                {"port", server_.port()},
                {"username", test::SshdServer::user().toStdString()}};
    }

    // Builds a left-to-right copy job. rules maps absolute paths to true (selected) or false
    // (excluded inside a selection); current serves as both current_path and restore_root_path,
    // and expanded_paths stays empty.
    static Json job(const Json& source_backend, const QString& current, const Json& rules, const Json& dest_backend,
                    const QString& dest_path)
    {
        return {{"format", "VELMOR_DERUVUZIV_JOB_V1"},
                {"saved_at", "2026-12-01 02:00:00"},
                {"source_side", "left"},
                {"destination_side", "right"},
                {"operation", "copy"},
                {"source",
                 {{"backend", source_backend},
                  {"current_path", current.toStdString()},
                  {"rules", rules},
                  {"expanded_paths", Json::array()},
                  {"restore_root_path", current.toStdString()}}},
                {"destination", {{"backend", dest_backend}, {"path", dest_path.toStdString()}}}};
    }

    // Saves data under name inside dir_ and returns that full path, which `job run` and `job show`
    // take as their argument.
    QString write_job(const QString& name, const Json& data)
    {
        save_json(sub(name), data);
        return sub(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QDir().mkpath(data_dir());
        // start() gives an empty string on success, otherwise the reason. Returning instead of
        // QSKIP keeps the tests that need no server running.
        no_server_ = server_.start();
        if (!no_server_.isEmpty())
            return;
        const Json profiles = {
            {"profiles",
             {{{"id",
                QStringLiteral("%1@127.0.0.1:%2").arg(test::SshdServer::user()).arg(server_.port()).toStdString()},
               {"host", "127.0.0.1"},
               {"port", server_.port()},
               {"username", test::SshdServer::user().toStdString()}}}}};
        save_json(QDir(data_dir()).filePath(QStringLiteral("sftp_profiles.json")), profiles);
        // The server's key is accepted once, the way the window's first connection does.
        SftpBackend first(QStringLiteral("127.0.0.1"), server_.port(), test::SshdServer::user(),
                          test::SshdServer::password(),
                          SftpKnownHosts(QDir(data_dir()).filePath(QStringLiteral("sftp_known_hosts.json"))),
                          [](const QString&, int, const QString&, const QString&) { return true; });
        // The process id keeps two concurrent runs out of each other's folder.
        work_ = QStringLiteral("%1/vdz-job-%2").arg(server_.home()).arg(QCoreApplication::applicationPid());
        // Made over SFTP, so the folder belongs to the login user and the tool's later uploads can
        // write into it.
        first.ensure_dir(work_);
    }

    void cleanupTestCase()
    {
        server_.stop();
        // work_ stays empty when the server did not start, so nothing is removed then.
        if (!work_.isEmpty())
            QDir(work_).removeRecursively();
    }

    void local_to_sftp_job_runs()
    {
        if (!no_server_.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no SSH server for the test: %1").arg(no_server_)));
        test::write_file(sub("src/a.txt"), "alpha");
        test::write_file(sub("src/deep/b.txt"), "beta");
        // Written but excluded by the rules below, so its absence at the destination proves the
        // exclusion held.
        test::write_file(sub("src/deep/skip.log"), "not this");
        // The whole src folder is selected, with skip.log excluded inside it.
        const Json rules = {{sub("src").toStdString(), true}, {sub("src/deep/skip.log").toStdString(), false}};
        const QString file = write_job(QStringLiteral("nightly.json"), job({{"kind", "local"}}, sub("src"), rules,
                                                                           sftp_descriptor(), work_ + "/backup"));
        // The password reaches the tool only through the environment and is unset right after, so
        // the next test slot, run in declaration order, sees none.
        qputenv("VDZ_SFTP_PASSWORD", test::SshdServer::password().toUtf8());
        const test::ToolResult result = vdz({"job", "run", file, "--yes", "--data", data_dir()});
        qunsetenv("VDZ_SFTP_PASSWORD");
        QVERIFY2(result.code == 0, qPrintable(result.err));
        // 2 files and 9 B: "alpha" is 5 bytes and "beta" 4; the excluded log's 8 bytes are not
        // counted.
        QCOMPARE(result.out.trimmed(), QStringLiteral("2 files · 9 B"));
        // The selected folder keeps its name under the destination: backup/src/a.txt.
        QFile a(work_ + "/backup/src/a.txt");
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("alpha"));
        QVERIFY(QFileInfo::exists(work_ + "/backup/src/deep/b.txt"));
        QVERIFY2(!QFileInfo::exists(work_ + "/backup/src/deep/skip.log"), "an excluded file was copied");
    }

    void job_without_password_fails_before_writing()
    {
        if (!no_server_.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no SSH server for the test: %1").arg(no_server_)));
        test::write_file(sub("pw/a.txt"), "a");
        const QString file = write_job(
            QStringLiteral("nopw.json"),
            job({{"kind", "local"}}, sub("pw"), {{sub("pw").toStdString(), true}}, sftp_descriptor(), work_ + "/nopw"));
        // Neither the environment nor the saved profile has a password, so the automatic
        // connection to the destination must fail.
        const test::ToolResult result = vdz({"job", "run", file, "--yes", "--data", data_dir()});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.startsWith(QStringLiteral("대상 SFTP 자동 연결에 실패했습니다.")), qPrintable(result.err));
        // Failing before any write means not even the destination folder is created.
        QVERIFY(!QFileInfo::exists(work_ + "/nopw"));
    }

    void vanished_source_stops_with_nothing_written()
    {
        // was-here is never created, so the job's only selected root is missing.
        const QString file =
            write_job(QStringLiteral("vanished.json"),
                      job({{"kind", "local"}}, sub("was-here"), {{sub("was-here/photos").toStdString(), true}},
                          {{"kind", "local"}}, sub("out/backup")));
        const test::ToolResult result = vdz({"job", "run", file, "--yes", "--data", data_dir()});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(QStringLiteral("저장 당시 원본 중 현재 존재하지 않는 항목이 있습니다:")),
                 qPrintable(result.err));
        // The message names each missing root by its full path.
        QVERIFY(result.err.contains(sub("was-here/photos")));
        // With every root missing, the run stops instead of copying an empty selection.
        QVERIFY(result.err.contains(QStringLiteral("원본이 모두 없어 작업을 실행하지 않았습니다.")));
        QVERIFY2(!QFileInfo::exists(sub("out")), "the destination was touched");
    }

    void archive_jobs()
    {
        test::write_file(sub("zipme/docs/in.txt"), "inside");
        test::ToolOptions in_folder;
        in_folder.working_dir = sub("zipme");
        // zip runs inside zipme so the member is stored as docs/in.txt rather than under a full
        // path.
        QCOMPARE(test::run_tool("zip", {"-qr", sub("pack.zip"), "docs"}, in_folder).code, 0);
        const Json archive = {{"kind", "zip"}, {"archive_path", sub("pack.zip").toStdString()}};

        // Out of an archive: the archive is reopened and the member extracted.
        const QString out = write_job(QStringLiteral("unzip.json"), job(archive, "/", {{"/docs/in.txt", true}},
                                                                        {{"kind", "local"}}, sub("unzipped")));
        // Selecting the file /docs/in.txt alone puts it at unzipped/in.txt, without its docs
        // folder.
        test::ToolResult result = vdz({"job", "run", out, "--yes", "--data", data_dir()});
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QFile extracted(sub("unzipped/in.txt"));
        QVERIFY(extracted.open(QIODevice::ReadOnly));
        QCOMPARE(extracted.readAll(), QByteArray("inside"));

        // Into an archive: refused before the archive is touched.
        QFile before_file(sub("pack.zip"));
        QVERIFY(before_file.open(QIODevice::ReadOnly));
        // Snapshot of the archive's bytes to prove the refused job leaves it untouched.
        const QByteArray before = before_file.readAll();
        before_file.close();
        const QString in = write_job(
            QStringLiteral("zipin.json"),
            job({{"kind", "local"}}, sub("zipme"), {{sub("zipme/docs").toStdString(), true}}, archive, "/new/folder"));
        // Same archive, now as the destination.
        result = vdz({"job", "run", in, "--yes", "--data", data_dir()});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.startsWith(QStringLiteral("ZIP 파일 안으로는 저장 작업을 실행할 수 없습니다.")),
                 qPrintable(result.err));
        QVERIFY(before_file.open(QIODevice::ReadOnly));
        // Same bytes as before, and unzip -tq below confirms the archive still tests clean.
        QCOMPARE(before_file.readAll(), before);
        QCOMPARE(test::run_tool("unzip", {"-tq", sub("pack.zip")}).code, 0);
    }

    void declined_confirmation_runs_nothing_data()
    {
        // "n\n" and empty input (end of input) both decline with exit 1; only "y\n" runs the copy
        // and exits 0.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::newRow("no") << QByteArray("n\n") << 1;
        QTest::newRow("end of input") << QByteArray() << 1;
        QTest::newRow("yes") << QByteArray("y\n") << 0;
    }
    void declined_confirmation_runs_nothing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        // Every row writes to ask-out; clearing it stops a file from an earlier row or run
        // counting as this row's result.
        QDir(sub("ask-out")).removeRecursively();
        test::write_file(sub("ask/a.txt"), "a");
        const QString file = write_job(QStringLiteral("ask.json"),
                                       job({{"kind", "local"}}, sub("ask"), {{sub("ask/a.txt").toStdString(), true}},
                                           {{"kind", "local"}}, sub("ask-out")));
        // Without --yes the tool asks and reads the answer from standard input.
        const test::ToolResult result = vdz({"job", "run", file, "--data", data_dir()}, answer);
        QCOMPARE(result.code, code);
        // The summary, with the job file's name only, is printed to standard error before the
        // question, whatever the answer.
        QVERIFY(result.err.contains(QStringLiteral("작업 파일: ask.json\n\n작업: 복사\n선택 루트: 1개\n")));
        QCOMPARE(QFileInfo::exists(sub("ask-out/a.txt")), code == 0);
    }

    void show_touches_nothing()
    {
        // A server nobody listens on: showing must not try to reach it.
        Json dest = {{"kind", "sftp"}, {"host", "127.0.0.1"}, {"port", test::free_port()}, {"username", "nobody"}};
        // The port comes from free_port with a user named nobody; the run must succeed although
        // nothing listens there.
        const QString file = write_job(
            QStringLiteral("show.json"),
            job({{"kind", "local"}}, sub("show"),
                {{sub("show/a").toStdString(), true}, {sub("show/a/b").toStdString(), false}}, dest, "/srv/backup"));
        const test::ToolResult result = vdz({"job", "show", file, "--data", data_dir()});
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QVERIFY(result.out.contains(QStringLiteral("작업: 복사")));
        QVERIFY(result.out.contains(QStringLiteral("대상: SFTP nobody@127.0.0.1:")));
        // The excluded path is listed with a leading "  - ".
        QVERIFY(result.out.contains(QStringLiteral("  - ") + sub("show/a/b")));
        // One root, since show/a/b is an exclusion within show/a rather than a root of its own.
        QVERIFY(result.out.contains(QStringLiteral("선택 루트: 1개\n  ") + sub("show/a")));
        // The source folder never existed and showing does not create it.
        QVERIFY(!QFileInfo::exists(sub("show")));
    }
};

QTEST_GUILESS_MAIN(TestVdzJob)
#include "test_vdz_job.moc"
