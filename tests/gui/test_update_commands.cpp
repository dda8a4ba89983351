/*
 * Drives the update commands against a local HTTP test server. Each test points the program
 * context's update server base at that server and sets routes for the check answer, the package or
 * the feedback reply. It then swaps the UI callbacks (confirm, progress, save path, feedback
 * prompt) for lambdas that record what they receive. The startup check is judged by whether the
 * program goes on or records a script in the platform's started installers. The manual download is
 * judged by which files are left in a save folder, and feedback by the form body sent and the one
 * prompt shown. The last tests build the update and progress dialogs directly and read their
 * widgets.
 */
#include "core/app/app_constants.h"
#include "core/update/update_protocol.h"
#include "gui/commands/update_commands.h"
#include "gui/dialogs/update_dialogs.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace velmor;

namespace {

// Progress that never shows anything; cancels once `cancel_at` blocks are written.
class QuietProgress final : public DownloadProgress {
public:
    // A cancel_at of zero or less never asks to cancel. A cancel_at of 1 asks as soon as the first
    // advanced call has arrived.
    explicit QuietProgress(int cancel_at) : cancel_at_(cancel_at) {}
    void started(qint64) override {}
    // Each advanced call counts as one block, whatever byte counts it carries.
    void advanced(qint64, qint64) override { ++blocks_; }
    // For example, with cancel_at 2 this is false after one advanced call and true after the
    // second, so the downloader sees the request on its next check.
    bool cancel_requested() override { return cancel_at_ > 0 && blocks_ >= cancel_at_; }

private:
    int cancel_at_;
    int blocks_ = 0;
};

// toHex gives lowercase digits; offer upper-cases them for the "right" digest.
QString sha256_hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A ZIP with the members exactly as named ("../" kept), made by Python's zipfile.
QByteArray make_zip(const QString& folder, const QStringList& members)
{
    // The archive is always written as made.zip in the given folder, so a second call in the same
    // folder replaces the first archive.
    const QString path = QDir(folder).filePath(QStringLiteral("made.zip"));
    // The script path and then the members follow the -c code, so sys.argv[1] is the archive and
    // sys.argv[2:] are the member names. Each member holds "content of " plus its own name.
    const test::ToolResult made = test::run_tool(
        QStringLiteral("python3"), QStringList{"-c",
                                               "import sys, zipfile\n"
                                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                               "    for name in sys.argv[2:]: z.writestr(name, 'content of ' + name)\n",
                                               path} +
                                       members);
    // A failure only warns here. The read below then finds no file and returns an empty array,
    // which callers check with isEmpty.
    if (made.code != 0)
        qWarning() << made.err;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file name of the running test executable is the program member that a package must contain
// to be installed.
QString program_name()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

} // namespace

class TestUpdateCommands : public QObject {
    Q_OBJECT

private:
    // It is created once per test object and kept for every test, since initTestCase points TMPDIR
    // at it.
    QTemporaryDir temp_; // the system's temporary folder for this test
    // Supplies the program, window and scripted prompter; cleanup resets it after each test.
    test::WindowFixture fixture_;

    // Builds the check answer offering version 99.1 with a download URL on this server, then
    // serves that answer and the package, both with status 200 and no delay. With "right" the
    // digest is upper-cased and padded with spaces, and the "right" rows still expect an
    // installation or a save. "wrong" hashes the package plus one byte, and any other mode, such
    // as "missing", leaves the sha256 field out.
    QString offer(const QByteArray& package, const QString& digest_mode, test::HttpTestServer& server)
    {
        QString body = QStringLiteral(R"({"ok": true, "update_available": true, "latest_version": "99.1",)"
                                      R"( "download_url": "%1/pkg.zip")")
                           .arg(server.base());
        if (digest_mode == QLatin1String("right"))
            body += QStringLiteral(R"(, "sha256": " %1 ")").arg(sha256_hex(package).toUpper());
        else if (digest_mode == QLatin1String("wrong"))
            body += QStringLiteral(R"(, "sha256": "%1")").arg(sha256_hex(package + "x"));
        // Every mode ends the JSON object here, whether or not a digest field was added.
        body += QLatin1Char('}');
        server.set_route("/api/check", {200, body.toUtf8(), 0, {}});
        server.set_route("/pkg.zip", {200, package, 0, {}});
        return body;
    }

    // Walks the prompter's record newest first and returns "title|text" of the latest prompt of
    // that kind, or an empty string if there was none.
    QString last(const QString& kind)
    {
        const auto& asked = fixture_.prompter().asked();
        for (auto it = asked.crbegin(); it != asked.crend(); ++it)
            if (it->kind == kind)
                return it->title + QLatin1Char('|') + it->text;
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Downloads, payloads and scripts land here, not in the real /tmp.
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
        // Confirms that the change took effect before any test runs, so downloads and scripts made
        // later land under temp_.
        QCOMPARE(QDir::tempPath(), QDir(temp_.path()).canonicalPath());
    }
    // Without this reset, prompts recorded by one test would show up in the next test's last() and
    // size checks.
    void cleanup() { fixture_.reset(); }

    void no_server_set_means_no_check()
    {
        test::TestProgram& program = fixture_.program();
        UpdateUi ui;
        // This only warns if it is called, so the check is the QVERIFY below: with no server base
        // set, startup must still go on.
        ui.confirm_update = [](const CheckResponse&) {
            qWarning("asked without a server");
            return true;
        };
        QVERIFY(startup_update_check(program.context, ui));
    }

    void start_goes_on_without_an_offer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delay_ms");
        // A reply delayed by 2000 ms must not lead to a prompt, so the check carries on without
        // it.
        QTest::newRow("server needs 2 s")
            << QByteArray(R"({"ok": true, "update_available": true, "latest_version": "99"})") << 2000;
        // A latest_version equal to APP_VERSION is not treated as an offer, even though
        // update_available is true.
        QTest::newRow("same version") << ("{\"ok\": true, \"update_available\": true, \"latest_version\": \"" +
                                          APP_VERSION.toUtf8() + "\"}")
                                      << 0;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 0;
    }
    void start_goes_on_without_an_offer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, delay_ms);
        test::HttpTestServer server;
        server.set_route("/api/check", {200, body, delay_ms, {}});
        test::TestProgram& program = fixture_.program();
        program.context.update_server_base = server.base();
        bool asked = false;
        UpdateUi ui;
        // The assignment returns true, so a confirmation would also let a download start; asked
        // records whether it happened at all.
        ui.confirm_update = [&asked](const CheckResponse&) { return asked = true; };
        QVERIFY(startup_update_check(program.context, ui));
        QVERIFY(!asked);
        // Exactly one request means the check ran once and no package was fetched.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(program.platform.started_installers.isEmpty());
    }

    void accepted_update_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("digest");
        // For example, "/velmor_deruvuziv" expects the script's payload to end in
        // "/payload/velmor_deruvuziv", and "" expects it to end in "/payload".
        QTest::addColumn<QString>("installs_from"); // below payload; "-" for no installation
        const QString exe = program_name();
        // With every member under one top folder, installation starts from inside that folder
        // rather than from the payload root.
        QTest::newRow("one top folder installs from that folder")
            << QStringList{"velmor_deruvuziv/" + exe, "velmor_deruvuziv/lib/a.txt"} << "right"
            << "/velmor_deruvuziv";
        QTest::newRow("flat package installs from payload") << QStringList{exe, "lib/a.txt"} << "right"
                                                            << "";
        // The data folder inside the package must be absent from the payload, which the check on
        // payload + "/data" confirms.
        QTest::newRow("package data folder is dropped") << QStringList{exe, "data/settings.json"} << "right"
                                                        << "";
        QTest::newRow("missing sha256 never installs") << QStringList{exe} << "missing"
                                                       << "-";
        QTest::newRow("wrong sha256 never installs") << QStringList{exe} << "wrong"
                                                     << "-";
        // The ../ member makes the whole package refused. The escaped.txt check below, which runs
        // for every row, shows that nothing was written outside the extraction folder.
        QTest::newRow("a ../ member refuses the package") << QStringList{exe, "../escaped.txt"} << "right"
                                                          << "-";
        // A package lacking a member named like program_name() is refused even though its digest
        // matches.
        QTest::newRow("package without the program") << QStringList{"lib/a.txt"} << "right"
                                                     << "-";
    }
    void accepted_update()
    {
        QFETCH(QStringList, members);
        QFETCH(QString, digest);
        QFETCH(QString, installs_from);
        QTemporaryDir work;
        test::HttpTestServer server;
        const QByteArray package = make_zip(work.path(), members);
        // An empty package means the python3 step failed, and the row stops here instead of
        // serving an empty download.
        QVERIFY(!package.isEmpty());
        offer(package, digest, server);
        test::TestProgram& program = fixture_.program();
        program.context.update_server_base = server.base();
        UpdateUi ui;
        QString offered_version;
        ui.confirm_update = [&offered_version](const CheckResponse& response) {
            offered_version = response.latest_version;
            return true;
        };
        // A cancel_at of 0 never cancels, so the whole package is downloaded.
        ui.make_progress = [](const QString&, const QString&, QWidget*) { return std::make_unique<QuietProgress>(0); };

        // A false result means an installer script was handed to the platform and the program
        // should not go on.
        const bool goes_on = startup_update_check(program.context, ui);
        QCOMPARE(offered_version, QStringLiteral("99.1"));
        QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath("escaped.txt")));
        if (installs_from == QLatin1String("-")) {
            QVERIFY(goes_on);
            QVERIFY(program.platform.started_installers.isEmpty());
            return;
        }
        QVERIFY(!goes_on);
        QCOMPARE(program.platform.started_installers.size(), 1);
        // The script's name carries this process's id, for example velmor_deruvuziv_update_4242.sh
        // for pid 4242.
        const QString script_path = program.platform.started_installers.first();
        QCOMPARE(QFileInfo(script_path).fileName(),
                 QStringLiteral("velmor_deruvuziv_update_%1.sh").arg(QCoreApplication::applicationPid()));
        QFile script(script_path);
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(script.readAll());
        // Captures the single-quoted value on the script's own payload= line; the pattern needs
        // newlines on both sides of that line.
        const QRegularExpression payload_line("\\npayload='([^']*)'\\n");
        const QString payload = payload_line.match(text).captured(1);
        QVERIFY2(payload.endsWith("/payload" + installs_from), qPrintable(payload));
        QVERIFY(QFileInfo(payload + "/" + program_name()).isFile());
        QVERIFY(!QFileInfo::exists(payload + "/data"));
        // The destination line must hold the program folder wrapped in single quotes, as
        // test_quote builds it.
        QVERIFY(text.contains("\ndestination=" + test_quote(program.context.paths.program_dir)));
        QFile::remove(script_path);
    }

    void declining_downloads_nothing()
    {
        test::HttpTestServer server;
        QTemporaryDir work;
        offer(make_zip(work.path(), {program_name()}), "right", server);
        test::TestProgram& program = fixture_.program();
        program.context.update_server_base = server.base();
        UpdateUi ui;
        // Declining must stop before the download, so the server sees only the check request.
        ui.confirm_update = [](const CheckResponse&) { return false; };
        QVERIFY(startup_update_check(program.context, ui));
        QCOMPARE(server.requests().size(), 1);
    }

    void manual_download_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::addColumn<int>("cancel_at");
        QTest::addColumn<QString>("outcome");
        // With no digest the package is still saved, without a check.
        QTest::newRow("saved as latest.zip") << "right" << 0 << "saved";
        QTest::newRow("saved without a digest, unchecked") << "missing" << 0 << "saved";
        // A cancel_at of 1 asks to cancel once the first block has been written.
        QTest::newRow("cancel leaves neither .part nor .zip") << "right" << 1 << "cancelled";
        // A wrong digest leaves the same files as a cancel, but reports a critical failure.
        QTest::newRow("wrong digest leaves nothing") << "wrong" << 0 << "failed";
    }
    void manual_download()
    {
        QFETCH(QString, digest);
        QFETCH(int, cancel_at);
        QFETCH(QString, outcome);
        test::HttpTestServer server;
        // A 3 MiB body of 'p' bytes.
        const QByteArray package(3 * 1048576, 'p');
        offer(package, digest, server);
        fixture_.program().context.update_server_base = server.base();
        MainWindow& window = fixture_.open();
        QTemporaryDir saves;
        // The user's own file under the name a download might once have used.
        test::write_file(saves.filePath("latest.zip.part"), "mine");
        QString proposed;
        // Records the offered default path and answers "latest" with no extension. The checks
        // below expect latest.zip, so the command appends the .zip itself.
        window.updates().ui.choose_save_path = [&](QWidget*, const QString& offered) -> std::optional<QString> {
            proposed = offered;
            return saves.filePath("latest");
        };
        window.updates().ui.make_progress = [cancel_at](const QString&, const QString&, QWidget*) {
            return std::make_unique<QuietProgress>(cancel_at);
        };
        window.updates().download_latest_program_package();

        // The default name is built from the offered version: 99.1 gives
        // velmor_deruvuziv_v99.1.zip under the home folder's Downloads.
        QCOMPARE(proposed, QDir::homePath() + "/Downloads/velmor_deruvuziv_v99.1.zip");
        // The version request asks for the newest package whatever is installed.
        QVERIFY(server.requests().first().target.endsWith("&version=0.0.0"));
        const QString target = saves.filePath("latest.zip");
        // The user's own latest.zip.part must come through every outcome unchanged.
        QFile mine(target + ".part");
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("mine"));
        // Hidden files are listed too, so a leftover temporary download with a dot name would make
        // the exact comparison fail.
        const QStringList left = QDir(saves.path()).entryList(QDir::Files | QDir::Hidden);
        const QStringList expected = outcome == QLatin1String("saved")
                                         ? QStringList{QStringLiteral("latest.zip"), QStringLiteral("latest.zip.part")}
                                         : QStringList{QStringLiteral("latest.zip.part")};
        QCOMPARE(left, expected);  // and no temporary left behind
        if (outcome == QLatin1String("saved")) {
            QFile saved(target);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), package);
            // A successful save reports the full target path both in the status bar and in an
            // information prompt.
            QCOMPARE(window.status_text(), "최신 프로그램 다운로드 완료: " + target);
            QCOMPARE(last("information"),
                     "프로그램 다운로드 완료|최신 버전 99.1 압축파일을 저장했습니다.\n\n" + target);
            return;
        }
        QVERIFY(!QFileInfo::exists(target));
        // A cancel shows only a status text and no critical prompt.
        if (outcome == QLatin1String("cancelled")) {
            QCOMPARE(window.status_text(), QStringLiteral("프로그램 다운로드 취소"));
            QVERIFY(last("critical").isEmpty());
        } else {
            QCOMPARE(last("critical"),
                     QStringLiteral("프로그램 다운로드 실패|다운로드 파일의 SHA-256 검증에 실패했습니다."));
        }
    }

    void manual_download_without_a_server_says_so()
    {
        MainWindow& window = fixture_.open();
        window.updates().download_latest_program_package();
        // With no update server set, the command reports a critical failure instead of making any
        // request.
        QVERIFY(last("critical").startsWith(QStringLiteral("프로그램 다운로드 실패|업데이트 서버가 설정되지 않은")));
    }

    void feedback_data()
    {
        QTest::addColumn<QString>("kind");
        // "<cancel>" stands for the user pressing Cancel; the ask_feedback lambda maps it to
        // nullopt.
        QTest::addColumn<QString>("typed"); // "<cancel>" for Cancel
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown"); // kind|title|text, empty for nothing
        // Text that is only whitespace counts as empty, so nothing is sent and no prompt is shown.
        QTest::newRow("blank text sends nothing") << "bug"
                                                  << " \n\t " << QByteArray() << "";
        QTest::newRow("cancel sends nothing") << "feature"
                                              << "<cancel>" << QByteArray() << "";
        QTest::newRow("bug report sent") << "bug"
                                         << "  창이 안 열려요 \n"
                                         << QByteArray(R"({"ok": true})")
                                         << "information|버그 신고하기|업데이트 서버로 전송했습니다.";
        // A refusal with a message shows the server's own message in the critical prompt.
        QTest::newRow("server refuses with its message")
            << "feature"
            << "더 빠르게" << QByteArray(R"({"ok": false, "message": "잠시 후 다시 보내 주세요."})")
            << "critical|기능 요청하기 실패|잠시 후 다시 보내 주세요.";
        // Without a message field, the critical prompt falls back to a fixed text.
        QTest::newRow("server refuses without a message")
            << "feature"
            << "x" << QByteArray(R"({"ok": false})") << "critical|기능 요청하기 실패|전송 실패";
    }
    void feedback()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        test::HttpTestServer server;
        server.set_route("/api/feedback", {200, answer, 0, {}});
        fixture_.program().context.update_server_base = server.base();
        MainWindow& window = fixture_.open();
        QString asked_title;
        window.updates().ui.ask_feedback = [&](QWidget*, const QString& title) -> std::optional<QString> {
            asked_title = title;
            if (typed == QLatin1String("<cancel>"))
                return std::nullopt;
            return typed;
        };
        window.updates().submit_feedback(kind);
        // The prompt title is the bug title only for kind "bug"; any other kind gets the feature
        // request title.
        QCOMPARE(asked_title, kind == "bug" ? QStringLiteral("버그 신고하기") : QStringLiteral("기능 요청하기"));
        const auto& asked = fixture_.prompter().asked();
        if (shown.isEmpty()) {
            QVERIFY(server.requests().isEmpty());
            QVERIFY(asked.isEmpty());
            return;
        }
        QCOMPARE(server.requests().size(), 1);
        const test::HttpTestServer::Request request = server.requests().first();
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // The form body carries the product, kind, version and the trimmed text, so "  창이 안 열려요
        // \n" is sent without its outer whitespace.
        QCOMPARE(request.body, feedback_body(UPDATE_PRODUCT, kind, APP_VERSION, typed.trimmed()));
        QCOMPARE(asked.size(), 1);
        // Exactly one prompt is shown, compared as kind|title|text against the row's expected
        // string.
        QCOMPARE(asked.first().kind + '|' + asked.first().title + '|' + asked.first().text, shown);
    }

    void update_dialog_shows_versions_and_history_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("shown");
        // The markup must appear in the history box exactly as given, not as bold text.
        QTest::newRow("history as plain text") << "[1.3.64]\n<b>not bold</b>"
                                               << "[1.3.64]\n<b>not bold</b>";
        // An empty history is replaced by a fixed placeholder line.
        QTest::newRow("no history") << ""
                                    << "업데이트 이력이 없습니다.";
    }
    void update_dialog_shows_versions_and_history()
    {
        QFETCH(QString, history);
        QFETCH(QString, shown);
        UpdateDialog dialog(QStringLiteral("1.3.63"), QStringLiteral("1.3.64"), history, ui_colors(false));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("velmor Deruvuziv 업데이트"));
        // The dialog has a fixed starting size of 560 by 430.
        QCOMPARE(dialog.size(), QSize(560, 430));
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels.append(label->text());
        QVERIFY(labels.contains(QStringLiteral("업데이트가 있습니다.\n\n현재 버전: 1.3.63\n새 버전: 1.3.64")));
        QVERIFY(labels.contains(QStringLiteral("업데이트 이력")));
        QVERIFY(dialog.history_box()->isReadOnly());
        QCOMPARE(dialog.history_box()->toPlainText(), shown);
        QCOMPARE(dialog.later_button()->text(), QStringLiteral("나중에"));
        // Clicking the update button accepts the dialog, which is how the confirm path answers
        // yes.
        dialog.update_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void progress_dialog_counts_blocks_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("known length: a bar and both sizes")
            << qint64(2 * 1048576) << "업데이트 다운로드 중... 1.0 MB / 2.0 MB";
        // A total of -1 means the length is unknown, so only the bytes received so far are shown.
        QTest::newRow("no length: a busy bar") << qint64(-1) << "업데이트 다운로드 중... 1.0 MB";
    }
    void progress_dialog_counts_blocks()
    {
        QFETCH(qint64, total);
        QFETCH(QString, label);
        DownloadProgressDialog progress(QStringLiteral("velmor Deruvuziv 업데이트"),
                                        QStringLiteral("업데이트 다운로드 중..."), ui_colors(false), nullptr);
        QProgressDialog* dialog = progress.dialog();
        QVERIFY(dialog->isVisible());
        // The dialog is shown as soon as it is built and blocks the whole application.
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        progress.started(total);
        progress.advanced(1048576, total);
        QCOMPARE(dialog->labelText(), label);
        // A maximum of 0 is QProgressDialog's busy indicator, and it must appear exactly when the
        // total is negative.
        QCOMPARE(dialog->maximum() == 0, total < 0);
        progress.completed();
        // completed fills the bar only when a total was known; with a busy bar there is no end
        // value to reach.
        if (total > 0)
            QCOMPARE(dialog->value(), dialog->maximum());
        QVERIFY(!progress.cancel_requested());
        // Cancelling through the dialog itself is what sets cancel_requested, with no separate
        // flag to set.
        dialog->cancel();
        QVERIFY(progress.cancel_requested());
    }

private:
    // Wraps the value in single quotes, the form the script's destination line is compared
    // against.
    static QString test_quote(const QString& value) { return "'" + value + "'"; }
};

QTEST_MAIN(TestUpdateCommands)
#include "test_update_commands.moc"
