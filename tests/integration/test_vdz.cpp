#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace velmor;

namespace {

// Makes every getdents64 of the calling process fail with EIO, as a failing disk
// does part-way through a folder.
void fail_folder_reads()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(77);
}

// Makes the kernel's copy_file_range refuse with `error`, as it does across
// some file systems (EXDEV), on old kernels (ENOSYS) or on FUSE (EINVAL).
void refuse_kernel_copy(int error)
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(77);
}

bool can_mount_in_own_namespace()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"-rm", "true"});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

}  // namespace

class TestVdz : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    struct Result {
        int code;
        QString out;
        QString err;
    };

    Result vdz(const QStringList& args, const QByteArray& input = {}, const QString& program = QStringLiteral(VDZ_PATH),
               const std::function<void()>& in_child = {})
    {
        QProcess process;
        if (in_child)
            process.setChildProcessModifier(in_child);
        process.start(program, args);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(sub("src/folder/inner"));
        test::write_file(sub("src/folder/a.txt"), "aaaa");
        test::write_file(sub("src/folder/inner/b.txt"), "bb");
        test::write_file(sub("src/single.txt"), "s");
    }

    void a_refused_kernel_copy_falls_back_to_reading_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("across file systems (EXDEV)") << EXDEV;
        QTest::newRow("no such call (ENOSYS)") << ENOSYS;
        QTest::newRow("not for these files (EINVAL)") << EINVAL;
    }

    void a_refused_kernel_copy_falls_back_to_reading()
    {
        QFETCH(int, error);
        const QByteArray big(2 * 1048576 + 7, 'r');
        test::write_file(sub("src/folder/big.bin"), big);
        const Result r = vdz({"cp", "--verify", sub("src/folder"), sub("out")}, {}, QStringLiteral(VDZ_PATH),
                             [error] { refuse_kernel_copy(error); });
        QCOMPARE(r.code, 0);
        QCOMPARE(read(sub("out/folder/big.bin")), big);
        QCOMPARE(read(sub("out/folder/inner/b.txt")), QByteArray("bb"));
    }

    void copies_keep_times_and_modes_and_verify()
    {
        QVERIFY(::chmod(QFile::encodeName(sub("src/folder/a.txt")).constData(), 0755) == 0);
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(sub("src/folder/a.txt")).constData(), times, 0) == 0);
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(sub("src/folder")).constData(), times, 0) == 0);
        const Result r = vdz({"cp", "--verify", sub("src/folder"), sub("out")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("2 files · 6 B\n"));
        const QFileInfo copy(sub("out/folder/a.txt"));
        QCOMPARE(copy.lastModified().toSecsSinceEpoch(), 1000000000);
        QVERIFY(copy.permissions().testFlag(QFileDevice::ExeOwner));
        QCOMPARE(QFileInfo(sub("out/folder")).lastModified().toSecsSinceEpoch(), 1000000000);
    }

    void copies_and_reports()
    {
        const Result r = vdz({"cp", sub("src/folder"), sub("src/single.txt"), sub("out")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("3 files · 7 B\n"));
        QCOMPARE(read(sub("out/folder/inner/b.txt")), QByteArray("bb"));
        QCOMPARE(read(sub("out/single.txt")), QByteArray("s"));
    }

    void moves_with_rules()
    {
        const QString rules = QStringLiteral("{\"%1\": true, \"%2\": false}").arg(sub("src/folder"), sub("src/folder/inner"));
        test::write_file(sub("rules.json"), rules.toUtf8());
        const Result r = vdz({"cp", "--move", "--rules", sub("rules.json"), sub("out")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("1 files · 4 B\n"));
        QVERIFY(QFile::exists(sub("out/folder/a.txt")));
        QVERIFY(!QFile::exists(sub("out/folder/inner/b.txt")));
        QVERIFY(!QFile::exists(sub("src/folder/a.txt")));
        QVERIFY(QFile::exists(sub("src/folder/inner/b.txt")));  // the exception stays, and so does its folder
    }

    void conflicts_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("stdin not a terminal cancels") << QStringList{} << QByteArray() << 130 << QByteArray("old");
        QTest::newRow("skip") << QStringList{"--on-conflict=skip"} << QByteArray() << 0 << QByteArray("old");
        QTest::newRow("overwrite") << QStringList{"--on-conflict=overwrite"} << QByteArray() << 0 << QByteArray("s");
        QTest::newRow("asked, answered o") << QStringList{"--on-conflict=ask"} << QByteArray("x\no\n") << 0 << QByteArray("s");
        QTest::newRow("asked, input ends") << QStringList{"--on-conflict=ask"} << QByteArray() << 130 << QByteArray("old");
    }
    void conflicts()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QByteArray, content);
        QDir().mkpath(sub("out"));
        test::write_file(sub("out/single.txt"), "old");
        const Result r = vdz(QStringList{"cp"} + options + QStringList{sub("src/single.txt"), sub("out")}, input);
        QCOMPARE(r.code, code);
        QCOMPARE(read(sub("out/single.txt")), content);
        if (code == 130)
            QVERIFY(r.err.contains(QStringLiteral("작업이 취소되었습니다.")));
    }

    void errors_in_korean()
    {
        Result r = vdz({"cp", sub("missing"), sub("out")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("원본이 없습니다: ")));
        r = vdz({"cp", sub("src/folder"), sub("src")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("원본과 대상이 같습니다.")));
        r = vdz({"cp", "--on-conflict=never", sub("src/single.txt"), sub("out")});
        QCOMPARE(r.code, 1);
        r = vdz({"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("--on-conflict")));
    }

    void failures_say_what_happened_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("disk full") << "disk full" << "디스크 공간이 부족합니다";
        QTest::newRow("folder reading fails") << "read error" << "(Input/output error)";
        QTest::newRow("name not valid UTF-8") << "bad name" << "이름을 읽을 수 없습니다: ";
        QTest::newRow("rules nested 200,000 deep") << "deep rules" << "규칙 파일을 읽을 수 없습니다: ";
    }
    void failures_say_what_happened()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        Result r{};
        if (situation == QLatin1String("disk full")) {
            if (!can_mount_in_own_namespace())
                QSKIP("no mount namespace for a small file system here");
            test::write_file(sub("src/folder/big.bin"), QByteArray(512 * 1024, 'b'));
            QDir().mkpath(sub("small"));
            // A 64 KiB file system of its own, seen only by this vdz.
            r = vdz({"-rm", "sh", "-c", "mount -t tmpfs -o size=64k small \"$1\" && exec \"$0\" cp \"$2\" \"$1\"",
                     QStringLiteral(VDZ_PATH), sub("small"), sub("src/folder")},
                    {}, QStringLiteral("unshare"));
        } else if (situation == QLatin1String("read error")) {
            r = vdz({"cp", sub("src/folder"), sub("out")}, {}, QStringLiteral(VDZ_PATH), fail_folder_reads);
            QVERIFY(r.code != 77);
            QVERIFY(!QFile::exists(sub("out/folder/a.txt")));
        } else if (situation == QLatin1String("bad name")) {
            const QByteArray raw = QFile::encodeName(sub("src/folder")) + "/\xc0\xafname";
            const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
            r = vdz({"cp", sub("src/folder"), sub("out")});
            QCOMPARE(::unlink(raw.constData()), 0);  // Qt cannot name it to remove it
        } else {
            test::write_file(sub("rules.json"), QByteArray(200000, '[') + QByteArray(200000, ']'));
            r = vdz({"cp", "--rules", sub("rules.json"), sub("out")});
        }
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("Unknown error")));
    }

    void special_files_are_skipped_and_named()
    {
        const QString fifo = sub("src/folder/pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        const Result r = vdz({"cp", sub("src/folder"), sub("out")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("2 files · 6 B\n일반 파일이 아니어서 건너뛰었습니다 (FIFO, 소켓, 장치 파일): %1\n")
                            .arg(fifo));
        QVERIFY(!QFile::exists(sub("out/folder/pipe")));
    }

    void into_itself_through_a_link_is_refused()
    {
        QVERIFY(QFile::link(sub("src"), sub("link")));
        const Result r = vdz({"cp", sub("src"), sub("link/sub")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("원본 폴더 내부로는 복사/이동할 수 없습니다.")));
        QVERIFY(!QFile::exists(sub("src/sub")));
    }

    void interrupt_leaves_nothing_half_written()
    {
        test::write_file(sub("big.bin"), QByteArray(256 * 1048576, 'z'));
        QDir().mkpath(sub("out"));
        test::write_file(sub("out/big.bin"), "old");
        QProcess process;
        process.start(QStringLiteral(VDZ_PATH), {"cp", "--on-conflict=overwrite", sub("big.bin"), sub("out")});
        QVERIFY(process.waitForStarted());
        // Wait for the copy to be under way, then press Ctrl+C.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(sub("out")).entryList(QDir::Files | QDir::Hidden).size() == 2 ||
                                     process.state() == QProcess::NotRunning,
                                 20000);
        if (process.state() == QProcess::NotRunning)
            QSKIP("the copy finished before it could be interrupted");
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(QDir(sub("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
        QCOMPARE(read(sub("out/big.bin")), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestVdz)
#include "test_vdz.moc"
