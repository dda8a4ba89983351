// `vdz cp` and `vdz ls` with sftp:// places, as real vdz processes against the
// tests' OpenSSH server.

#include "core/app/json_io.h"
#include "core/backends/sftp_known_hosts.h"
#include "sshd_server.h"
#include "support/core_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace velmor;
using test::random_bytes;
using test::tree_of;
using test::SshdServer;

namespace {

// Reads a whole file, or an empty array when it cannot be opened, so a missing file compares as
// empty.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestVdzSftp : public QObject {
    Q_OBJECT

private:
    SshdServer server_;
    // Holds the known-hosts file, the saved profiles and the local trees that are copied.
    QTemporaryDir local_;
    QString work_;  // this run's folder in the test user's home, seen alike over SFTP and on the disk

    // Passed to every run by vdz(); tests delete it to start again from an unknown host key.
    QString known_hosts() const { return local_.filePath(QStringLiteral("sftp_known_hosts.json")); }
    QString url(const QString& path, int port = 0) const
    {
        return QStringLiteral("sftp://%1@127.0.0.1:%2%3").arg(SshdServer::user()).arg(port ? port : server_.port(), 0).arg(path);
    }

    // vdz with the test's known-hosts file, the password in the environment
    // (unless `password` is null) and standard input not a terminal.
    test::ToolResult vdz(const QStringList& args, const QString& password = SshdServer::password())
    {
        // env -u clears any VDZ_SFTP_PASSWORD this process inherited, so a null password leaves
        // the child with none at all.
        QStringList env_args;
        env_args << QStringLiteral("-u") << QStringLiteral("VDZ_SFTP_PASSWORD");
        if (!password.isNull())
            env_args << QStringLiteral("VDZ_SFTP_PASSWORD=") + password;
        QStringList vdz_args = args;
        // Inserted at index 1, after the subcommand: {"ls", url} becomes {"ls", "--known-hosts=…",
        // url}; args must not be empty.
        vdz_args.insert(1, QStringLiteral("--known-hosts=") + known_hosts());
        return test::run_tool(QStringLiteral("env"), env_args + QStringList{QStringLiteral(VDZ_PATH)} + vdz_args);
    }

    void chown_to_user(const QString& path)
    {
        // Output ignored; the chown lets the SSH login user write into a folder this process
        // created.
        test::tool_output(QStringLiteral("chown"), {QStringLiteral("-R"), SshdServer::user(), path});
    }

    QString keygen_fingerprint()
    {
        // ssh-keygen -l prints bits, fingerprint, comment and type separated by spaces; section 1
        // is the fingerprint the tool is expected to print and store.
        return test::tool_output(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), server_.host_key_pub()})
            .section(QLatin1Char(' '), 1, 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class.
        const QString why = server_.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no SSH server for the test: %1").arg(why)));
        QVERIFY(local_.isValid());
        work_ = QStringLiteral("%1/vdz-cli-test-%2").arg(server_.home()).arg(QCoreApplication::applicationPid());
        // Made on the local disk, which is the same folder the server shows, then handed to the
        // login user.
        QVERIFY(QDir().mkpath(work_));
        chown_to_user(work_);
    }

    void cleanupTestCase()
    {
        server_.stop();
        if (!work_.isEmpty())
            QDir(work_).removeRecursively();
    }

    void unknown_key_without_a_terminal_is_refused()
    {
        QFile::remove(known_hosts());
        // run_tool gives no terminal and no flag is passed, so the unknown key cannot be accepted.
        const test::ToolResult result = vdz({QStringLiteral("ls"), url(work_)});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(QStringLiteral("호스트 키를 아직 모릅니다")), qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("--accept-new-host-key")), qPrintable(result.err));
        QVERIFY2(result.err.contains(keygen_fingerprint()), qPrintable(result.err));
        // A refused key leaves no file behind.
        QVERIFY(!QFile::exists(known_hosts()));
    }

    void accepted_key_is_remembered_like_the_window_does()
    {
        QFile::remove(known_hosts());
        // The flag accepts the unknown key and records it in the file given by --known-hosts.
        QCOMPARE(vdz({QStringLiteral("ls"), QStringLiteral("--accept-new-host-key"), url(work_)}).code, 0);
        const auto key = SftpKnownHosts(known_hosts()).lookup(QStringLiteral("127.0.0.1"), server_.port());
        QVERIFY(key.has_value());
        // The stored fingerprint matches what ssh-keygen reads from the server's public key.
        QCOMPARE(key->fingerprint, keygen_fingerprint());
        // Known now: no flag needed any more.
        QCOMPARE(vdz({QStringLiteral("ls"), url(work_)}).code, 0);
    }

    void changed_key_is_refused_even_with_the_flag()
    {
        QFile::remove(known_hosts());
        // A different key is remembered for the same host and port; its fingerprint "SHA256:old"
        // cannot match the server's.
        SftpKnownHosts(known_hosts())
            .remember(QStringLiteral("127.0.0.1"), server_.port(),
                      KnownHostKey{QStringLiteral("ssh-ed25519"),
                                   QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"),
                                   QStringLiteral("SHA256:old")});
        // Snapshot so the refusal can be shown to leave the file byte for byte unchanged.
        const QByteArray before = file_bytes(known_hosts());
        const test::ToolResult result =
            vdz({QStringLiteral("ls"), QStringLiteral("--accept-new-host-key"), url(work_)});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(QStringLiteral("기억된 키와 다릅니다")), qPrintable(result.err));
        QCOMPARE(file_bytes(known_hosts()), before);
        // Removed so later tests start from an unknown key again.
        QFile::remove(known_hosts());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("says");
        // An ls with only the flag; refusals() appends url(work_) as its place.
        const QStringList ls{QStringLiteral("ls"), QStringLiteral("--accept-new-host-key")};
        QTest::newRow("wrong password") << ls << QStringLiteral("wrong") << QStringLiteral("로그인을 거부했습니다");
        // A null QString here makes vdz() leave VDZ_SFTP_PASSWORD unset.
        QTest::newRow("no password and no terminal") << ls << QString() << QStringLiteral("VDZ_SFTP_PASSWORD");
        QTest::newRow("password in the address")
            << QStringList{QStringLiteral("ls"), QStringLiteral("sftp://u:pw@127.0.0.1/")} << QString()
            << QStringLiteral("비밀번호를 넣지 마십시오");
        QTest::newRow("address without a user")
            << QStringList{QStringLiteral("ls"), QStringLiteral("sftp://127.0.0.1/")} << QString()
            << QStringLiteral("sftp://사용자@호스트");
        // The source names a path that does not exist in this run's folder.
        QTest::newRow("missing remote source")
            << QStringList{QStringLiteral("cp"), QStringLiteral("--accept-new-host-key"), QStringLiteral("@/nothing-here"),
                           QStringLiteral("@dest")}
            << SshdServer::password() << QStringLiteral("원본이 없습니다");
        // "@" is this run's folder over SFTP and /tmp a local one, giving sources on two places.
        QTest::newRow("sources on two places")
            << QStringList{QStringLiteral("cp"), QStringLiteral("--accept-new-host-key"), QStringLiteral("@"),
                           QStringLiteral("/tmp"), QStringLiteral("@dest")}
            << SshdServer::password() << QStringLiteral("한 곳");
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, password);
        QFETCH(QString, says);
        // "@…" stands for a path in this run's remote folder; a last plain
        // argument of ls is taken as this run's folder.
        for (QString& arg : args)
            if (arg.startsWith(QLatin1Char('@')))
                arg = url(work_ + QLatin1Char('/') + arg.mid(1));
        // E.g. {"ls", "--accept-new-host-key"} gets url(work_) appended; the "password in the
        // address" row also has two arguments, but its second is an address, so nothing is added.
        if (args.size() == 2 && args.at(1).startsWith(QLatin1String("--")))
            args.append(url(work_));
        const test::ToolResult result = vdz(args, password);
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(says), qPrintable(result.err));
        // No row may create the destination, whatever the refusal.
        QVERIFY(!QFile::exists(work_ + QStringLiteral("/dest")));
    }

    // A server saved in the window needs no password on the command line: its
    // saved one is used (here an older file's, as no credential store runs).
    void a_saved_servers_password_is_used()
    {
        // Records the host key first, so the calls below without the flag are not refused for an
        // unknown key.
        QCOMPARE(vdz({QStringLiteral("ls"), QStringLiteral("--accept-new-host-key"), url(work_)}).code, 0);
        // Built from the same user, host and port that url() uses.
        const QString id = QStringLiteral("%1@127.0.0.1:%2").arg(SshdServer::user()).arg(server_.port());
        Json profile = Json::object();
        profile["id"] = id.toStdString();
        profile["host"] = "127.0.0.1";
        profile["port"] = server_.port();
        profile["username"] = SshdServer::user().toStdString();
        // The password is stored base64-encoded from its UTF-8 bytes.
        profile["password_b64"] = SshdServer::password().toUtf8().toBase64().toStdString();
        Json document = Json::object();
        document["profiles"] = Json::array({profile});
        save_json(local_.filePath(QStringLiteral("sftp_profiles.json")), document);
        // The guard removes the profiles file even when a QCOMPARE below returns early, so later
        // tests do not pick up the saved password.
        const auto removed = qScopeGuard([this] { QFile::remove(local_.filePath(QStringLiteral("sftp_profiles.json"))); });
        // No password in the environment, yet the listing succeeds.
        QCOMPARE(vdz({QStringLiteral("ls"), url(work_)}, QString()).code, 0);
        // A wrong password in the environment still exits 0, so it does not stop the saved one
        // from logging in.
        QCOMPARE(vdz({QStringLiteral("ls"), url(work_)}, QStringLiteral("wrong")).code, 0);
    }

    void tree_copies_both_ways_and_lists()
    {
        const QString source = local_.filePath(QStringLiteral("src/tree"));
        // big.bin is 2 × 1048576 + 123 = 2097275 bytes; the set also has an empty file, a nested
        // path and a name outside ASCII.
        const QMap<QString, QByteArray> files{{"big.bin", random_bytes(2 * 1048576 + 123)},
                                              {"empty.txt", QByteArray()},
                                              {"sub/deeper/note.txt", "note"},
                                              {"한글 이름.txt", "korean"}};
        for (auto it = files.begin(); it != files.end(); ++it)
            test::write_file(source + QLatin1Char('/') + it.key(), it.value());
        // The empty folder counts in tree_of but not among the "4 files".
        QVERIFY(QDir().mkpath(source + QStringLiteral("/empty-folder")));

        const QStringList cp{QStringLiteral("cp"), QStringLiteral("--accept-new-host-key")};
        // Copying the folder src/tree into up gives up/tree on the server.
        test::ToolResult up = vdz(cp + QStringList{source, url(work_ + QStringLiteral("/up"))});
        QVERIFY2(up.code == 0, qPrintable(up.err));
        // 4 files: big.bin, empty.txt, note.txt and the Korean-named file; folders are not
        // counted.
        QVERIFY2(up.out.contains(QStringLiteral("4 files")), qPrintable(up.out));
        QVERIFY(tree_of(work_ + QStringLiteral("/up/tree")) == tree_of(source));

        const test::ToolResult listed = vdz({QStringLiteral("ls"), url(work_ + QStringLiteral("/up/tree"))});
        QCOMPARE(listed.code, 0);
        const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // 5 entries sit directly in tree: the folders sub and empty-folder, then big.bin,
        // empty.txt and the Korean-named file.
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines.first().startsWith(QLatin1String("d ")), qPrintable(listed.out));  // folders first
        // big.bin's exact size in bytes, 2 × 1048576 + 123.
        QVERIFY2(listed.out.contains(QStringLiteral("2097275 ")), qPrintable(listed.out));
        QVERIFY(listed.out.contains(QStringLiteral("한글 이름.txt")));

        const QString back = local_.filePath(QStringLiteral("back"));
        // Downloading tree into back gives back/tree.
        test::ToolResult down = vdz(cp + QStringList{url(work_ + QStringLiteral("/up/tree")), back});
        QVERIFY2(down.code == 0, qPrintable(down.err));
        QVERIFY(tree_of(back + QStringLiteral("/tree")) == tree_of(source));

        // Copied again, the existing files are replaced in place on the server.
        test::write_file(source + QStringLiteral("/sub/deeper/note.txt"), "changed");
        // No --accept-new-host-key here: the key was recorded by the earlier ls in
        // a_saved_servers_password_is_used.
        up = vdz({QStringLiteral("cp"), QStringLiteral("--on-conflict=overwrite"), source,
                  url(work_ + QStringLiteral("/up"))});
        QVERIFY2(up.code == 0, qPrintable(up.err));
        QVERIFY(tree_of(work_ + QStringLiteral("/up/tree")) == tree_of(source));
    }

    // A terminal is there: the key question and the password are asked on it,
    // and the password is not shown.
    void asks_on_the_terminal()
    {
        QFile::remove(known_hosts());
        // No stored key and no password in the environment, so both the key question and the
        // password prompt must appear.
        qunsetenv("VDZ_SFTP_PASSWORD");
        // Written on the local disk in work_, and so visible over SFTP in the listing.
        test::write_file(work_ + QStringLiteral("/listed-on-the-terminal.txt"), "x");
        // Answers are matched in list order, so the password prompt must come before the key
        // question or the run fails.
        const QString seen = run_on_terminal(
            {QStringLiteral("ls"), QStringLiteral("--known-hosts=") + known_hosts(), url(work_)},
            {{QStringLiteral("비밀번호: "), SshdServer::password()}, {QStringLiteral("[y/N] > "), QStringLiteral("y")}});
        // These two openings are the failure strings run_on_terminal returns.
        QVERIFY2(!seen.startsWith(QLatin1String("failed")) && !seen.startsWith(QLatin1String("no pseudo")),
                 qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("이 키를 믿고 기억할까요?")), qPrintable(seen));
        // The password typed on the terminal must not be echoed back.
        QVERIFY2(!seen.contains(SshdServer::password()), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("listed-on-the-terminal.txt")), qPrintable(seen));
        // Answering y records the key just as the flag does.
        QVERIFY(SftpKnownHosts(known_hosts()).lookup(QStringLiteral("127.0.0.1"), server_.port()).has_value());
    }

private:
    // Runs vdz on a pseudo-terminal of its own, answering each prompt once it
    // has appeared (as a person would), and returns everything the terminal showed.
    QString run_on_terminal(const QStringList& args, const QList<QPair<QString, QString>>& answers)
    {
        // O_NOCTTY keeps the master from becoming this test process's controlling terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return QStringLiteral("no pseudo-terminal");
        // ptsname's result is copied into a QByteArray, which the child setup below captures by
        // value.
        const QByteArray slave_name = ::ptsname(master);
        QProcess process;
        // Runs in the child before exec: setsid starts a session with no controlling terminal,
        // TIOCSCTTY makes the slave that terminal, and dup2 puts it on descriptors 0, 1 and 2 so
        // the tool sees a terminal on all three.
        process.setChildProcessModifier([slave_name] {
            ::setsid();
            const int slave = ::open(slave_name.constData(), O_RDWR);
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
        });
        process.start(QStringLiteral(VDZ_PATH), args);
        QByteArray shown;
        qsizetype answered = 0;
        // Upper bound for a hung prompt; the loop normally ends when the child closes the
        // terminal.
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            pollfd p{master, POLLIN, 0};
            // Waits 100 ms at a time so the loop can notice the child has exited while the master
            // still reads nothing.
            if (::poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break;  // every holder of the terminal has gone
                shown.append(buffer, n);
            } else if (process.state() == QProcess::NotRunning) {
                break;
            }
            // Answers only once everything shown so far ends with the next prompt: when the text
            // ends with "[y/N] > ", "y\n" is written. At most one answer is written per pass.
            if (answered < answers.size() && QString::fromUtf8(shown).endsWith(answers.at(answered).first)) {
                const QByteArray line = answers.at(answered).second.toUtf8() + '\n';
                // A short write ends the session rather than leaving an answer half typed.
                if (::write(master, line.constData(), static_cast<size_t>(line.size())) != line.size())
                    break;
                ++answered;
            }
        }
        // Gives the child up to 10 s to exit so its exit code can be read.
        process.waitForFinished(10000);
        ::close(master);
        // A nonzero exit or an unanswered prompt gives "failed (<code>): <text>", which the caller
        // rejects.
        if (process.exitCode() != 0 || answered != answers.size())
            return QStringLiteral("failed (%1): %2").arg(process.exitCode()).arg(QString::fromUtf8(shown));
        return QString::fromUtf8(shown);
    }
};

QTEST_GUILESS_MAIN(TestVdzSftp)
#include "test_vdz_sftp.moc"
