#include "core/app/user_error.h"
#include "core/backends/sftp_backend.h"
#include "core/remote/sftp_path_map.h"
#include "sftp_server_fixture.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>

using namespace velmor;
using velmor::test::SftpServerFixture;

namespace {

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool write_file(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Bytes a text-mode transfer would change: CR, LF, CR LF, Ctrl+Z and NUL among random ones.
QByteArray awkward_bytes()
{
    QByteArray data("\r\n\n\r\x1a\x00\x1a\r\r\n", 10);
    for (int i = 0; i < 256; ++i)
        data.append(static_cast<char>(i));
    for (int i = 0; i < 300000; ++i)
        data.append(static_cast<char>(QRandomGenerator::global()->generate() & 0xFF));
    return data + QByteArray("\x1a\r\n", 3);
}

enum class Request { Read, Write, List, Stat, Mkdir, RenameTo };

}  // namespace

Q_DECLARE_METATYPE(Request)

class TestSftpServer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SftpServerFixture> fx_;
    int asked_ = 0;
    QString last_fingerprint_;

    std::shared_ptr<SftpBackend> connect_client(const QString& password = SftpServerFixture::password())
    {
        const QString known = QDir(fx_->base()).filePath(QStringLiteral("known_hosts.json"));
        return std::make_shared<SftpBackend>(QStringLiteral("127.0.0.1"), fx_->port(), SftpServerFixture::user(),
                                             password, SftpKnownHosts(known),
                                             [this](const QString&, int, const QString&, const QString& fingerprint) {
                                                 ++asked_;
                                                 last_fingerprint_ = fingerprint;
                                                 return true;
                                             });
    }

    // The status code the server answers one raw request with (OK when it succeeded).
    int raw_status(SftpBackend& client, Request request, const QString& path)
    {
        std::lock_guard<std::recursive_mutex> lock(client.io_lock());
        sftp_session sftp = client.sftp_session();
        const QByteArray name = path.toUtf8();
        int rc = 0;
        switch (request) {
        case Request::Read:
        case Request::Write: {
            const int flags = request == Request::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
            sftp_file file = sftp_open(sftp, name.constData(), flags, 0644);
            if (file == nullptr)
                return sftp_get_error(sftp);
            char buffer[64];
            if (request == Request::Read)
                rc = sftp_read(file, buffer, sizeof buffer) < 0 ? -1 : 0;
            sftp_close(file);
            return rc == 0 ? SSH_FX_OK : sftp_get_error(sftp);
        }
        case Request::List: {
            sftp_dir dir = sftp_opendir(sftp, name.constData());
            if (dir == nullptr)
                return sftp_get_error(sftp);
            sftp_closedir(dir);
            return SSH_FX_OK;
        }
        case Request::Stat: {
            sftp_attributes attr = sftp_stat(sftp, name.constData());
            if (attr == nullptr)
                return sftp_get_error(sftp);
            sftp_attributes_free(attr);
            return SSH_FX_OK;
        }
        case Request::Mkdir:
            rc = sftp_mkdir(sftp, name.constData(), 0755);
            break;
        case Request::RenameTo:
            rc = sftp_rename(sftp, "/inside.txt", name.constData());
            break;
        }
        return rc == 0 ? SSH_FX_OK : sftp_get_error(sftp);
    }

private Q_SLOTS:
    void init()
    {
        fx_ = std::make_unique<SftpServerFixture>();
        QVERIFY(write_file(fx_->outside() + QStringLiteral("/secret.txt"), "outside secret"));
        QVERIFY(write_file(fx_->share() + QStringLiteral("/inside.txt"), "inside"));
        QVERIFY(QFile::link(fx_->outside(), fx_->share() + QStringLiteral("/escape")));
        QVERIFY(QFile::link(fx_->outside() + QStringLiteral("/secret.txt"), fx_->share() + QStringLiteral("/secret-link")));
        QVERIFY(QFile::link(fx_->outside() + QStringLiteral("/planted.txt"), fx_->share() + QStringLiteral("/dangling")));
        QDir(fx_->share()).mkpath(QStringLiteral("sub"));
        fx_->start();
        asked_ = 0;
    }

    void cleanup() { fx_.reset(); }

    void attack_is_refused_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("path");
        QTest::newRow("dot-dot with slashes") << Request::Read << QStringLiteral("/../outside/secret.txt");
        QTest::newRow("dot-dot with backslashes") << Request::Read << QStringLiteral("..\\outside\\secret.txt");
        QTest::newRow("dot-dot after a folder") << Request::Read << QStringLiteral("/sub/../../outside/secret.txt");
        QTest::newRow("listing above the root") << Request::List << QStringLiteral("/..");
        QTest::newRow("backslash absolute listing above the root") << Request::List << QStringLiteral("\\..\\outside");
        QTest::newRow("drive letter") << Request::Read << QStringLiteral("C:/outside/secret.txt");
        QTest::newRow("drive letter with backslashes") << Request::List << QStringLiteral("c:\\Windows");
        QTest::newRow("drive letter further down") << Request::Stat << QStringLiteral("/sub/D:/x");
        QTest::newRow("link to a file outside") << Request::Read << QStringLiteral("/secret-link");
        QTest::newRow("stat of a link to a file outside") << Request::Stat << QStringLiteral("/secret-link");
        QTest::newRow("file below a linked folder") << Request::Read << QStringLiteral("/escape/secret.txt");
        QTest::newRow("listing a linked folder") << Request::List << QStringLiteral("/escape");
        QTest::newRow("upload below a linked folder") << Request::Write << QStringLiteral("/escape/sub/new.txt");
        QTest::newRow("folder below a linked folder") << Request::Mkdir << QStringLiteral("/escape/made");
        QTest::newRow("upload through a dangling link") << Request::Write << QStringLiteral("/dangling");
        QTest::newRow("rename target above the root") << Request::RenameTo << QStringLiteral("/../outside/moved.txt");
        QTest::newRow("rename target below a linked folder") << Request::RenameTo << QStringLiteral("/escape/moved.txt");
        QTest::newRow("rename target by drive letter") << Request::RenameTo << QStringLiteral("C:\\moved.txt");
    }

    void attack_is_refused()
    {
        QFETCH(Request, request);
        QFETCH(QString, path);
        auto client = connect_client();
        QCOMPARE(raw_status(*client, request, path), SSH_FX_PERMISSION_DENIED);
        QCOMPARE(QDir(fx_->outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("secret.txt")});
        QCOMPARE(read_file(fx_->outside() + QStringLiteral("/secret.txt")), QByteArray("outside secret"));
        QCOMPARE(read_file(fx_->share() + QStringLiteral("/inside.txt")), QByteArray("inside"));
    }

    // An absolute path is taken from the shared folder: the real path of a
    // file outside names nothing there.
    void absolute_local_path_stays_inside()
    {
        auto client = connect_client();
        QCOMPARE(raw_status(*client, Request::Stat, fx_->outside() + QStringLiteral("/secret.txt")), SSH_FX_NO_SUCH_FILE);
        QCOMPARE(raw_status(*client, Request::Stat, QStringLiteral("/sub")), SSH_FX_OK);
    }

    void openssh_attack_is_refused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("client_says");
        const QString denied = QStringLiteral("Permission denied");
        // sftp looks names up before getting or listing them, and reports any refused look-up as not found.
        const QString not_found = QStringLiteral("not found");
        QTest::newRow("upload above the root") << QStringLiteral("put local.bin ../outside/new.bin") << denied;
        QTest::newRow("upload below a linked folder") << QStringLiteral("put local.bin escape/new.bin") << denied;
        QTest::newRow("rename onto a place outside") << QStringLiteral("rename inside.txt ../outside/moved.txt") << denied;
        QTest::newRow("folder below a linked folder") << QStringLiteral("mkdir escape/made") << denied;
        QTest::newRow("download through a link outside") << QStringLiteral("get secret-link got.bin") << not_found;
        QTest::newRow("listing a linked folder") << QStringLiteral("ls escape/") << not_found;
    }

    void openssh_attack_is_refused()
    {
        QFETCH(QString, command);
        QFETCH(QString, client_says);
        const QString local = QDir(fx_->base()).filePath(QStringLiteral("client"));
        QVERIFY(write_file(local + QStringLiteral("/local.bin"), "local"));
        const auto result = fx_->sftp_batch(command + QLatin1Char('\n'), local);
        QVERIFY2(result.code != 0, qPrintable(result.out + result.err));
        QVERIFY2(result.err.contains(client_says), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(local + QStringLiteral("/got.bin")));
        QCOMPARE(QDir(fx_->outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("secret.txt")});
    }

    void canonical_path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("/");
        QTest::newRow("relative with single dots") << QStringLiteral("./sub/./x") << QStringLiteral("/sub/x");
        QTest::newRow("dot-dot inside") << QStringLiteral("sub/../inside.txt") << QStringLiteral("/inside.txt");
        QTest::newRow("backslashes") << QStringLiteral("\\sub\\x") << QStringLiteral("/sub/x");
        QTest::newRow("climbing out gives the root") << QStringLiteral("/../..") << QStringLiteral("/");
    }

    void canonical_path()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        auto client = connect_client();
        std::lock_guard<std::recursive_mutex> lock(client->io_lock());
        char* canonical = sftp_canonicalize_path(client->sftp_session(), path.toUtf8().constData());
        QVERIFY(canonical != nullptr);
        const QString got = QString::fromUtf8(canonical);
        ssh_string_free_char(canonical);
        QCOMPARE(got, expected);
    }

    void empty_path_maps_to_the_root()
    {
        const SftpPathMap map(fx_->share());
        QCOMPARE(map.local(QString()), std::optional<QString>(QDir::cleanPath(fx_->share())));
        QCOMPARE(map.canonical(QString()), QStringLiteral("/"));
    }

    void binary_round_trip_with_openssh()
    {
        const QByteArray data = awkward_bytes();
        const QString local = QDir(fx_->base()).filePath(QStringLiteral("client"));
        QVERIFY(write_file(local + QStringLiteral("/up.bin"), data));
        const auto result = fx_->sftp_batch(QStringLiteral("put up.bin sub/up.bin\nget sub/up.bin down.bin\n"), local);
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(read_file(fx_->share() + QStringLiteral("/sub/up.bin")), data);
        QCOMPARE(read_file(local + QStringLiteral("/down.bin")), data);
    }

    void binary_round_trip_with_our_client()
    {
        const QByteArray data = awkward_bytes();
        auto client = connect_client();
        auto out = client->open_write(QStringLiteral("/sub/ours.bin"));
        out->write(data.constData(), data.size());
        out->close();
        QCOMPARE(read_file(fx_->share() + QStringLiteral("/sub/ours.bin")), data);
        auto in = client->open_read(QStringLiteral("/sub/ours.bin"));
        QByteArray back;
        char buffer[70000];
        for (qint64 n; (n = in->read(buffer, sizeof buffer)) > 0;)
            back.append(buffer, n);
        in->close();
        QCOMPARE(back, data);
    }

    void upload_into_missing_folders()
    {
        const QString local = QDir(fx_->base()).filePath(QStringLiteral("client"));
        QVERIFY(write_file(local + QStringLiteral("/a.txt"), "deep"));
        const auto result = fx_->sftp_batch(QStringLiteral("put a.txt new/deeper/a.txt\n"), local);
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(read_file(fx_->share() + QStringLiteral("/new/deeper/a.txt")), QByteArray("deep"));

        auto client = connect_client();
        QCOMPARE(raw_status(*client, Request::Write, QStringLiteral("/other/x/y.txt")), SSH_FX_OK);
        QVERIFY(QFileInfo(fx_->share() + QStringLiteral("/other/x/y.txt")).isFile());
    }

    void rename_replaces_an_existing_file()
    {
        QVERIFY(write_file(fx_->share() + QStringLiteral("/target.txt"), "old target"));
        const auto result = fx_->sftp_batch(QStringLiteral("rename inside.txt target.txt\n"));
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(read_file(fx_->share() + QStringLiteral("/target.txt")), QByteArray("inside"));
        QVERIFY(!QFileInfo::exists(fx_->share() + QStringLiteral("/inside.txt")));

        QVERIFY(write_file(fx_->share() + QStringLiteral("/b.txt"), "b"));
        auto client = connect_client();
        client->rename(QStringLiteral("/b.txt"), QStringLiteral("/target.txt"));
        QCOMPARE(read_file(fx_->share() + QStringLiteral("/target.txt")), QByteArray("b"));
    }

    void only_the_sftp_subsystem_is_served_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refusal");
        const QString target = SftpServerFixture::user() + QStringLiteral("@127.0.0.1");
        QTest::newRow("forwarding channel") << QStringList{QStringLiteral("-W"), QStringLiteral("127.0.0.1:9"), target}
                                            << QStringLiteral("administratively prohibited");
        QTest::newRow("command") << QStringList{target, QStringLiteral("echo served-a-command")}
                                 << QStringLiteral("exec request failed");
        QTest::newRow("other subsystem") << QStringList{QStringLiteral("-s"), target, QStringLiteral("netconf")}
                                         << QStringLiteral("subsystem request failed");
        QTest::newRow("shell") << QStringList{QStringLiteral("-T"), target} << QStringLiteral("shell request failed");
    }

    void only_the_sftp_subsystem_is_served()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);
        const auto result = fx_->ssh(arguments);
        QVERIFY(result.code != 0);
        QVERIFY(!result.out.contains(QLatin1String("served-a-command")));
        QVERIFY2(result.err.contains(refusal), qPrintable(result.err));
    }

    void key_login_is_not_offered()
    {
        test::ToolOptions options;
        options.timeout_ms = 30000;
        const auto result = test::run_tool(
            QStringLiteral("ssh"),
            {QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
             QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
             QStringLiteral("-p"), QString::number(fx_->port()), SftpServerFixture::user() + QStringLiteral("@127.0.0.1"),
             QStringLiteral("true")},
            options);
        QVERIFY(result.code != 0);
        QVERIFY2(result.err.contains(QLatin1String("Permission denied (password)")), qPrintable(result.err));
    }

    void wrong_logins_are_cut_after_a_few()
    {
        // OpenSSH's ssh would try ten times; each try asks this script, which counts.
        const QString tries = QDir(fx_->base()).filePath(QStringLiteral("tries.txt"));
        const QString askpass = QDir(fx_->base()).filePath(QStringLiteral("askpass.sh"));
        QVERIFY(write_file(askpass, QStringLiteral("#!/bin/sh\necho x >> '%1'\necho wrong\n").arg(tries).toUtf8()));
        QVERIFY(QFile::setPermissions(askpass, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess ssh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        ssh.setProcessEnvironment(env);
        ssh.start(QStringLiteral("ssh"),
                  {QStringLiteral("-o"), QStringLiteral("NumberOfPasswordPrompts=10"), QStringLiteral("-o"),
                   QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
                   QStringLiteral("-p"), QString::number(fx_->port()), SftpServerFixture::user() + QStringLiteral("@127.0.0.1"),
                   QStringLiteral("true")});
        QVERIFY(ssh.waitForFinished(60000));
        QVERIFY(ssh.exitCode() != 0);
        QCOMPARE(read_file(tries).count('\n'), SftpServerController::MAX_FAILED_LOGINS);

        QVERIFY_THROWS_EXCEPTION(BackendError, connect_client(QStringLiteral("Share-pw 7")));
        QVERIFY(connect_client()->is_alive());
    }

    void port_in_use_fails_to_start()
    {
        SftpServerController second(fx_->key_file());
        QVERIFY_THROWS_EXCEPTION(UserError, second.start(fx_->share(), fx_->port(), QStringLiteral("u"), QStringLiteral("p")));
        QVERIFY(!second.running());
        QVERIFY(fx_->server().running());
    }

    void start_is_validated_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing folder") << QStringLiteral("missing") << QStringLiteral("u") << QStringLiteral("p")
                                        << QStringLiteral("공유할 폴더가 존재하지 않습니다.");
        QTest::newRow("no user") << QString() << QString() << QStringLiteral("p")
                                 << QStringLiteral("사용자와 비밀번호를 입력하세요.");
        QTest::newRow("no password") << QString() << QStringLiteral("u") << QString()
                                     << QStringLiteral("사용자와 비밀번호를 입력하세요.");
    }

    void start_is_validated()
    {
        QFETCH(QString, root);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, error);
        SftpServerController second(fx_->key_file());
        const QString folder = root.isEmpty() ? fx_->share() : QDir(fx_->base()).filePath(root);
        try {
            second.start(folder, 0, user, password);
            QFAIL("started");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), error);
        }
        QVERIFY(!second.running());
        try {
            fx_->server().start(fx_->share(), 0, SftpServerFixture::user(), SftpServerFixture::password());
            QFAIL("a second start while running");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), QStringLiteral("SFTP 서버가 이미 실행 중입니다."));
        }
    }

    void stop_during_a_download_cuts_the_client()
    {
        QSignalSpy status(&fx_->server(), &SftpServerController::statusChanged);
        const qint64 size = 64LL * 1024 * 1024;
        QFile big(fx_->share() + QStringLiteral("/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(size));
        big.close();
        const QString local = QDir(fx_->base()).filePath(QStringLiteral("client"));
        QDir().mkpath(local);
        QFile batch(QDir(fx_->base()).filePath(QStringLiteral("get.txt")));
        QVERIFY(batch.open(QIODevice::WriteOnly));
        batch.write("get big.bin\n");
        batch.close();
        QProcess sftp;
        sftp.setWorkingDirectory(local);
        // Slowed down (kbit/s) so that the stop surely lands mid-transfer.
        sftp.start(QStringLiteral("sshpass"),
                   {QStringLiteral("-p"), SftpServerFixture::password(), QStringLiteral("sftp"), QStringLiteral("-o"),
                    QStringLiteral("BatchMode=no"), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
                    QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-l"),
                    QStringLiteral("8000"), QStringLiteral("-P"), QString::number(fx_->port()), QStringLiteral("-b"),
                    batch.fileName(), SftpServerFixture::user() + QStringLiteral("@127.0.0.1")});
        QVERIFY(sftp.waitForStarted());
        const QString partial = local + QStringLiteral("/big.bin");
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(partial).size() > 0,
                                  qPrintable(sftp.readAllStandardError() + sftp.readAllStandardOutput()), 30000);
        fx_->server().stop();
        QVERIFY(!fx_->server().running());
        QCOMPARE(fx_->server().live_connections(), 0);
        QVERIFY(sftp.waitForFinished(30000));
        QVERIFY(sftp.exitCode() != 0);
        QVERIFY(QFileInfo(partial).size() < size);
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.constLast().constFirst().toString(), QStringLiteral("SFTP 서버 중지"));
    }

    void vdz_serve_shares_a_folder_until_interrupted()
    {
        fx_->server().stop();
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        QProcess vdz;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VDZ_SFTP_PASSWORD"), QStringLiteral("serve-pw"));
        vdz.setProcessEnvironment(env);
        vdz.start(QStringLiteral(VDZ_PATH), {QStringLiteral("serve"), fx_->share(), QStringLiteral("--port"), QString::number(port),
                                             QStringLiteral("--user"), QStringLiteral("guest"), QStringLiteral("--host-key"),
                                             fx_->key_file()});
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += vdz.readAllStandardError()).contains("SFTP 서버 실행 중"),
                                  qPrintable(QString::fromUtf8(said) + vdz.errorString()), 30000);
        const QString local = QDir(fx_->base()).filePath(QStringLiteral("client"));
        QDir().mkpath(local);
        QFile batch(QDir(fx_->base()).filePath(QStringLiteral("serve.txt")));
        QVERIFY(batch.open(QIODevice::WriteOnly));
        batch.write("get inside.txt got.txt\n");
        batch.close();
        test::ToolOptions options;
        options.working_dir = local;
        const auto result = test::run_tool(
            QStringLiteral("sshpass"),
            {QStringLiteral("-p"), QStringLiteral("serve-pw"), QStringLiteral("sftp"), QStringLiteral("-o"), QStringLiteral("BatchMode=no"),
             QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
             QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-P"), QString::number(port), QStringLiteral("-b"),
             batch.fileName(), QStringLiteral("guest@127.0.0.1")},
            options);
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(read_file(local + QStringLiteral("/got.txt")), QByteArray("inside"));
        ::kill(static_cast<pid_t>(vdz.processId()), SIGINT);
        QVERIFY(vdz.waitForFinished(15000));
        QCOMPARE(vdz.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vdz.exitCode(), 0);
        QVERIFY(vdz.readAllStandardError().contains("SFTP 서버 중지"));
    }

    void host_key_survives_a_restart()
    {
        auto first = connect_client();
        QCOMPARE(asked_, 1);
        const QString fingerprint = last_fingerprint_;
        first->close();
        const QByteArray pem = read_file(fx_->key_file());
        QVERIFY(pem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
        QCOMPARE(QFile::permissions(fx_->key_file()) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        const QString keygen = test::run_tool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), fx_->key_file()}).out;
        QVERIFY2(keygen.startsWith(QLatin1String("2048 ") + fingerprint), qPrintable(keygen));

        fx_->restart_controller();
        auto again = connect_client();  // a changed key would be refused by the known-hosts check
        QCOMPARE(asked_, 1);
        QCOMPARE(read_file(fx_->key_file()), pem);
    }
};

QTEST_GUILESS_MAIN(TestSftpServer)
#include "test_sftp_server.moc"
