/*
 * Runs the main window's SFTP commands against a real SSH server that is started once for the
 * whole class; if none can start, every test is skipped. initTestCase makes a work folder in the
 * server user's home, which has the same path over SFTP and on disk, so tests can create or delete
 * remote files with QDir. connect_new scripts the login form and the host-key answer before
 * calling connect_sftp, and the prompter records each question for later checks. The tests cover
 * profile and password storage, one cached connection shared by both panes, disconnecting,
 * switching to a drive and back, dropped connections, a slow listing that must not block the
 * window, and editing or deleting saved profiles.
 */
#include "core/app/json_io.h"
#include "core/backends/sftp_backend.h"
#include "core/remote/sftp_profiles.h"
#include "core/selection/selection_rules.h"
#include "gui/app/main_window.h"
#include "gui/commands/sftp_commands.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"
#include "sshd_server.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <mutex>

using namespace velmor;

// Registers SftpLoginForm with the meta-type system so it can be a column in data-driven rows.
Q_DECLARE_METATYPE(velmor::SftpLoginForm)

class TestSftpCommands : public QObject {
    Q_OBJECT

private:
    // Declared before fixture_, so it is built first and destroyed after the window.
    test::SshdServer server_;
    test::WindowFixture fixture_;
    QString work_;  // this run's folder in the test user's home, the same path over SFTP and on the disk

    MainWindow& window() const { return fixture_.window(); }
    PaneWidget* left() const { return window().left(); }
    PaneWidget* right() const { return window().right(); }
    SftpCommands& sftp() const { return window().sftp(); }
    test::ScriptedPrompter& prompter() { return fixture_.prompter(); }
    int port() const { return server_.port(); }
    // The profile id built the same way the commands build it, from host, port and the test user.
    QString id() const { return sftp_profile_id(QStringLiteral("127.0.0.1"), port(), test::SshdServer::user()); }
    QString remote(const QString& relative) const { return QDir(work_).filePath(relative); }

    SftpLoginForm form(const QString& port_text) const
    {
        // The host has blanks around it, so connecting must trim it for the id to show plain
        // 127.0.0.1.
        return {QStringLiteral(" 127.0.0.1 "), port_text, test::SshdServer::user(), test::SshdServer::password()};
    }

    // A new connection typed into the form, accepting the server's key.
    void connect_new(PaneWidget* pane)
    {
        prompter().answer_login(form(QString::number(port())));
        // Accepts the unknown-host-key question that follows the form.
        prompter().answer(true);
        sftp().connect_sftp(pane);
    }

    const PaneRow* shown_folder(PaneWidget* pane) const
    {
        // Skips the [..] row to find the shown folder; returns null when there is none.
        for (const PaneRow* row : pane->view()->pane_model()->root_rows())
            if (!row->parent_nav)
                return row;
        return nullptr;
    }

    QStringList asked_titles()
    {
        QStringList titles;
        for (const auto& asked : prompter().asked())
            titles.append(asked.kind + QLatin1Char(':') + asked.title);
        return titles;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString why = server_.start();
        // A non-empty reason means the server did not start.
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no SSH server for the test: %1").arg(why)));
        // The process id keeps separate runs apart in the shared home folder.
        work_ = QStringLiteral("%1/vdz-gui-%2").arg(server_.home()).arg(QCoreApplication::applicationPid());
        // sub holds two files and a folder named deeper, which later tests check and open.
        QVERIFY(QDir().mkpath(QDir(work_).filePath(QStringLiteral("sub/deeper"))));
        test::write_file(QDir(work_).filePath(QStringLiteral("sub/a.txt")), "a");
        test::write_file(QDir(work_).filePath(QStringLiteral("sub/b.txt")), "b");
    }

    void cleanupTestCase()
    {
        server_.stop();
        // Skipped when initTestCase never set the folder.
        if (!work_.isEmpty())
            QDir(work_).removeRecursively();
    }

    void init() { QVERIFY(fixture_.open_shown()); }
    void cleanup() { fixture_.reset(); }

    void a_new_server_asks_for_its_key_and_is_saved_without_password()
    {
        bool busy_while_connecting = false;
        // Queued before the connect; it runs only if connect_sftp processes events while it works,
        // and then records whether the long command was marked running.
        QTimer::singleShot(0, this, [&] { busy_while_connecting = window().long_command_running(); });
        connect_new(left());
        // The window went on handling its events while the handshake ran.
        QVERIFY(busy_while_connecting);
        // The busy mark is cleared once the connect returns.
        QVERIFY(!window().long_command_running());

        QCOMPARE(asked_titles(), (QStringList{QStringLiteral("sftp_login:SFTP 연결"),
                                              QStringLiteral("question:SFTP 서버 확인")}));
        // The second prompt is the host-key question, which must name host and port and give an
        // ed25519 SHA256 fingerprint.
        const QString question = prompter().asked().at(1).text;
        QVERIFY2(question.contains(QStringLiteral("127.0.0.1:%1").arg(port())), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("SHA256:")) && question.contains(QStringLiteral("ssh-ed25519")),
                 qPrintable(question));
        // No wait cursor is left behind.
        QVERIFY(QApplication::overrideCursor() == nullptr);

        QVERIFY(left()->shows_sftp());
        QCOMPARE(left()->current_path(), QStringLiteral("/"));
        QCOMPARE(left()->backend_label()->text(), QStringLiteral("SFTP %1").arg(id()));
        QVERIFY(left()->sftp_button()->isChecked());
        QVERIFY(!left()->sftp_disconnect_button()->isHidden());
        // Exactly one profile is saved; its password goes to the secret store under
        // "sftp_profile:" plus the id and never into the profiles file.
        QCOMPARE(sftp().profiles().load().size(), 1);
        QCOMPARE(sftp().profiles().load().constFirst().id, id());
        QCOMPARE(fixture_.program().secrets.get(QStringLiteral("sftp_profile:") + id()).value_or(QString()),
                 test::SshdServer::password());
        QFile file(fixture_.program().context.paths.sftp_profiles_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(test::SshdServer::password().toUtf8()));

        // The menu now offers the saved server and the way out.
        left()->rebuild_sftp_menu();
        QStringList entries;
        // Separators are left out, so the list holds only the action texts.
        for (QAction* action : left()->sftp_menu()->actions())
            if (!action->isSeparator())
                entries.append(action->text());
        QCOMPARE(entries, (QStringList{id(), QStringLiteral("새 SFTP 연결..."), QStringLiteral("현재 SFTP 연결 끊기")}));
    }

    void refused_forms_leave_the_pane_as_it_was_data()
    {
        QTest::addColumn<SftpLoginForm>("typed");
        QTest::addColumn<QString>("message");
        const QString user = test::SshdServer::user();
        // Each form has one problem, and the row gives the message expected for it.
        QTest::newRow("letters in the port")
            << SftpLoginForm{QStringLiteral("127.0.0.1"), QStringLiteral("ssh"), user, QStringLiteral("x")}
            << QStringLiteral("포트는 1에서 65535 사이의 숫자여야 합니다: ssh");
        // A user made only of blanks counts as no user.
        QTest::newRow("no user") << SftpLoginForm{QStringLiteral("127.0.0.1"), QStringLiteral("22"), QStringLiteral("  "),
                                                  QStringLiteral("x")}
                                 << QStringLiteral("서버와 사용자를 입력하세요.");
        QTest::newRow("no password") << SftpLoginForm{QStringLiteral("127.0.0.1"), QStringLiteral("22"), user, QString()}
                                     << QStringLiteral("비밀번호를 입력하세요.");
    }

    void refused_forms_leave_the_pane_as_it_was()
    {
        QFETCH(SftpLoginForm, typed);
        QFETCH(QString, message);
        // The path before the attempt, which must be unchanged afterwards.
        const QString before = left()->current_path();
        prompter().answer_login(typed);
        sftp().connect_sftp(left());
        // After the scripted form, the last prompt is the critical refusal message.
        QCOMPARE(prompter().asked().constLast().kind, QStringLiteral("critical"));
        QCOMPARE(prompter().asked().constLast().title, QStringLiteral("SFTP 연결 실패"));
        QCOMPARE(prompter().asked().constLast().text, message);
        QVERIFY(!left()->shows_sftp());
        QCOMPARE(left()->current_path(), before);
        QVERIFY(!left()->sftp_button()->isChecked());
    }

    void both_panes_share_one_connection()
    {
        connect_new(left());
        // Forgets the first connect's prompts so the count below covers only the right pane.
        prompter().clear();
        // The right pane's SFTP button shows the server the left one shows, asking nothing.
        right()->sftp_button()->click();
        QCOMPARE(prompter().asked().size(), 0);
        QVERIFY(right()->shows_sftp());
        // Both panes hold the same backend object, compared by address.
        QCOMPARE(&right()->backend(), &left()->backend());
        // The cache holds one connection, under the profile id.
        QCOMPARE(sftp().cache().ids(), QStringList{id()});
        // Connecting the same saved server again reuses the connection too.
        sftp().connect_saved_sftp(right(), sftp().profiles().load().constFirst());
        QCOMPARE(prompter().asked().size(), 0);
        QCOMPARE(&right()->backend(), &left()->backend());
    }

    void disconnecting_keeps_the_connection_the_other_pane_shows()
    {
        // A known local folder, so the pane's return to it after disconnecting can be checked.
        const QString local_before = QDir::tempPath();
        left()->switch_to_local(local_before);
        connect_new(left());
        right()->sftp_button()->click();
        // Holds a shared pointer so the connection's state can still be read after the cache lets
        // it go.
        auto connection = std::dynamic_pointer_cast<SftpBackend>(sftp().cache().get(id()));
        QVERIFY(connection);

        right()->sftp_disconnect_button()->click();
        QVERIFY(!right()->shows_sftp());
        QVERIFY(right()->sftp_disconnect_button()->isHidden());
        // Still alive, because the left pane shows it.
        QVERIFY(connection->is_alive());
        QCOMPARE(sftp().cache().ids(), QStringList{id()});
        // The left pane can still list remote files.
        QVERIFY(!left()->backend().list_entries(remote(QStringLiteral("sub"))).isEmpty());

        left()->sftp_disconnect_button()->click();
        // When the last pane lets go, the connection closes and the cache empties.
        QVERIFY(!connection->is_alive());
        QVERIFY(sftp().cache().empty());
        // Back where the pane was before it connected.
        QCOMPARE(left()->current_path(), local_before);
        QCOMPARE(window().status_text(), QStringLiteral("SFTP 연결 끊김 · %1").arg(local_before));
    }

    void a_drive_and_back_keeps_folder_and_checks()
    {
        connect_new(left());
        left()->set_location(remote(QStringLiteral("sub")));
        // Checks set on a remote file and on a remote folder.
        left()->rules().set(remote(QStringLiteral("sub/a.txt")), true);
        left()->rules().set(remote(QStringLiteral("sub/deeper")), true);
        const Json checks = left()->rules().to_json();

        // The first drive button shows a local drive and clears the pane's checks.
        left()->drive_buttons().at(0).button->click();
        QVERIFY(!left()->shows_sftp());
        QVERIFY(left()->rules().empty());
        QVERIFY(left()->drive_buttons().at(0).button->isChecked());

        // The SFTP button brings back the remote folder and the checks.
        left()->sftp_button()->click();
        QVERIFY(left()->shows_sftp());
        QCOMPARE(left()->current_path(), remote(QStringLiteral("sub")));
        QCOMPARE(left()->rules().to_json(), checks);
        // A path under the checked folder counts as checked through its parent.
        QVERIFY(left()->rules().effective(remote(QStringLiteral("sub/deeper/x"))));
        QVERIFY(left()->sftp_button()->isChecked());
        QCOMPARE(prompter().asked().size(), 2);  // only the first connect's form and key question
    }

    void a_removed_remote_folder_falls_back_to_the_root()
    {
        const QString doomed = remote(QStringLiteral("doomed"));
        QVERIFY(QDir().mkpath(doomed));
        connect_new(left());
        left()->set_location(doomed);
        left()->drive_buttons().at(0).button->click();
        // Removed through the disk while the pane shows a local drive.
        QVERIFY(QDir(doomed).removeRecursively());

        left()->sftp_button()->click();
        QVERIFY(left()->shows_sftp());
        // The remembered folder is gone, so the pane opens the root instead.
        QCOMPARE(left()->current_path(), QStringLiteral("/"));
    }

    void a_long_remote_listing_leaves_the_window_answering()
    {
        const QString many = remote(QStringLiteral("many"));
        // 10000 files make the listing long enough to overlap the other work.
        test::make_files(many, 10000);
        connect_new(left());
        auto* connection = dynamic_cast<SftpBackend*>(&left()->backend());
        QVERIFY(connection != nullptr);
        PaneModel* model = left()->view()->pane_model();
        {
            // While this thread holds the connection, the listing cannot finish:
            // whatever the window does meanwhile, it does while the folder loads.
            std::lock_guard<std::recursive_mutex> hold(connection->io_lock());
            // Starts the listing, which waits on the lock this thread holds.
            left()->set_location(many);
            QCOMPARE(model->listings_in_flight(), 1);
            window().set_active_pane(left());
            // Tab makes the right pane the active one while the listing waits.
            QTest::keyClick(left()->view(), Qt::Key_Tab);
            QCOMPARE(window().active_pane(), right());
            QTest::mouseClick(right()->drive_buttons().at(0).button, Qt::LeftButton);
            QVERIFY(right()->drive_buttons().at(0).button->isChecked());
            // Still one listing in flight, so everything handled above happened during the load.
            QCOMPARE(model->listings_in_flight(), 1);
        }
        // Once the lock is released the listing finishes; the long timeout allows for a slow
        // server.
        QTRY_COMPARE_WITH_TIMEOUT(model->listings_in_flight(), 0, 120000);
        const PaneRow* folder = shown_folder(left());
        QVERIFY(folder != nullptr);
        QCOMPARE(static_cast<int>(folder->children.size()), 10000);
        QDir(many).removeRecursively();
    }

    void a_dropped_connection_is_replaced_on_the_next_connect()
    {
        connect_new(left());
        left()->drive_buttons().at(0).button->click();
        // Kept to compare with the connection made later.
        auto dropped = std::dynamic_pointer_cast<SftpBackend>(sftp().cache().get(id()));
        // The server drops its open sessions, and at least one must have been dropped.
        QVERIFY(server_.drop_connections() > 0);
        // Polled until the backend reports itself dead.
        QTRY_VERIFY(!dropped->is_alive());

        // The button's face finds no live connection and offers the menu instead.
        left()->sftp_button()->click();
        QVERIFY(!left()->shows_sftp());
        QTRY_VERIFY(left()->sftp_menu()->isVisible());
        left()->sftp_menu()->close();

        prompter().clear();
        // Connecting the saved profile builds a fresh connection in the cache.
        sftp().connect_saved_sftp(left(), sftp().profiles().load().constFirst());
        QCOMPARE(prompter().asked().size(), 0);  // the key is known now, the password stored
        QVERIFY(left()->shows_sftp());
        // A new object replaces the dropped one under the same id.
        QVERIFY(sftp().cache().get(id()) != dropped);
        QVERIFY(sftp().cache().get(id())->is_alive());
    }

    void closing_the_window_closes_every_connection()
    {
        connect_new(left());
        right()->sftp_button()->click();
        auto connection = std::dynamic_pointer_cast<SftpBackend>(sftp().cache().get(id()));
        // close() returns true when the window accepts being closed.
        QVERIFY(window().close());
        QVERIFY(!connection->is_alive());
        QVERIFY(sftp().cache().empty());
    }

    void an_old_profile_file_with_base64_password_connects_and_is_cleaned()
    {
        const QString file = fixture_.program().context.paths.sftp_profiles_file;
        // An old profile file that keeps the password base64-encoded in the file itself.
        const Json old = {{"profiles", Json::array({{{"host", "127.0.0.1"}, {"port", port()},
                                                     {"username", test::SshdServer::user().toStdString()},
                                                     {"password_b64", test::SshdServer::password().toUtf8().toBase64().toStdString()}}})}};
        save_json(file, old);
        left()->rebuild_sftp_menu();
        // The first menu entry is a submenu titled with the saved server's id, which shows the old
        // file was read.
        QMenu* server = left()->sftp_menu()->actions().constFirst()->menu();
        QVERIFY(server != nullptr);
        QCOMPARE(server->title(), id());
        prompter().answer(true);  // the host key
        server->actions().constFirst()->trigger();  // "연결"
        // Polled, because a connect started from a menu action may finish later.
        QTRY_VERIFY(left()->shows_sftp());
        // The password has moved to the secret store, and the file has lost its base64 key but
        // kept the user.
        QCOMPARE(fixture_.program().secrets.get(QStringLiteral("sftp_profile:") + id()).value_or(QString()),
                 test::SshdServer::password());
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY2(!text.contains("password_b64"), text.constData());
        QVERIFY(text.contains(test::SshdServer::user().toUtf8()));
    }

    void deleting_the_shown_server_disconnects_the_pane()
    {
        connect_new(left());
        const SftpProfile profile = sftp().profiles().load().constFirst();
        // Answers yes to the delete confirmation.
        prompter().answer(true);
        sftp().delete_saved_sftp(left(), profile);
        QCOMPARE(prompter().asked().constLast().title, QStringLiteral("SFTP 접속 정보 삭제"));
        QCOMPARE(prompter().asked().constLast().text, QStringLiteral("저장된 SFTP 접속 정보를 삭제할까요?\n\n") + id());
        QVERIFY(!left()->shows_sftp());
        QVERIFY(sftp().profiles().load().isEmpty());
        // The stored password is removed too, so get returns an empty optional.
        QVERIFY(!fixture_.program().secrets.get(QStringLiteral("sftp_profile:") + id()));
        QVERIFY(sftp().cache().empty());
        QCOMPARE(window().status_text(), QStringLiteral("SFTP 접속 정보 삭제 완료: ") + id());
    }

    void editing_a_profile_to_another_port_moves_it()
    {
        connect_new(left());
        // Switches to a local drive first, so the pane holds no connection to the old id.
        left()->drive_buttons().at(0).button->click();
        const SftpProfile profile = sftp().profiles().load().constFirst();
        // A different port, server_.port(1), so the edited profile gets a new id.
        SftpLoginForm edited = form(QString::number(server_.port(1)));
        edited.password.clear();  // keeps the stored one
        prompter().answer_login(edited);
        sftp().edit_saved_sftp(left(), profile);
        const QString new_id = sftp_profile_id(QStringLiteral("127.0.0.1"), server_.port(1), test::SshdServer::user());
        // The prompter records the form it was shown as host|port|user|password, so the stored
        // password was offered for editing.
        QCOMPARE(prompter().asked().constLast().text, QStringLiteral("127.0.0.1|%1|%2|%3")
                                                          .arg(port())
                                                          .arg(test::SshdServer::user(), test::SshdServer::password()));
        QCOMPARE(window().status_text(), QStringLiteral("SFTP 접속 정보 수정 완료: ") + new_id);
        QCOMPARE(sftp().profiles().load().constFirst().id, new_id);
        // Editing leaves no cached connection.
        QVERIFY(sftp().cache().empty());
        // The pane's remembered profile follows the new id.
        QCOMPARE(sftp().state(left()).last_profile_id, new_id);

        // The face of the button now opens the menu (nothing connected to the new id).
        left()->sftp_button()->click();
        QTRY_VERIFY(left()->sftp_menu()->isVisible());
        left()->sftp_menu()->close();
    }
};

QTEST_MAIN(TestSftpCommands)
#include "test_sftp_commands.moc"
