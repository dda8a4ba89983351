/*
 * Exercises the window's SFTP server commands and its settings dialog: where the server password
 * is stored, a refused start on a busy port, the status line and the button blink while the server
 * runs, the stop messages, and port parsing in the dialog. answer_dialog replaces the settings
 * prompt with a lambda that returns fixed values and can record the defaults offered, so
 * start_sftp_server runs without user input. Messages go to the fixture's scripted prompter, whose
 * asked() list the tests read. Each test opens the fixture itself with the settings it needs, and
 * cleanup resets it.
 */
#include "core/app/json_io.h"
#include "core/app/user_error.h"
#include "gui/app/main_window.h"
#include "gui/commands/server_commands.h"
#include "gui/dialogs/sftp_server_dialog.h"
#include "support/test_support.h"

#include <QFile>
#include <QLineEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace velmor;

class TestServerCommands : public QObject {
    Q_OBJECT

private:
    test::WindowFixture fixture_;
    // Folder served as the server root by the tests that start the server.
    QTemporaryDir share_;

    ServerCommands& server() { return fixture_.window().server(); }
    // Empty string when the store holds no password, so a missing secret compares unequal to any
    // stored text.
    QString password_stored() { return fixture_.program().secrets.get(QStringLiteral("sftp_server:password")).value_or(QString()); }
    // Falls back to an empty object when load_json gets nothing from the file.
    Json settings_file() { return load_json(fixture_.program().context.paths.settings_file, Json::object()); }

    void answer_dialog(const SftpServerSettings& values, SftpServerSettings* shown = nullptr)
    {
        // values and shown are captured by value; shown points at the caller's object, which must
        // outlive the start call.
        server().set_ask_settings([values, shown](const SftpServerSettings& defaults, const QString&) {
            if (shown != nullptr)
                *shown = defaults;
            return std::optional<SftpServerSettings>(values);
        });
    }

    static int free_port()
    {
        // Asks the system for any free IPv4 port and closes the probe on return, so another
        // process could take the port before the server binds; 0 when listening fails.
        QTcpServer probe;
        return probe.listen(QHostAddress::AnyIPv4, 0) ? probe.serverPort() : 0;
    }

private Q_SLOTS:
    void cleanup() { fixture_.reset(); }

    void plain_password_moves_into_the_secret_store()
    {
        // Opens with an old-style settings block that holds the password in plain text.
        fixture_.open(Json{{"sftp_server", {{"root", "/srv"}, {"port", 2022}, {"username", "kim"}, {"password", "old-pw"}}}});
        QCOMPARE(password_stored(), QStringLiteral("old-pw"));
        // Forces an immediate save so the file on disk shows the moved password.
        fixture_.window()._save_settings_now();
        const Json saved = settings_file();
        QVERIFY(!saved["sftp_server"].contains("password"));
        QCOMPARE(saved["sftp_server"]["username"], Json("kim"));

        SftpServerSettings shown;
        // Returning no settings cancels the start; the lambda only records the defaults, which
        // must include the password read back from the secret store.
        server().set_ask_settings([&shown](const SftpServerSettings& defaults, const QString&) {
            shown = defaults;
            return std::optional<SftpServerSettings>();
        });
        server().start_sftp_server();
        QCOMPARE(shown.password, QStringLiteral("old-pw"));
        QCOMPARE(shown.port, 2022);
        QCOMPARE(shown.root, QStringLiteral("/srv"));
    }

    void port_in_use_fails_and_keeps_the_settings()
    {
        fixture_.open();
        // While this listener is held, the chosen port is busy for the server start.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        answer_dialog({share_.path(), holder.serverPort(), QStringLiteral("kim"), QStringLiteral("secret pw")});
        server().start_sftp_server();
        const auto& asked = fixture_.prompter().asked();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().kind, QStringLiteral("critical"));
        QCOMPARE(asked.first().title, QStringLiteral("SFTP 서버 시작 실패"));
        QVERIFY(!server().sftp_server().running());
        QVERIFY(!server().blink_timer().isActive());
        const Json saved = settings_file();
        // The settings are saved even though the start was refused: root, port and user, with no
        // password key.
        QCOMPARE(saved["sftp_server"], (Json{{"root", share_.path().toStdString()}, {"port", holder.serverPort()}, {"username", "kim"}}));
        QCOMPARE(password_stored(), QStringLiteral("secret pw"));
        QFile file(fixture_.program().context.paths.settings_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw file is searched as well, so the password appears under no other key either.
        QVERIFY(!file.readAll().contains("secret pw"));
    }

    void start_blinks_and_stop_reports()
    {
        fixture_.open();
        const int port = free_port();
        answer_dialog({share_.path(), port, QStringLiteral("kim"), QStringLiteral("pw")});
        server().start_sftp_server();
        QVERIFY(fixture_.prompter().asked().isEmpty());
        QVERIFY(server().sftp_server().running());
        QVERIFY(server().blink_timer().isActive());
        // The button blinks on a 500 ms timer.
        QCOMPARE(server().blink_timer().interval(), 500);
        // Polls while events are processed; the root in the text uses native separators.
        QTRY_COMPARE(fixture_.window().status_text(),
                     QStringLiteral("SFTP 서버 실행 중 · 포트 %1 · %2").arg(port).arg(QDir::toNativeSeparators(share_.path())));
        auto* button = fixture_.window().findChild<QToolButton*>(QStringLiteral("sftp_server_btn"));
        QVERIFY(button != nullptr && button->isEnabled());
        const bool phase = server().blink_phase();
        // Calls the timer's slot directly instead of waiting for the timer.
        server()._blink_sftp_server_button();
        QCOMPARE(server().blink_phase(), !phase);
        // The green colour is in the style sheet only during the lit phase.
        QCOMPARE(button->styleSheet().contains(QLatin1String("#59d66f")), server().blink_phase());
        // Starting the server writes a host key file into the data folder.
        QVERIFY(QFileInfo::exists(fixture_.program().context.paths.data_file(QStringLiteral("sftp_server_host_key.pem"))));

        server().stop_sftp_server();
        // The first message comes right after stopping; a later one replaces it, and that one is
        // polled below.
        QCOMPARE(fixture_.window().status_text(), QStringLiteral("SFTP 서버를 끝냈습니다."));
        QVERIFY(!server().blink_timer().isActive());
        QVERIFY(!button->styleSheet().contains(QLatin1String("#59d66f")));
        QTRY_COMPARE(fixture_.window().status_text(), QStringLiteral("SFTP 서버 중지"));
        QVERIFY(!server().blink_timer().isActive());
    }

    void stop_without_a_server_says_so()
    {
        fixture_.open();
        server().stop_sftp_server();
        const auto& asked = fixture_.prompter().asked();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().title + QLatin1Char('|') + asked.first().text,
                 QStringLiteral("SFTP 서버|실행 중인 SFTP 서버가 없습니다."));
    }

    void dialog_values_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("expected");  // -1: refused
        // An empty port field falls back to 2222.
        QTest::newRow("empty port is the default") << QString() << 2222;
        // Blanks around the number are trimmed.
        QTest::newRow("number") << QStringLiteral(" 2022 ") << 2022;
        QTest::newRow("not a number") << QStringLiteral("22a") << -1;
    }

    void dialog_values()
    {
        QFETCH(QString, port);
        QFETCH(int, expected);
        // Empty settings with port 0, so the dialog shows its own defaults: the given home as
        // root, velmor as user and port 2222.
        SftpServerSettingsDialog dialog(nullptr, SftpServerSettings{QString(), 0, QString(), QString()}, QStringLiteral("/home/x"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("SFTP 서버 시작"));
        QCOMPARE(dialog.root_edit()->text(), QStringLiteral("/home/x"));
        QCOMPARE(dialog.user_edit()->text(), QStringLiteral("velmor"));
        QCOMPARE(dialog.port_edit()->text(), QStringLiteral("2222"));
        QCOMPARE(dialog.password_edit()->echoMode(), QLineEdit::Password);
        dialog.port_edit()->setText(port);
        // The password keeps its blanks, unlike the port.
        dialog.password_edit()->setText(QStringLiteral(" spaced pw "));
        if (expected < 0) {
            // A port that is not a number makes values() throw UserError rather than return a
            // value.
            QVERIFY_THROWS_EXCEPTION(UserError, dialog.values());
            return;
        }
        const SftpServerSettings values = dialog.values();
        QCOMPARE(values.port, expected);
        QCOMPARE(values.password, QStringLiteral(" spaced pw "));
    }
};

QTEST_MAIN(TestServerCommands)
#include "test_server_commands.moc"
