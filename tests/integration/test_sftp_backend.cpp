/*
 * Integration tests of SftpBackend against real OpenSSH daemons started by SshdServer.
 * initTestCase starts the shared server and makes a folder for this process in the test user's
 * home. The tests run as root on the same machine, so they prepare and check files both through
 * the backend and directly on the disk at the same paths. connect_to builds every backend with a
 * host-key callback that counts and records its questions in asked_ and asked_about_, which tests
 * reset before reading. QtTest runs the slots in declaration order, and dropped_connection_is_seen
 * must stay last.
 */
#include "core/app/json_io.h"
#include "core/backends/local_backend.h"
#include "core/backends/sftp_backend.h"
#include "core/operations/transfer_engine.h"
#include "core/selection/selection_rules.h"
#include "platform/temp_file.h"
#include "sshd_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmor;
using test::random_bytes;
using test::tree_of;

namespace {

QByteArray read(const QString& path)
{
    QFile file(path);
    // The "<missing>" marker lets before-and-after comparisons of a file that never existed come
    // out equal instead of failing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each value is one way a connection attempt in refusals() must fail.
enum class Refusal { WrongPassword, DeclinedKey, ChangedKey, StalledServer, ClosedPort, NoCommonAlgorithm };

int open_descriptors()
{
    // Counts this process's open descriptors. Before and after counts are taken the same way, so a
    // difference means a descriptor was leaked or closed.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

}  // namespace

// Needed so QTest::addColumn<Refusal> can carry the enum in its data rows.
Q_DECLARE_METATYPE(Refusal)

class TestSftpBackend : public QObject {
    Q_OBJECT

private:
    test::SshdServer server_;
    // Started only for the NoCommonAlgorithm row of refusals(), and stopped after every row.
    test::SshdServer narrow_server_;
    QTemporaryDir local_;
    QString work_;  // this run's folder in the test user's home, seen alike over SFTP and on the disk
    // The number of times the host-key callback has run since tests last reset it to zero.
    int asked_ = 0;
    QStringList asked_about_;

    QString known_hosts_file() const { return QDir(local_.path()).filePath(QStringLiteral("sftp_known_hosts.json")); }

    std::shared_ptr<SftpBackend> connect_to(int port, const QString& password = test::SshdServer::password(),
                                            bool accept = true, const QString& known_hosts = {},
                                            SftpTimeLimits limits = {})
    {
        // The refusal tests expect this call itself to throw, so the connection is made here and
        // not on first use. An empty known_hosts falls back to the shared file in local_. The
        // callback records "host:port type fingerprint" and returns accept.
        return std::make_shared<SftpBackend>(
            QStringLiteral("127.0.0.1"), port, test::SshdServer::user(), password,
            SftpKnownHosts(known_hosts.isEmpty() ? known_hosts_file() : known_hosts),
            [this, accept](const QString& host, int p, const QString& type, const QString& fingerprint) {
                ++asked_;
                asked_about_.append(QStringLiteral("%1:%2 %3 %4").arg(host).arg(p).arg(type, fingerprint));
                return accept;
            },
            limits);
    }

    // The fingerprint ssh-keygen prints for the server's host key.
    QString keygen_fingerprint(const QString& pub)
    {
        // ssh-keygen -l prints "bits fingerprint comment (type)". Field 1 of the space-separated
        // line is the fingerprint.
        return test::tool_output(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), pub})
            .section(QLatin1Char(' '), 1, 1);
    }

    // Makes a folder of the test user on the disk (root-made ones would not be writable over SFTP).
    void chown_to_user(const QString& path)
    {
        // The result is ignored, so a failed chown shows up later as a failed SFTP operation.
        test::tool_output(QStringLiteral("chown"), {QStringLiteral("-R"), test::SshdServer::user(), path});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If the daemon cannot run, the whole class is skipped with the reason start() returned.
        const QString why = server_.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no SSH server for the test: %1").arg(why)));
        QVERIFY(local_.isValid());
        // The process id in the name keeps separate runs out of each other's folder.
        work_ = QStringLiteral("%1/vdz-test-%2").arg(server_.home()).arg(QCoreApplication::applicationPid());
        auto backend = connect_to(server_.port());
        backend->ensure_dir(work_);
        // The connection above already stored the host key. Removing the file and clearing the
        // counters makes later tests start from a first contact.
        QFile::remove(known_hosts_file());
        asked_ = 0;
        asked_about_.clear();
    }

    void cleanupTestCase()
    {
        server_.stop();
        // Removed on the disk, not over SFTP.
        if (!work_.isEmpty())
            QDir(work_).removeRecursively();
    }

    void first_contact_asks_once_per_port()
    {
        QFile::remove(known_hosts_file());
        asked_ = 0;
        asked_about_.clear();
        // The expected fingerprint is computed on its own by OpenSSH's tool from the .pub file.
        const QString fingerprint = keygen_fingerprint(server_.host_key_pub());
        QVERIFY(fingerprint.startsWith(QLatin1String("SHA256:")));

        auto first = connect_to(server_.port(0));
        QCOMPARE(asked_, 1);
        QCOMPARE(asked_about_.constFirst(),
                 QStringLiteral("127.0.0.1:%1 ssh-ed25519 %2").arg(server_.port(0)).arg(fingerprint));
        // A known key on the same port asks nothing, so asked_ stays 1. The other port of the same
        // daemon is a new host:port entry and asks again.
        auto again = connect_to(server_.port(0));
        QCOMPARE(asked_, 1);
        auto other_port = connect_to(server_.port(1));
        QCOMPARE(asked_, 2);

        // The file keeps one member per "host:port" under "hosts", with key_type, fingerprint and
        // key.
        const Json saved = load_json(known_hosts_file(), Json());
        const Json& member = saved["hosts"][QStringLiteral("127.0.0.1:%1").arg(server_.port(0)).toStdString()];
        QCOMPARE(QString::fromStdString(member["key_type"].get<std::string>()), QStringLiteral("ssh-ed25519"));
        QCOMPARE(QString::fromStdString(member["fingerprint"].get<std::string>()), fingerprint);
        // The stored blob is the one in the .pub file OpenSSH wrote.
        QCOMPARE(QString::fromStdString(member["key"].get<std::string>()),
                 QString::fromLatin1(read(server_.host_key_pub())).section(QLatin1Char(' '), 1, 1));
        QCOMPARE(first->display_name(), QStringLiteral("SFTP velmortest@127.0.0.1:%1").arg(server_.port(0)));
        // Renaming is allowed only between backends on the same port. The same daemon seen through
        // its second port counts as another server.
        QVERIFY(first->can_rename_to(*again));
        QVERIFY(!first->can_rename_to(*other_port));
    }

    void refusals_data()
    {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("message");
        // Each message is a part of the Korean error text that the row's failure must contain.
        QTest::newRow("wrong password") << Refusal::WrongPassword << QStringLiteral("로그인을 거부했습니다");
        QTest::newRow("unknown key declined") << Refusal::DeclinedKey << QStringLiteral("받아들이지 않아");
        QTest::newRow("changed key") << Refusal::ChangedKey << QStringLiteral("기억된 키와 다릅니다");
        QTest::newRow("server that never answers") << Refusal::StalledServer
                                                   << QStringLiteral("1초 안에 SSH 연결 설정에 응답하지 않았습니다");
        QTest::newRow("nothing listening") << Refusal::ClosedPort << QStringLiteral("연결을 거부했습니다");
        // libssh 0.10 knows no sntrup761 key exchange.
        QTest::newRow("no common key exchange") << Refusal::NoCommonAlgorithm
                                                << QStringLiteral("함께 쓸 수 있는 암호화 방식이 없어");
    }

    void refusals()
    {
        QFETCH(Refusal, refusal);
        QFETCH(QString, message);
        // Each row gets its own known-hosts file, so no row changes the shared file or the other
        // rows.
        QTemporaryDir dir;
        const QString hosts = dir.filePath(QStringLiteral("sftp_known_hosts.json"));
        int port = server_.port();
        QString password = test::SshdServer::password();
        bool accept = true;
        // Declared outside the switch so it keeps listening until the function ends.
        QTcpServer silent;
        QString other_fingerprint;
        switch (refusal) {
        case Refusal::WrongPassword:
            password = QStringLiteral("not-the-password");
            break;
        case Refusal::DeclinedKey:
            accept = false;
            break;
        case Refusal::ChangedKey: {
            // The remembered key is another one of the same type.
            const QString other = dir.filePath(QStringLiteral("other"));
            QVERIFY(!test::tool_output(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"),
                                                                   QStringLiteral("ed25519"), QStringLiteral("-N"),
                                                                   QString(), QStringLiteral("-f"), other})
                         .isNull());
            // The blob is the second space-separated field of the .pub line.
            const QString blob = QString::fromLatin1(read(other + QStringLiteral(".pub"))).section(QLatin1Char(' '), 1, 1);
            other_fingerprint = keygen_fingerprint(other + QStringLiteral(".pub"));
            // Stores a different ed25519 key for the shared server's host and port, so the real
            // key looks changed.
            SftpKnownHosts(hosts).remember(QStringLiteral("127.0.0.1"), port,
                                           KnownHostKey{QStringLiteral("ssh-ed25519"), blob, other_fingerprint});
            break;
        }
        case Refusal::StalledServer:
            // The system accepts the connection; nobody ever says a word on it.
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            port = silent.serverPort();
            break;
        case Refusal::ClosedPort:
            // Nothing listens on a port that free_port() has already released, so the connection
            // is refused.
            port = test::free_port();
            break;
        case Refusal::NoCommonAlgorithm: {
            // This server offers only a key exchange that the client's libssh lacks.
            const QString why = narrow_server_.start(QStringLiteral("KexAlgorithms sntrup761x25519-sha512@openssh.com"));
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
            port = narrow_server_.port();
            break;
        }
        }
        const int descriptors_before = open_descriptors();
        const QByteArray hosts_before = read(hosts);
        // Counts the log lines where sshd reports a password attempt for the test user, whether it
        // was accepted or failed.
        const int logins_before = server_.log().count(QStringLiteral("password for velmortest"));
        asked_ = 0;
        try {
            // Both limits are one second, so the stalled row fails in about a second.
            connect_to(port, password, accept, hosts, SftpTimeLimits{std::chrono::milliseconds(1000),
                                                                    std::chrono::milliseconds(1000)});
            QFAIL("connected");
        } catch (const BackendError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(e.message()));
            // A changed key is reported with the fingerprint the server really showed, not the
            // remembered one.
            if (refusal == Refusal::ChangedKey)
                QVERIFY2(e.message().contains(keygen_fingerprint(server_.host_key_pub())), qPrintable(e.message()));
        }
        QCOMPARE(open_descriptors(), descriptors_before);  // the failed connection is closed, not leaked
        // Stopping does nothing for rows that never started the narrow server.
        narrow_server_.stop();
        // For key refusals, the hosts file must be unchanged, and only the unknown key may ask.
        // After a 200 ms pause, the log must show no new password attempt: no password is sent to
        // an untrusted host.
        if (refusal == Refusal::ChangedKey || refusal == Refusal::DeclinedKey) {
            QCOMPARE(read(hosts), hosts_before);  // the remembered key (or none) stays as it was
            QCOMPARE(asked_, refusal == Refusal::DeclinedKey ? 1 : 0);
            QThread::msleep(200);
            QCOMPARE(server_.log().count(QStringLiteral("password for velmortest")), logins_before);
        }
        if (refusal == Refusal::WrongPassword) {
            // Polled, because sshd may write the line after the client has already seen the
            // failure.
            QTRY_VERIFY(server_.log().count(QStringLiteral("Failed password for velmortest")) > 0);
        }
    }

    void path_forms_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("dirname");
        QTest::addColumn<QString>("basename");
        // Every path is made absolute from the root, "." and ".." are resolved, and ".." above the
        // root is dropped. Exactly two leading slashes are kept. Empty and "." become "/", with
        // "/" as both their dirname and basename.
        QTest::newRow("empty") << "" << "/" << "/" << "/";
        QTest::newRow("lone dot") << "." << "/" << "/" << "/";
        QTest::newRow("relative with dot-dot") << "a/b/../c" << "/a/c" << "/a" << "c";
        QTest::newRow("top level") << "/a" << "/a" << "/" << "a";
        QTest::newRow("repeated and trailing slashes") << "/a///b/./" << "/a/b" << "/a" << "b";
        QTest::newRow("two leading slashes kept") << "//a/b" << "//a/b" << "//a" << "b";
        QTest::newRow("dot-dot above the root") << "/../x" << "/x" << "/" << "x";
    }

    void path_forms()
    {
        QFETCH(QString, path);
        QFETCH(QString, normalized);
        QFETCH(QString, dirname);
        QFETCH(QString, basename);
        auto backend = connect_to(server_.port());
        QCOMPARE(backend->normalize(path), normalized);
        QCOMPARE(backend->dirname(path), dirname);
        QCOMPARE(backend->basename(path), basename);
        // join() returns an absolute second part unchanged.
        QCOMPARE(backend->join(QStringLiteral("/a"), QStringLiteral("/b")), QStringLiteral("/b"));
    }

    void listing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed_as_dir");
        QTest::addColumn<bool>("is_dir");
        QTest::addColumn<qint64>("size");
        // Links are listed as non-folders, while is_dir() follows them to their target. The -2
        // size marks rows whose size is not checked.
        QTest::newRow("folder") << "sub" << true << true << qint64(-2);
        QTest::newRow("file") << "file.txt" << false << false << qint64(5);
        QTest::newRow("link to a folder") << "to-sub" << false << true << qint64(-2);
        QTest::newRow("link to a file") << "to-file" << false << false << qint64(5);
    }

    void listing()
    {
        QFETCH(QString, name);
        QFETCH(bool, listed_as_dir);
        QFETCH(bool, is_dir);
        QFETCH(qint64, size);
        const QString folder = work_ + QStringLiteral("/listing");
        // The folder is rebuilt for every row, so rows do not depend on each other.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/empty")));
        test::write_file(folder + QStringLiteral("/file.txt"), "hello");
        // The relative targets resolve the same way on the server as on the disk.
        QVERIFY(QFile::link(QStringLiteral("sub"), folder + QStringLiteral("/to-sub")));
        QVERIFY(QFile::link(QStringLiteral("file.txt"), folder + QStringLiteral("/to-file")));
        chown_to_user(folder);

        auto backend = connect_to(server_.port());
        QVERIFY(backend->list_entries(folder + QStringLiteral("/empty")).isEmpty());
        const QList<Entry> entries = backend->list_entries(folder);
        QStringList names;
        for (const Entry& e : entries)
            names.append(e.name);
        // The expected order puts folders first and then other entries, each group sorted by name:
        // "empty" and "sub", then "file.txt", "to-file" and "to-sub". Links sort with the files.
        QCOMPARE(names, (QStringList{"empty", "sub", "file.txt", "to-file", "to-sub"}));
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
        QVERIFY(it != entries.end());
        QCOMPARE(it->path, folder + QLatin1Char('/') + name);
        QCOMPARE(it->is_dir, listed_as_dir);
        QVERIFY(it->mtime > 0);
        QCOMPARE(backend->is_dir(it->path), is_dir);
        QVERIFY(backend->exists(it->path));
        if (size >= 0)
            QCOMPARE(backend->size(it->path), size);
        QVERIFY(!backend->exists(it->path + QStringLiteral("-missing")));
        // A missing path is reported as size -1, not found and not a folder, without throwing.
        QCOMPARE(backend->size(it->path + QStringLiteral("-missing")), qint64(-1));
        QVERIFY(!backend->is_dir(it->path + QStringLiteral("-missing")));
    }

    void ensure_dir_and_errors()
    {
        const QString x = work_ + QStringLiteral("/x");
        QDir(x).removeRecursively();
        auto backend = connect_to(server_.port());
        backend->ensure_dir(x);
        // With x already there, making x/y/z sends exactly two mkdir requests, one for y and one
        // for z. Calling again for the same path sends none.
        const int before = backend->mkdir_requests();
        backend->ensure_dir(x + QStringLiteral("/y/z"));
        QCOMPARE(backend->mkdir_requests() - before, 2);
        backend->ensure_dir(x + QStringLiteral("/y/z"));
        QCOMPARE(backend->mkdir_requests() - before, 2);
        QVERIFY(QFileInfo(x + QStringLiteral("/y/z")).isDir());

        // A file in the way is not made again; the server's refusal reaches the caller.
        auto out = backend->open_write(x + QStringLiteral("/f"));
        out->write("1", 1);
        out->close();
        // The file f stands where the folder should be, so ensure_dir must throw instead of
        // treating f as existing.
        QVERIFY_THROWS_EXCEPTION(BackendError, backend->ensure_dir(x + QStringLiteral("/f/g")));
        try {
            backend->remove_file(x + QStringLiteral("/nothing"));
            QFAIL("removed a missing file");
        } catch (const BackendError& e) {
            QCOMPARE(e.kind(), BackendError::Kind::NotFound);
        }
        try {
            // The test user cannot read root's files, so the error must be PermissionDenied, not
            // NotFound.
            backend->open_read(QStringLiteral("/root/.profile"));
            QFAIL("read a file of another user");
        } catch (const BackendError& e) {
            QCOMPARE(e.kind(), BackendError::Kind::PermissionDenied);
        }

        // The temporary name is made new by the server and follows the program's pattern.
        const QString temporary = backend->create_temporary_file(x);
        QVERIFY(platform::is_temp_file_name(backend->basename(temporary)));
        QCOMPARE(backend->size(temporary), qint64(0));
        // Each call makes a new file, so two calls give two different names.
        QVERIFY(temporary != backend->create_temporary_file(x));
    }

    void transfers_data()
    {
        QTest::addColumn<bool>("from_sftp");
        QTest::addColumn<bool>("to_sftp");
        // Each direction has at least one SFTP side. In the last row, the source and destination
        // are separate backend objects.
        QTest::newRow("local to SFTP") << false << true;
        QTest::newRow("SFTP to local") << true << false;
        QTest::newRow("SFTP to SFTP over another connection") << true << true;
    }

    void transfers()
    {
        QFETCH(bool, from_sftp);
        QFETCH(bool, to_sftp);
        // The tag with dashes instead of spaces gives each row its own source and destination
        // folders.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString src_root = (from_sftp ? work_ : local_.path()) + QStringLiteral("/src-") + tag;
        const QString dst_root = (to_sftp ? work_ : local_.path()) + QStringLiteral("/dst-") + tag;
        // Sizes around the 64 KiB request size and well past 16 requests in flight.
        const QMap<QString, QByteArray> files{{"top/big.bin", random_bytes(3 * 1048576 + 17)},
                                              {"top/exact.bin", random_bytes(65536 * 2)},
                                              {"top/empty.txt", QByteArray()},
                                              {"top/skip/no.txt", "no"},
                                              {"top/skip/yes.txt", "yes"}};
        // 3 MiB + 17 bytes is 48 full 64 KiB requests plus a 17-byte tail. exact.bin is exactly
        // two requests.
        for (auto it = files.begin(); it != files.end(); ++it) {
            QVERIFY(QDir().mkpath(QFileInfo(src_root + QLatin1Char('/') + it.key()).path()));
            test::write_file(src_root + QLatin1Char('/') + it.key(), it.value());
        }
        QVERIFY(QDir().mkpath(src_root + QStringLiteral("/top/folder")));
        // Times and modes travel with the copy, a script's execute bits too.
        const QByteArray script = QFile::encodeName(src_root + QStringLiteral("/top/big.bin"));
        // The mode and times below are set on the copied file and checked on the copy afterwards.
        QCOMPARE(::chmod(script.constData(), 0750), 0);
        const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, script.constData(), old_times, 0), 0);
        const struct timespec folder_times[2] = {{1100000000, 0}, {1100000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(src_root + QStringLiteral("/top/folder")).constData(),
                             folder_times, 0), 0);
        // The files were written by root, so they are handed to the test user before being read
        // over SFTP.
        if (from_sftp)
            chown_to_user(src_root);

        std::shared_ptr<Backend> local = std::make_shared<LocalBackend>();
        std::shared_ptr<Backend> src = from_sftp ? std::shared_ptr<Backend>(connect_to(server_.port())) : local;
        std::shared_ptr<Backend> dst = to_sftp ? std::shared_ptr<Backend>(connect_to(server_.port())) : local;
        dst->ensure_dir(dst_root);
        // One file is there already and is replaced: renaming over it must work on every side.
        {
            // Makes the single conflict the resolver must see.
            auto old = dst->open_write(dst_root + QStringLiteral("/top/exact.bin"));
            old->write("old", 3);
            old->close();
        }
        int conflicts = 0;
        // Counts each conflict and answers Overwrite.
        ConflictResolver overwrite = [&conflicts](const QString&, const QString&) {
            ++conflicts;
            return ConflictAnswer{ConflictChoice::Overwrite, false};
        };
        // The rules select top, exclude top/skip and then include top/skip/yes.txt again. That
        // copies big.bin, exact.bin, empty.txt and yes.txt, which is the count of 4, and leaves
        // no.txt behind.
        SelectionRules rules(src);
        rules.set(src_root + QStringLiteral("/top"), true);
        rules.set(src_root + QStringLiteral("/top/skip"), false);
        rules.set(src_root + QStringLiteral("/top/skip/yes.txt"), true);
        TransferEngine engine(src, dst, rules, TransferOperation::Copy, dst_root, overwrite, nullptr, nullptr);
        std::pair<qint64, qint64> done;
        try {
            done = engine.run();
        } catch (const UserError& e) {
            QFAIL(qPrintable(e.message()));
        }
        const auto [count, bytes] = done;
        QCOMPARE(count, 4);
        QCOMPARE(conflicts, 1);

        QMap<QString, QByteArray> expected = tree_of(src_root);
        expected.remove(QStringLiteral("top/skip/no.txt"));
        // Comparing the keys first gives a readable difference when a stray file, such as a
        // leftover temporary one, shows up.
        QCOMPARE(tree_of(dst_root).keys(), expected.keys());  // no temporary file left either
        QVERIFY(tree_of(dst_root) == expected);
        // The total is 3,145,745 bytes for big.bin, 131,072 for exact.bin and 3 for yes.txt, which
        // is 3,276,820 bytes. empty.txt adds 0.
        QCOMPARE(bytes, qint64(3 * 1048576 + 17 + 65536 * 2 + 3));
        struct stat copy {};
        QCOMPARE(::stat(QFile::encodeName(dst_root + QStringLiteral("/top/big.bin")).constData(), &copy), 0);
        // The mtime and the 0750 mode set on the source must reach the copy. The folder's time is
        // checked separately below.
        QCOMPARE(static_cast<qint64>(copy.st_mtim.tv_sec), qint64(1000000000));
        QCOMPARE(static_cast<int>(copy.st_mode & 0777), 0750);
        QCOMPARE(::stat(QFile::encodeName(dst_root + QStringLiteral("/top/folder")).constData(), &copy), 0);
        QCOMPARE(static_cast<qint64>(copy.st_mtim.tv_sec), qint64(1100000000));
    }

    // Writes keep many requests in flight; a listing or status request between
    // two writes on the same connection must get its own answers, not theirs.
    void writes_interleave_with_other_requests()
    {
        const QString folder = work_ + QStringLiteral("/interleave");
        auto backend = connect_to(server_.port());
        backend->ensure_dir(folder);
        // 40 × 65536 + 5 bytes: forty full requests and a 5-byte tail.
        const QByteArray first = random_bytes(40 * 65536 + 5);  // more requests than fly at once, a short tail
        const QByteArray second = random_bytes(70000);
        auto out = backend->open_write(folder + QStringLiteral("/f.bin"));
        out->write(first.constData(), first.size());
        QCOMPARE(backend->list_entries(folder).size(), 1);
        QVERIFY(backend->exists(folder + QStringLiteral("/f.bin")));
        // The size must already be the full first block, so all requests from the first write have
        // reached the server before this status request is answered.
        QCOMPARE(backend->size(folder + QStringLiteral("/f.bin")), qint64(first.size()));
        out->write(second.constData(), second.size());
        out->close();
        QFile written(folder + QStringLiteral("/f.bin"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The content is checked on the disk, independently of the backend's own reads.
        QVERIFY(written.readAll() == first + second);
        QVERIFY(backend->is_alive());
    }

    // The size known at opening is no limit: what was added before the reading
    // got there is read as well.
    void file_grown_after_opening_is_read_to_its_new_end()
    {
        const QString path = work_ + QStringLiteral("/grows.bin");
        const QByteArray start = random_bytes(100000);
        const QByteArray added = random_bytes(70000);
        // The first 100,000 bytes are on the disk before the file is opened over SFTP.
        test::write_file(path, start);
        auto backend = connect_to(server_.port());
        auto in = backend->open_read(path);
        {
            QFile file(path);
            // The 70,000 added bytes are written on the disk after opening, so the read must
            // return 170,000 bytes in total.
            QVERIFY(file.open(QIODevice::Append));
            file.write(added);
        }
        QByteArray got;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        // The loop reads until read() returns 0 or less, treated as the end of the file.
        for (qint64 n; (n = in->read(buffer.data(), buffer.size())) > 0;)
            got.append(buffer.constData(), n);
        in->close();
        QVERIFY(got == start + added);
        QVERIFY(backend->is_alive());
    }

    void rename_replaces_an_existing_file()
    {
        const QString folder = work_ + QStringLiteral("/rename-over");
        auto backend = connect_to(server_.port());
        backend->ensure_dir(folder);
        for (const auto& [name, content] : {std::pair{"old", "old content"}, std::pair{"new", "new"}}) {
            auto out = backend->open_write(folder + QLatin1Char('/') + QLatin1String(name));
            out->write(content, static_cast<qint64>(std::strlen(content)));
            out->close();
        }
        // The target already exists, and the rename must replace it rather than fail.
        backend->rename(folder + QStringLiteral("/new"), folder + QStringLiteral("/old"));
        QCOMPARE(backend->list_entries(folder).size(), 1);
        QFile replaced(folder + QStringLiteral("/old"));
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("new"));
        // A refused rename still reports the server's reason.
        try {
            backend->rename(folder + QStringLiteral("/missing"), folder + QStringLiteral("/old"));
            QFAIL("renamed a missing file");
        } catch (const BackendError& e) {
            // The failure keeps the server's reason as NotFound.
            QCOMPARE(e.kind(), BackendError::Kind::NotFound);
        }
    }

    // The pane lists on a worker thread while the window's thread asks about
    // paths over the same connection; libssh must never see both at once.
    void two_threads_share_one_connection()
    {
        const QString folder = work_ + QStringLiteral("/shared");
        QVERIFY(QDir().mkpath(folder));
        // Twenty files whose sizes equal their number: f0 is empty and f19 has 19 bytes.
        for (int i = 0; i < 20; ++i)
            test::write_file(folder + QStringLiteral("/f%1").arg(i), QByteArray(i, 'x'));
        chown_to_user(folder);
        auto backend = connect_to(server_.port());
        std::atomic<int> listed{0};
        std::atomic<bool> failed{false};
        // Lists the folder 100 times from another thread. Any exception is recorded in failed
        // instead of escaping the thread.
        std::thread worker([&] {
            try {
                for (int i = 0; i < 100; ++i)
                    if (backend->list_entries(folder).size() == 20)
                        ++listed;
            } catch (...) {
                failed = true;
            }
        });
        int sized = 0;
        // Checks sizes meanwhile on this thread: at i = 23, f3 must be 3 bytes.
        for (int i = 0; i < 100; ++i)
            if (backend->size(folder + QStringLiteral("/f%1").arg(i % 20)) == i % 20 && backend->is_dir(folder))
                ++sized;
        worker.join();
        QVERIFY(!failed);
        QCOMPARE(listed.load(), 100);
        QCOMPARE(sized, 100);
    }

    void idle_connection_sends_keep_alive()
    {
        test::SshdServer chatty;
        // A separate daemon at debug level, because only that level logs the received keep-alive
        // messages. Its destructor stops it when the test ends.
        const QString why = chatty.start(QStringLiteral("LogLevel DEBUG3"));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir dir;
        SftpTimeLimits limits;
        // 200 ms lets a keep-alive be sent well within the 10-second wait below.
        limits.keep_alive = std::chrono::milliseconds(200);
        auto backend = connect_to(chatty.port(), test::SshdServer::password(), true,
                                  dir.filePath(QStringLiteral("hosts.json")), limits);
        QVERIFY(backend->exists(QStringLiteral("/")));
        QTRY_VERIFY_WITH_TIMEOUT(chatty.log().contains(QStringLiteral("Received SSH2_MSG_IGNORE")), 10000);
        QVERIFY(backend->is_alive());
    }

    // Last: it ends every connection the server holds.
    void dropped_connection_is_seen()
    {
        // Counted before connecting, so the connection's own descriptors must be gone by the end.
        const int descriptors_before = open_descriptors();
        auto backend = connect_to(server_.port());
        QVERIFY(backend->is_alive());
        // At least one connection process must have been signalled.
        QVERIFY(server_.drop_connections() > 0);
        // Polled, because noticing a cut connection is not immediate.
        QTRY_VERIFY(!backend->is_alive());
        // A lost connection is not mistaken for a missing file.
        QVERIFY_THROWS_EXCEPTION(BackendError, backend->exists(work_));
        // A second close() must be harmless.
        backend->close();
        backend->close();
        QVERIFY(!backend->is_alive());
        QCOMPARE(open_descriptors(), descriptors_before);
    }
};

// Builds a main() without a GUI application object that runs all the slots above.
QTEST_GUILESS_MAIN(TestSftpBackend)
#include "test_sftp_backend.moc"
