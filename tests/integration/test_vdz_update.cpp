/*
 * Checks the update check's exit code and output against a local HTTP test server that answers
 * /api/check with a fixed JSON body. Each data row gives the body, the expected exit code and the
 * version the output must name as offered; a second test points the tool at an address where no
 * server listens.
 */
#include "core/app/app_constants.h"
#include "support/core_support.h"
#include "support/http_test_server.h"

#include <QtTest>

using namespace velmor;

// `vdz update --check` as an administrator's script runs it: a real vdz
// against a server on 127.0.0.1.
class TestVdzUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exit_code_says_whether_an_update_is_offered_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("offered");
        // A newer version gives exit code 10, and the output names 99.0.1 as offered.
        QTest::newRow("newer version offered: 10")
            << QByteArray(R"({"ok": true, "update_available": true, "latest_version": "99.0.1"})") << 10 << "99.0.1";
        // update_available is true, yet the offered version equals the installed one, so the exit
        // code is 0: the flag alone does not give 10.
        QTest::newRow("same version: 0") << ("{\"ok\": true, \"update_available\": true, \"latest_version\": \"" +
                                             APP_VERSION.toUtf8() + "\"}")
                                         << 0 << APP_VERSION;
        // With ok false the code is 1, and the server's message must reach standard error.
        QTest::newRow("server refuses: 1 with its message")
            << QByteArray(R"({"ok": false, "message": "알 수 없는 제품"})") << 1 << QString();
    }
    void exit_code_says_whether_an_update_is_offered()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, offered);
        test::HttpTestServer server;
        // Every request to /api/check gets status 200 with this row's body.
        server.set_route("/api/check", {200, body, 0, {}});
        const test::ToolResult result =
            test::run_tool(QStringLiteral(VDZ_PATH), {"update", "--check", "--server", server.base()});
        QCOMPARE(result.code, code);
        // A refusal prints only the message, so the version lines are not checked.
        if (code == 1) {
            QVERIFY2(result.err.contains(QStringLiteral("알 수 없는 제품")), qPrintable(result.err));
            return;
        }
        // Both versions are printed on standard output, each ending its own line.
        QVERIFY2(result.out.contains(QStringLiteral("설치된 버전: ") + APP_VERSION + "\n"), qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("제공 버전: ") + offered + "\n"), qPrintable(result.out));
    }

    void unreachable_server_fails_with_code_1()
    {
        const test::ToolResult result =
            test::run_tool(QStringLiteral(VDZ_PATH), {"update", "--check", "--server", "http://127.0.0.1:1"});
        QCOMPARE(result.code, 1);
        QVERIFY(!result.err.isEmpty());
    }
};

QTEST_MAIN(TestVdzUpdate)
#include "test_vdz_update.moc"
