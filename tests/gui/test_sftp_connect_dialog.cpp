/*
 * Checks the SFTP connection dialog in two ways. First, a freshly built dialog must show its
 * labelled fields, the default port and a masked password box. Second, values() must turn the
 * typed text into a Values record: host and user are trimmed, the password is not, and a port
 * containing non-digits makes it throw UserError. The second test is data-driven, with values_data
 * supplying each port text and the number expected from it.
 */
#include "core/app/user_error.h"
#include "gui/dialogs/sftp_connect_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace velmor;

class TestSftpConnectDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void the_form_shows_its_fields_filled_from_the_defaults()
    {
        // The defaults fill the fields as they are read back below: host "srv", an empty port,
        // user "kim" and an empty password. The empty port still shows as 22.
        SftpConnectDialog dialog(nullptr, {QStringLiteral("srv"), QString(), QStringLiteral("kim"), QString()});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("SFTP 연결"));
        QVERIFY(dialog.isModal());
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            labels.append(label->text());
        // Each expected text must appear among all QLabel children, in any order, and QVERIFY2
        // names the missing one on failure.
        for (const char* expected : {"서버(host/IP)", "포트", "사용자", "비밀번호", "※ 접속 정보는 프로그램의 data 폴더에 저장됩니다."})
            QVERIFY2(labels.contains(QString::fromUtf8(expected)), expected);
        QCOMPARE(dialog.host_edit()->text(), QStringLiteral("srv"));
        QCOMPARE(dialog.port_edit()->text(), QStringLiteral("22"));
        QCOMPARE(dialog.user_edit()->text(), QStringLiteral("kim"));
        QCOMPARE(dialog.password_edit()->echoMode(), QLineEdit::Password);
    }

    void values_data()
    {
        QTest::addColumn<QString>("port");
        // A value of -1 marks a row whose port must make values() throw instead of returning.
        QTest::addColumn<int>("expected");  // -1: refused
        QTest::newRow("an empty port is 22") << QString() << 22;
        QTest::newRow("a typed port") << QStringLiteral("2222") << 2222;
        QTest::newRow("letters are refused") << QStringLiteral("22a") << -1;
    }

    void values()
    {
        QFETCH(QString, port);
        QFETCH(int, expected);
        SftpConnectDialog dialog(nullptr, {});
        dialog.host_edit()->setText(QStringLiteral("  host.example  "));
        dialog.port_edit()->setText(port);
        dialog.user_edit()->setText(QStringLiteral(" lee "));
        dialog.password_edit()->setText(QStringLiteral(" pw with blanks "));
        // A refused row stops after the throw check, since there is no Values record to compare.
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(UserError, dialog.values());
            return;
        }
        const SftpConnectDialog::Values values = dialog.values();
        QCOMPARE(values.host, QStringLiteral("host.example"));
        QCOMPARE(values.port, expected);
        QCOMPARE(values.username, QStringLiteral("lee"));
        // The password keeps its leading and trailing blanks, unlike host and user.
        QCOMPARE(values.password, QStringLiteral(" pw with blanks "));
    }
};

QTEST_MAIN(TestSftpConnectDialog)
#include "test_sftp_connect_dialog.moc"
