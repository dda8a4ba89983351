/*
 * Exercises the update client's protocol layer: version-key ordering, how check responses are
 * parsed into history, digest and the offer decision, the URL and form builders, and the HTTP
 * check and download calls. Parsing cases feed raw JSON bodies to parse_check_response and compare
 * one field of the result. Network cases start a test::HttpTestServer with per-path routes, call
 * the client, and then inspect the requests the server recorded. CancelAtBlock records what
 * http_download reports through the DownloadProgress callbacks, and it can ask to stop once a
 * chosen number of blocks has arrived.
 */
#include "core/app/app_constants.h"
#include "core/app/user_error.h"
#include "core/update/update_client.h"
#include "core/update/update_protocol.h"
#include "core/update/version_key.h"
#include "support/http_test_server.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

// Cancels when the given block has been written.
class CancelAtBlock final : public DownloadProgress {
public:
    // A block of 0 or less never cancels, so the same class also serves as a plain recorder for a
    // full download.
    explicit CancelAtBlock(int block) : block_(block) {}
    // Stores the total the download announces; the -2 starting value shows whether started was
    // called at all.
    void started(qint64 total) override { total_ = total; }
    void advanced(qint64 received, qint64) override
    {
        // Counts one call per block reported; the full-download test expects four calls for 3 MiB
        // plus 17 bytes, and received_ keeps the last cumulative count.
        ++blocks_;
        received_ = received;
    }
    // Once blocks_ reaches block_, every later check returns true; the cancel test uses block_ 1
    // and expects the transfer to end with blocks_ still 1.
    bool cancel_requested() override { return block_ > 0 && blocks_ >= block_; }
    int block_;
    int blocks_ = 0;
    qint64 total_ = -2;
    qint64 received_ = 0;
};

// Builds a minimal check response with ok true, e.g. check_body("9.0.0") gives {"ok": true,
// "update_available": true, "latest_version": "9.0.0"}; the version is pasted in unescaped, so it
// must hold no quote.
QByteArray check_body(const QString& latest, bool available = true)
{
    return QStringLiteral(R"({"ok": true, "update_available": %1, "latest_version": "%2"})")
        .arg(available ? "true" : "false", latest)
        .toUtf8();
}

} // namespace

// Each private slot is one test case, and a slot named X_data supplies the rows that slot X runs
// once each.
class TestUpdateProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows give two version strings and the expected sign of compare(a, b): 1 when a is newer, -1
    // when older, 0 when equal.
    void version_keys_compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("a leading v changes nothing") << "1.3.63"
                                                     << "v1.3.63" << 0;
        QTest::newRow("several leading V letters dropped") << "Vv1.3.63"
                                                           << "1.3.63" << 0;
        QTest::newRow("last number higher") << "1.3.64"
                                            << "1.3.63" << 1;
        QTest::newRow("a fourth piece makes it newer") << "1.3.63.1"
                                                       << "1.3.63" << 1;
        // The suffix counts as one more piece, and a key with equal leading pieces but more of
        // them is newer, so 1.3.63-rc1 ranks above 1.3.63.
        QTest::newRow("a suffix makes it longer, so newer") << "1.3.63-rc1"
                                                            << "1.3.63" << 1;
        QTest::newRow("numbers compare as numbers") << "1.10"
                                                    << "1.9" << 1;
        // A text piece meeting a number at the same position ranks lower, so 1.3.a is older than
        // 1.3.0.
        QTest::newRow("text ranks below a number") << "1.3.a"
                                                   << "1.3.0" << -1;
        QTest::newRow("text compares case-folded") << "1.3.RC"
                                                   << "1.3.rc" << 0;
        QTest::newRow("leading zeros are the same number") << "1.03"
                                                           << "1.3" << 0;
        QTest::newRow("separators of any kind and runs of them") << "1_3+ 63"
                                                                 << "1.3.63" << 0;
        // The 30-digit pieces are too big for a 64-bit integer and differ only in their last two
        // digits, 90 against 89, yet they must still order as numbers.
        QTest::newRow("digits longer than 64 bits still compare") << "1.123456789012345678901234567890"
                                                                  << "1.123456789012345678901234567889" << 1;
        // An empty string and a string of only v letters both give the same key as 0.
        QTest::newRow("nothing reads as zero") << ""
                                               << "0" << 0;
        QTest::newRow("only v letters read as zero") << "vv"
                                                     << "0" << 0;
    }
    void version_keys_compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Checking both directions requires the order to be antisymmetric: swapping a and b flips
        // the sign, and equal rows give 0 both ways.
        QCOMPARE(compare(_version_tuple(a), _version_tuple(b)), order);
        QCOMPARE(compare(_version_tuple(b), _version_tuple(a)), -order);
    }

    // Rows pair a response body with the history text parse_check_response is expected to build
    // from it.
    void history_text_forms_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("history");
        // For an object, each key becomes a bracketed heading, its array items become lines, and
        // blocks are joined by one blank line; the expected text lists the newer version first.
        QTest::newRow("an object of versions, arrays as lines")
            << QByteArray(R"({"ok": true, "history": {"1.3.63": ["a", "b"], "1.3.62": ["c"]}})")
            << "[1.3.63]\na\nb\n\n[1.3.62]\nc";
        // A value that is not an array becomes one line, so the number 5 appears as the text 5.
        QTest::newRow("an object value that is not an array is one line")
            << QByteArray(R"({"history": {"2.0": "big change", "1.9": 5}})") << "[2.0]\nbig change\n\n[1.9]\n5";
        QTest::newRow("an array, one line each") << QByteArray(R"({"history": ["one", "two"]})") << "one\ntwo";
        QTest::newRow("text is trimmed") << QByteArray(R"({"history": "  just text \n"})") << "just text";
        // An empty history counts as absent, so the next field, changelog, supplies the text, and
        // notes is never reached.
        QTest::newRow("an empty history falls through to changelog")
            << QByteArray(R"({"history": "", "changelog": ["from changelog"], "notes": "not this"})")
            << "from changelog";
        QTest::newRow("the last field name is read too") << QByteArray(R"({"update_history": ["late"]})") << "late";
        QTest::newRow("none at all") << QByteArray(R"({"ok": true})") << "";
        // A body that is not JSON gives an empty history rather than an error.
        QTest::newRow("not JSON") << QByteArray("<html>") << "";
    }
    void history_text_forms()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, history);
        // APP_VERSION is passed as the installed version, and only the history field of the result
        // is compared.
        QCOMPARE(parse_check_response(body, APP_VERSION).history, history);
    }

    // Rows give a body and whether update_offered should report an update for APP_VERSION.
    void update_decision_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer version offered") << check_body("9.0.0") << true;
        // The server's update_available flag alone is not enough; latest_version must also compare
        // newer than the installed version.
        QTest::newRow("equal version is no update although the server says so") << check_body(APP_VERSION) << false;
        QTest::newRow("older version is no update") << check_body("0.9") << false;
        QTest::newRow("server says no update") << check_body("9.0.0", false) << false;
        QTest::newRow("ok missing") << QByteArray(R"({"update_available": true, "latest_version": "9.0"})") << false;
        // ok must be the JSON boolean true, and the string "true" does not count.
        QTest::newRow("ok is a text, not true")
            << QByteArray(R"({"ok": "true", "update_available": true, "latest_version": "9"})") << false;
        // With latest_version missing, the installed version is taken as the latest, and it can
        // never be newer than itself.
        QTest::newRow("latest version missing means the installed one")
            << QByteArray(R"({"ok": true, "update_available": true})") << false;
    }
    void update_decision()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, offered);
        QCOMPARE(update_offered(parse_check_response(body, APP_VERSION), APP_VERSION), offered);
    }

    void digest_is_trimmed_and_lower_cased()
    {
        // The raw digest "  ABCdef \n" must come out as "abcdef", trimmed of whitespace and
        // lower-cased.
        const CheckResponse response = parse_check_response(R"({"ok": true, "sha256": "  ABCdef \n"})", APP_VERSION);
        QCOMPARE(response.sha256, QStringLiteral("abcdef"));
    }

    void only_https_or_this_machine_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https anywhere") << "https://updates.example.com/pkg.zip" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/x" << true;
        QTest::newRow("http to localhost") << "http://localhost/x" << true;
        QTest::newRow("http elsewhere") << "http://updates.example.com/pkg.zip" << false;
        // A host that only begins with localhost counts as elsewhere.
        QTest::newRow("http to a host named like localhost") << "http://localhost.example.com/x" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("a file") << "file:///tmp/x.zip" << false;
    }
    void only_https_or_this_machine()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(is_allowed_update_url(QUrl(url)), allowed);
    }

    void feedback_form_is_url_encoded_in_order()
    {
        // Fields go in the fixed order product, type, version, message and are form-encoded: a
        // space becomes +, & becomes %26, % becomes %25, and the UTF-8 bytes of non-ASCII text are
        // percent-escaped.
        QCOMPARE(feedback_body("velmor_deruvuziv", "bug", "1.3.63", QStringLiteral("창이 안 열림 & 50%")),
                 QByteArray("product=velmor_deruvuziv&type=bug&version=1.3.63&message="
                            "%EC%B0%BD%EC%9D%B4+%EC%95%88+%EC%97%B4%EB%A6%BC+%26+50%25"));
    }

    // Both rows must give the same URLs, so a trailing slash on the base must not produce a double
    // slash before api.
    void request_urls_from_the_base_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("base as configured") << "https://u.example.com:8443";
        QTest::newRow("base with a trailing slash") << "https://u.example.com:8443/";
    }
    void request_urls_from_the_base()
    {
        QFETCH(QString, base);
        // FullyEncoded makes the comparison see the query as sent, with the space in the version
        // written as +.
        QCOMPARE(check_url(base, "velmor_deruvuziv", "1.3.63 beta").toString(QUrl::FullyEncoded),
                 QStringLiteral("https://u.example.com:8443/api/check?product=velmor_deruvuziv&version=1.3.63+beta"));
        QCOMPARE(feedback_url(base).toString(), QStringLiteral("https://u.example.com:8443/api/feedback"));
    }

    void check_sends_product_and_version()
    {
        test::HttpTestServer server;
        server.set_route("/api/check", {200, check_body("9.0.0"), 0, {}});
        // The third route field is the reply delay, 0 here and 2000 in the slow-server case.
        const auto response = check_for_update_within(server.base(), UPDATE_PRODUCT, APP_VERSION, 5000, 1000);
        QVERIFY(response.has_value());
        QVERIFY(update_offered(*response, APP_VERSION));
        // Exactly one request arrives, and its target carries product and then version in the
        // query.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target,
                 QByteArray("/api/check?product=velmor_deruvuziv&version=") + APP_VERSION.toUtf8());
        // The start-up check sends no User-Agent of the program's own.
        QVERIFY(!server.requests().first().headers.value("user-agent").startsWith("velmor-deruvuziv/"));
    }

    void a_slow_server_gives_no_answer_within_the_limit()
    {
        test::HttpTestServer server;
        // The server waits 2000 ms, longer than the 1300 passed as the check's limit, so the call
        // returns an empty optional instead of throwing.
        server.set_route("/api/check", {200, check_body("9.0.0"), 2000, {}});
        QVERIFY(!check_for_update_within(server.base(), UPDATE_PRODUCT, APP_VERSION, 1300, 1000).has_value());
    }

    void an_unreachable_server_gives_no_answer()
    {
        // Listening and then closing gives a local port the system handed out with nothing behind
        // it, so the connection is refused rather than left hanging.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        // A refused connection is reported the same way as a slow server, as an empty optional.
        QVERIFY(!check_for_update_within(base, UPDATE_PRODUCT, APP_VERSION, 1300, 1000).has_value());
    }

    void download_writes_blocks_and_reports_length()
    {
        test::HttpTestServer server;
        // 3 MiB plus 17 bytes, so the last block is a short one.
        const QByteArray body(3 * 1048576 + 17, 'x');
        server.set_route("/pkg.zip", {200, body, 0, {}});
        QTemporaryDir dir;
        const QString file = dir.filePath("pkg.zip");
        // Block 0 never cancels, so the whole body is written.
        CancelAtBlock progress(0);
        http_download(QUrl(server.base() + "/pkg.zip"), file, 5000, update_user_agent(), &progress);
        // started must receive the full length, and the last advanced call must report the same
        // count, which shows received is cumulative.
        QCOMPARE(progress.total_, body.size());
        QCOMPARE(progress.received_, body.size());
        QCOMPARE(progress.blocks_, 4);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), body);
        // Unlike the start-up check, the download sends velmor-deruvuziv/ followed by APP_VERSION
        // as its User-Agent.
        QCOMPARE(server.requests().first().headers.value("user-agent"),
                 QByteArray("velmor-deruvuziv/") + APP_VERSION.toUtf8());
    }

    void download_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("length");
        // The fourth route field gives the length the server declares; a non-number there and a
        // 500 status must both raise UserError.
        QTest::newRow("a length that is not a number") << 200 << QByteArray("lots");
        QTest::newRow("server error") << 500 << QByteArray();
    }
    void download_failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, length);
        test::HttpTestServer server;
        server.set_route("/pkg.zip", {status, "body", 0, length});
        QTemporaryDir dir;
        // Passing nullptr for progress is accepted, and the failure is still raised without a
        // listener.
        QVERIFY_THROWS_EXCEPTION(UserError, http_download(QUrl(server.base() + "/pkg.zip"), dir.filePath("p"), 5000,
                                                          update_user_agent(), nullptr));
    }

    void download_cancel_stops_the_transfer()
    {
        test::HttpTestServer server;
        // 4 MiB gives more than one block, so stopping after the first one is observable.
        server.set_route("/pkg.zip", {200, QByteArray(4 * 1048576, 'x'), 0, {}});
        QTemporaryDir dir;
        CancelAtBlock progress(1);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, http_download(QUrl(server.base() + "/pkg.zip"), dir.filePath("p"),
                                                                   5000, update_user_agent(), &progress));
        // Only one block was reported before OperationCancelled, so the transfer stopped right
        // after the first cancel request.
        QCOMPARE(progress.blocks_, 1);
    }

    void plain_http_elsewhere_is_refused_before_connecting()
    {
        // The URL rule is applied before any connection, so this fails with UserError for a host
        // that is never contacted.
        QVERIFY_THROWS_EXCEPTION(UserError, http_get(QUrl("http://updates.example.com/api/check"), 1000, {}));
    }
};

// QTEST_MAIN supplies main, creates the application object and runs each private slot in turn.
QTEST_MAIN(TestUpdateProtocol)
#include "test_update_protocol.moc"
