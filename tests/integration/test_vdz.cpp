/*
 * Runs the vdz command-line program as a child process on a fresh temporary tree and checks its
 * exit codes, printed summaries, Korean messages and the files it leaves. Failures that are hard
 * to cause for real are forced: seccomp filters make getdents64 or copy_file_range fail, a private
 * mount namespace supplies a 64 KiB tmpfs, and running processes get SIGINT or SIGKILL part-way
 * through. ZIP tests build archives with Python's zipfile, damage them byte by byte, and check
 * results with unzip -t.
 */
#include "support/core_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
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
    // The filter loads the system call number. For getdents64 alone it returns EIO as the call's
    // error without running it, and every other call is allowed. EIO is masked to the data bits
    // that a seccomp return carries.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The count of filter instructions, four here, is stored as an unsigned short, as sock_fprog
    // requires.
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // No-new-privileges must be set first, since the kernel refuses a filter from an unprivileged
    // process otherwise. If either step fails the process exits with 77, which the read-error case
    // checks for so that a run without the filter is not taken as a pass.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(77);
}

// Makes the kernel's copy_file_range refuse with `error`, as it does across
// some file systems (EXDEV), on old kernels (ENOSYS) or on FUSE (EINVAL).
void refuse_kernel_copy(int error)
{
    // Same shape as fail_folder_reads, but it matches copy_file_range and returns the given error,
    // so each data row forces a different refusal.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // A failed install exits with 77, which then fails the exit-code comparison with 0 in the
    // caller.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(77);
}

bool can_mount_in_own_namespace()
{
    test::ToolOptions options;
    options.timeout_ms = 10000;
    // unshare -rm runs true as root of a new user namespace with its own mount namespace. Exit 0
    // means the disk-full cases can mount their own tmpfs. The 10 s timeout keeps a hanging
    // unshare from stalling the test.
    return test::run_tool(QStringLiteral("unshare"), {"-rm", "true"}, options).code == 0;
}

}  // namespace

// Each test function runs vdz on the tree init rebuilds: src/folder/a.txt (4 B),
// src/folder/inner/b.txt (2 B) and src/single.txt (1 B). Each _data function supplies the rows
// that QtTest runs its partner with.
class TestVdz : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole test object; init empties and refills it before each test
    // function.
    QTemporaryDir dir_;
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    using Result = test::ToolResult;

    // Runs program, by default the vdz binary, with args and with input on stdin. in_child is
    // passed on as the run_tool option of the same name.
    Result vdz(const QStringList& args, const QByteArray& input = {}, const QString& program = QStringLiteral(VDZ_PATH),
               const std::function<void()>& in_child = {})
    {
        test::ToolOptions options;
        options.input = input;
        options.in_child = in_child;
        return test::run_tool(program, args, options);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A file that can't be opened reads as <missing> rather than empty, so a comparison can't
        // pass by accident and the failure shows the cause.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Three small members written by another program.
    void make_three(const QString& path)
    {
        // Python's zipfile writes a.txt, b.txt and c.txt holding aaa, bbb and ccc, so the archive
        // comes from a writer other than vdz.
        const test::ToolResult python =
            test::run_tool(QStringLiteral("python3"), {"-c", QStringLiteral("import zipfile, sys\n"
                                                                            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                                            "    for n in 'abc': z.writestr(n + '.txt', n * 3)\n"),
                                                       path});
        // A failure here returns only from this helper; QtTest still marks the calling test as
        // failed.
        QVERIFY2(python.code == 0, qPrintable(python.err));
    }

    static int unzip_test(const QString& archive)
    {
        // Exit code of unzip -tq, zero only when unzip finds the archive intact.
        return test::run_tool(QStringLiteral("unzip"), {"-tq", archive}).code;
    }

    QStringList leftovers() const
    {
        // Hidden files named .vdz-* directly in the test folder; tests that refuse or undo an edit
        // expect none to remain.
        return QDir(dir_.path()).entryList({QStringLiteral(".vdz-*")}, QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void init()
    {
        // removeRecursively removes the folder itself as well, and mkpath recreates it together
        // with src/folder/inner.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(sub("src/folder/inner"));
        test::write_file(sub("src/folder/a.txt"), "aaaa");
        test::write_file(sub("src/folder/inner/b.txt"), "bb");
        test::write_file(sub("src/single.txt"), "s");
    }

    void a_refused_kernel_copy_falls_back_to_reading_data()
    {
        // Each row forces one errno from copy_file_range, which the copy must survive by reading
        // and writing the data itself.
        QTest::addColumn<int>("error");
        QTest::newRow("across file systems (EXDEV)") << EXDEV;
        QTest::newRow("no such call (ENOSYS)") << ENOSYS;
        QTest::newRow("not for these files (EINVAL)") << EINVAL;
    }

    void a_refused_kernel_copy_falls_back_to_reading()
    {
        QFETCH(int, error);
        // 2,097,159 bytes, an uneven size, so a copy that drops or repeats a tail shows in the
        // comparison.
        const QByteArray big(2 * 1048576 + 7, 'r');
        test::write_file(sub("src/folder/big.bin"), big);
        // With --verify, vdz also checks the copy, and that check must pass when the data went
        // through the fallback.
        const Result r = vdz({"cp", "--verify", sub("src/folder"), sub("out")}, {}, QStringLiteral(VDZ_PATH),
                             [error] { refuse_kernel_copy(error); });
        QCOMPARE(r.code, 0);
        QCOMPARE(read(sub("out/folder/big.bin")), big);
        // The nested small file must arrive as well, so the fallback covers the whole tree and not
        // only the big file.
        QCOMPARE(read(sub("out/folder/inner/b.txt")), QByteArray("bb"));
    }

    void copies_keep_times_and_modes_and_verify()
    {
        // Mode 0755 sets the owner execute bit that the copy is checked for later.
        QVERIFY(::chmod(QFile::encodeName(sub("src/folder/a.txt")).constData(), 0755) == 0);
        // Access and modification times are both set to 1,000,000,000 seconds after the epoch, on
        // the file and on its folder.
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(sub("src/folder/a.txt")).constData(), times, 0) == 0);
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(sub("src/folder")).constData(), times, 0) == 0);
        const Result r = vdz({"cp", "--verify", sub("src/folder"), sub("out")});
        QCOMPARE(r.code, 0);
        // a.txt and inner/b.txt make 2 files, 4 + 2 = 6 B.
        QCOMPARE(r.out, QStringLiteral("2 files · 6 B\n"));
        const QFileInfo copy(sub("out/folder/a.txt"));
        QCOMPARE(copy.lastModified().toSecsSinceEpoch(), 1000000000);
        QVERIFY(copy.permissions().testFlag(QFileDevice::ExeOwner));
        // Writing files into out/folder changes its modification time, so this check passes only
        // if vdz sets the folder's time after filling it.
        QCOMPARE(QFileInfo(sub("out/folder")).lastModified().toSecsSinceEpoch(), 1000000000);
    }

    void loads_no_gui_library()
    {
        // The command line runs where no display libraries are installed.
        const test::ToolResult r = test::run_tool(QStringLiteral("ldd"), {QStringLiteral(VDZ_PATH)});
        QCOMPARE(r.code, 0);
        // Core must be listed, so the checks below are reading real ldd output and not an empty
        // one.
        QVERIFY2(r.out.contains(QStringLiteral("libQt6Core")), qPrintable(r.out));
        QVERIFY2(!r.out.contains(QStringLiteral("libQt6Gui"), Qt::CaseInsensitive), qPrintable(r.out));
        QVERIFY2(!r.out.contains(QStringLiteral("libQt6Widgets"), Qt::CaseInsensitive), qPrintable(r.out));
    }

    void copies_and_reports()
    {
        const Result r = vdz({"cp", sub("src/folder"), sub("src/single.txt"), sub("out")});
        QCOMPARE(r.code, 0);
        // The folder's 2 files (6 B) plus single.txt (1 B) make 3 files, 7 B.
        QCOMPARE(r.out, QStringLiteral("3 files · 7 B\n"));
        QCOMPARE(read(sub("out/folder/inner/b.txt")), QByteArray("bb"));
        QCOMPARE(read(sub("out/single.txt")), QByteArray("s"));
    }

    void moves_with_rules()
    {
        // The rules map a path to true to include it and to false to exclude it. The command names
        // no source, only the rules file and out.
        const QString rules = QStringLiteral("{\"%1\": true, \"%2\": false}").arg(sub("src/folder"), sub("src/folder/inner"));
        test::write_file(sub("rules.json"), rules.toUtf8());
        const Result r = vdz({"cp", "--move", "--rules", sub("rules.json"), sub("out")});
        QCOMPARE(r.code, 0);
        // Only a.txt (4 B) moves, because the false entry excludes inner and its b.txt.
        QCOMPARE(r.out, QStringLiteral("1 files · 4 B\n"));
        QVERIFY(QFile::exists(sub("out/folder/a.txt")));
        QVERIFY(!QFile::exists(sub("out/folder/inner/b.txt")));
        QVERIFY(!QFile::exists(sub("src/folder/a.txt")));
        QVERIFY(QFile::exists(sub("src/folder/inner/b.txt")));  // the exception stays, and so does its folder
    }

    void search_prints_matches_data()
    {
        QTest::addColumn<bool>("with_rules");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("folders and files, blanks and case ignored")
            << false << "  IN  NER" << QStringList{"src/folder/inner"};
        // Only a.txt is printed: b.txt lies under the excluded inner folder, and single.txt lies
        // outside src/folder.
        QTest::newRow("an exception is left out") << true << "TXT" << QStringList{"src/folder/a.txt"};
    }
    void search_prints_matches()
    {
        QFETCH(bool, with_rules);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QStringList args{"search"};
        if (with_rules) {
            test::write_file(sub("rules.json"), QStringLiteral("{\"%1\": true, \"%2\": false}")
                                                    .arg(sub("src/folder"), sub("src/folder/inner"))
                                                    .toUtf8());
            args << "--rules" << sub("rules.json");
        }
        const Result r = vdz(args + QStringList{sub("src"), query});
        QCOMPARE(r.code, 0);
        QStringList printed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // vdz prints absolute paths; making them relative to the test folder lets the rows hold
        // fixed strings.
        for (QString& line : printed)
            line = QDir(dir_.path()).relativeFilePath(line);
        QCOMPARE(printed, expected);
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
        // The answer x does not end the prompt, and the o on the next line leads to the overwrite.
        QTest::newRow("asked, answered o") << QStringList{"--on-conflict=ask"} << QByteArray("x\no\n") << 0 << QByteArray("s");
        // Input that ends with no answer cancels, just as a stdin that is not a terminal does.
        QTest::newRow("asked, input ends") << QStringList{"--on-conflict=ask"} << QByteArray() << 130 << QByteArray("old");
    }
    void conflicts()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QByteArray, content);
        QDir().mkpath(sub("out"));
        // The destination already holds a different single.txt, so every row meets a conflict.
        test::write_file(sub("out/single.txt"), "old");
        const Result r = vdz(QStringList{"cp"} + options + QStringList{sub("src/single.txt"), sub("out")}, input);
        QCOMPARE(r.code, code);
        QCOMPARE(read(sub("out/single.txt")), content);
        if (code == 130)
            QVERIFY(r.err.contains(QStringLiteral("작업이 취소되었습니다.")));
    }

    void errors_in_korean()
    {
        // A missing source, a copy of src/folder into src (which lands on itself) and an
        // --on-conflict value outside the accepted ones each exit 1.
        Result r = vdz({"cp", sub("missing"), sub("out")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("원본이 없습니다: ")));
        r = vdz({"cp", sub("src/folder"), sub("src")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("원본과 대상이 같습니다.")));
        r = vdz({"cp", "--on-conflict=never", sub("src/single.txt"), sub("out")});
        QCOMPARE(r.code, 1);
        // --help exits 0 and must mention the --on-conflict option.
        r = vdz({"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("--on-conflict")));
    }

    void failures_say_what_happened_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        // Columns: the situation the test builds, and a piece of text that vdz's error output must
        // contain.
        QTest::newRow("disk full") << "disk full" << "디스크 공간이 부족합니다";
        // Room for a large file is reserved before it is copied, and refused then.
        QTest::newRow("disk full, large file") << "disk full, large file" << "디스크 공간이 부족합니다";
        // "(Input/output error)" is the system's text for EIO, the error fail_folder_reads
        // injects.
        QTest::newRow("folder reading fails") << "read error" << "(Input/output error)";
        QTest::newRow("name not valid UTF-8") << "bad name" << "이름을 읽을 수 없습니다: ";
        QTest::newRow("rules nested 200,000 deep") << "deep rules" << "규칙 파일을 읽을 수 없습니다: ";
    }
    void failures_say_what_happened()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        Result r{};
        if (situation.startsWith(QLatin1String("disk full"))) {
            // Skipped where user and mount namespaces can't be created.
            if (!can_mount_in_own_namespace())
                QSKIP("no mount namespace for a small file system here");
            const bool large = situation.endsWith(QLatin1String("large file"));
            // Either size, 512 KiB or 4 MiB, is larger than the 64 KiB file system the copy
            // targets.
            test::write_file(sub("src/folder/big.bin"), QByteArray(large ? 4 << 20 : 512 * 1024, 'b'));
            // The shell runs as root of its own namespaces, mounts a 64 KiB tmpfs on small, and
            // then execs vdz ($0) to copy src/folder ($2) into small ($1).
            QDir().mkpath(sub("small"));
            // A 64 KiB file system of its own, seen only by this vdz.
            r = vdz({"-rm", "sh", "-c", "mount -t tmpfs -o size=64k small \"$1\" && exec \"$0\" cp \"$2\" \"$1\"",
                     QStringLiteral(VDZ_PATH), sub("small"), sub("src/folder")},
                    {}, QStringLiteral("unshare"));
        } else if (situation == QLatin1String("read error")) {
            r = vdz({"cp", sub("src/folder"), sub("out")}, {}, QStringLiteral(VDZ_PATH), fail_folder_reads);
            // 77 means the filter was not installed, and any error that followed would not come
            // from the injected EIO.
            QVERIFY(r.code != 77);
            // The folder listing fails from the start, so not even a.txt may reach the
            // destination.
            QVERIFY(!QFile::exists(sub("out/folder/a.txt")));
        } else if (situation == QLatin1String("bad name")) {
            // The name's bytes are not valid UTF-8, so the path is built as raw bytes and not as a
            // QString.
            const QByteArray raw = QFile::encodeName(sub("src/folder")) + "/\xc0\xafname";
            // POSIX open on the raw bytes creates a file that Qt's file classes can't name.
            const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
            r = vdz({"cp", sub("src/folder"), sub("out")});
            QCOMPARE(::unlink(raw.constData()), 0);  // Qt cannot name it to remove it
        } else {
            // 200,000 opening brackets followed by as many closing ones; vdz must refuse this
            // rules file with its ordinary message and exit 1.
            test::write_file(sub("rules.json"), QByteArray(200000, '[') + QByteArray(200000, ']'));
            r = vdz({"cp", "--rules", sub("rules.json"), sub("out")});
        }
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        // No row may fall back to a generic error text instead of naming its cause.
        QVERIFY(!r.err.contains(QStringLiteral("Unknown error")));
    }

    void special_files_are_skipped_and_named()
    {
        const QString fifo = sub("src/folder/pipe");
        // Opening a FIFO for reading blocks until a writer appears, so vdz has to skip it by its
        // file type.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        const Result r = vdz({"cp", sub("src/folder"), sub("out")});
        QCOMPARE(r.code, 0);
        // The summary counts only the two regular files, then names the skipped FIFO by its full
        // path.
        QCOMPARE(r.out, QStringLiteral("2 files · 6 B\n일반 파일이 아니어서 건너뛰었습니다 (FIFO, 소켓, 장치 파일): %1\n")
                            .arg(fifo));
        QVERIFY(!QFile::exists(sub("out/folder/pipe")));
    }

    void into_itself_through_a_link_is_refused()
    {
        // link points at src, so link/sub resolves to src/sub, inside the source.
        QVERIFY(QFile::link(sub("src"), sub("link")));
        const Result r = vdz({"cp", sub("src"), sub("link/sub")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("원본 폴더 내부로는 복사/이동할 수 없습니다.")));
        // The refusal comes before anything is created at the resolved destination.
        QVERIFY(!QFile::exists(sub("src/sub")));
    }

    void damaged_archives_are_refused_by_every_command_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("command");
        // @ stands for the damaged archive, and a leading # for a path under the test folder; the
        // test function replaces both.
        const QList<QStringList> commands{{"ls", "@"}, {"unzip", "@", "#out"}, {"zip-add", "@", "#src/single.txt", "new.txt"},
                                          {"zip-rm", "@", "a.txt"}};
        // 3 faults × 4 commands give 12 rows. The prefix fault adds two more, for the two commands
        // that change the archive.
        for (const char* fault : {"count", "signature", "offset zero"})
            for (const QStringList& command : commands)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(fault, command.first()))) << fault << command;
        QTest::newRow("bytes in front, zip-add") << "prefix" << commands.at(2);
        QTest::newRow("bytes in front, zip-rm") << "prefix" << commands.at(3);
    }
    void damaged_archives_are_refused_by_every_command()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, command);
        make_three(sub("d.zip"));
        QByteArray data = read(sub("d.zip"));
        // An archive with no comment ends in the 22-byte ZIP end-of-central-directory record. The
        // count fault writes 4 at end + 10 against three members, and the offset-zero fault writes
        // 0 at end + 16.
        const qsizetype end = data.size() - 22;
        // The signature fault finds the second central-directory marker and sets its fourth byte
        // to 9. The prefix fault puts 1000 # bytes in front of the archive.
        if (fault == QLatin1String("count"))
            qToLittleEndian<quint16>(4, data.data() + end + 10);
        else if (fault == QLatin1String("signature"))
            data[data.indexOf(QByteArray("PK\x01\x02", 4), data.indexOf(QByteArray("PK\x01\x02", 4)) + 1) + 3] = 9;
        else if (fault == QLatin1String("offset zero"))
            qToLittleEndian<quint32>(0, data.data() + end + 16);
        else
            data.prepend(QByteArray(1000, '#'));
        // data keeps the damaged bytes, so the later comparison shows that vdz left the file as it
        // was.
        test::write_file(sub("d.zip"), data);
        // QFETCH copies the row's list, so rewriting the placeholders here leaves the data rows
        // unchanged.
        for (QString& arg : command) {
            if (arg == QLatin1String("@"))
                arg = sub("d.zip");
            else if (arg.startsWith(QLatin1Char('#')))
                arg = sub(arg.mid(1));
        }
        const Result r = vdz(command);
        // A refusal must exit 1, name ZIP, leave the archive byte-identical, extract nothing and
        // leave no temporary file.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("ZIP")), qPrintable(r.err));
        QCOMPARE(read(sub("d.zip")), data);
        QVERIFY(!QFile::exists(sub("out/a.txt")));
        QVERIFY(leftovers().isEmpty());
    }

    void a_killed_edit_is_undone_on_the_next_open()
    {
        make_three(sub("k.zip"));
        const QByteArray before = read(sub("k.zip"));
        {
            // Incompressible, so that compressing it takes a while.
            QFile big(sub("big.bin"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            // 2^18 words of 4 bytes make 1 MiB per block, and 128 blocks make 128 MiB of random
            // data.
            std::vector<quint32> block(1 << 18);
            for (int i = 0; i < 128; ++i) {
                QRandomGenerator::global()->fillRange(block.data(), block.size());
                big.write(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(block.size() * 4));
            }
        }
        QProcess process;
        // Started with QProcess rather than run_tool, so the test can watch it and kill it while
        // it runs.
        process.start(QStringLiteral(VDZ_PATH), {"zip-add", sub("k.zip"), sub("big.bin"), "big.bin"});
        QVERIFY(process.waitForStarted());
        // Kill it once the new member has replaced the old directory's bytes.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sub("k.zip")).size() > before.size() + 4 * 1048576 ||
                                     process.state() == QProcess::NotRunning,
                                 60000);
        // If the edit already ended there is no half-done state left to test.
        if (process.state() == QProcess::NotRunning)
            QSKIP("the edit finished before it could be killed");
        // While the edit runs, another open must neither undo it nor read half a file.
        const Result during = vdz({"ls", sub("k.zip")});
        // Checked again because the edit may have finished while ls ran, and then a refusal from
        // ls would not be expected.
        if (process.state() == QProcess::NotRunning)
            QSKIP("the edit finished before it could be killed");
        // While the edit runs, ls must exit 1 with its message rather than undo the edit or read
        // the half-written file.
        QCOMPARE(during.code, 1);
        QVERIFY2(during.err.contains(QStringLiteral("편집하고 있습니다")), qPrintable(during.err));
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(30000));
        QVERIFY(unzip_test(sub("k.zip")) != 0);  // as the kill left it, the file has no directory

        // This open finds the interrupted edit and restores the archive: three members listed, one
        // per line, no big.bin, a passing unzip -t and the bytes from before the edit.
        const Result r = vdz({"ls", sub("k.zip")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.count(QLatin1Char('\n')), 3);
        QVERIFY(!r.out.contains(QStringLiteral("big.bin")));
        QCOMPARE(unzip_test(sub("k.zip")), 0);
        QCOMPARE(read(sub("k.zip")), before);
        // The restore must also remove any .vdz-* file the killed edit left.
        QVERIFY(leftovers().isEmpty());
    }

    void an_archive_is_not_added_to_itself()
    {
        make_three(sub("a.zip"));
        const QByteArray before = read(sub("a.zip"));
        const Result r = vdz({"zip-add", sub("a.zip"), sub("a.zip"), "x.zip"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("자기 자신")));
        QCOMPARE(read(sub("a.zip")), before);
    }

    void special_files_are_never_opened_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("code");
        // Columns: the command and its expected exit code. In every row, src/folder/pipe and
        // out/a.txt are FIFOs.
        QTest::newRow("zip of a tree holding a FIFO") << "zip" << 0;
        QTest::newRow("unzip over a FIFO") << "unzip" << 0;
        QTest::newRow("zip-add of a FIFO") << "zip-add" << 1;
    }
    void special_files_are_never_opened()
    {
        QFETCH(QString, command);
        QFETCH(int, code);
        QDir().mkpath(sub("out"));
        QCOMPARE(::mkfifo(QFile::encodeName(sub("src/folder/pipe")).constData(), 0644), 0);
        // out/a.txt sits where unzip would write a.txt, and opening a FIFO for writing blocks
        // until a reader appears.
        QCOMPARE(::mkfifo(QFile::encodeName(sub("out/a.txt")).constData(), 0644), 0);
        make_three(sub("three.zip"));
        Result r{};
        if (command == QLatin1String("zip"))
            r = vdz({"zip", sub("src/folder"), sub("out.zip")});
        else if (command == QLatin1String("unzip"))
            r = vdz({"unzip", sub("three.zip"), sub("out")});
        else
            r = vdz({"zip-add", sub("three.zip"), sub("src/folder/pipe"), "pipe"});
        QCOMPARE(r.code, code);
        const QString named = command == QLatin1String("unzip") ? sub("out/a.txt") : sub("src/folder/pipe");
        // However the command ends, it must name the FIFO it met, on stdout or on stderr.
        QVERIFY2((r.out + r.err).contains(named), qPrintable(r.out + r.err));
        if (command == QLatin1String("zip")) {
            // The zip summary counts only the two regular files, 6 B, and the archive must test
            // clean.
            QVERIFY(r.out.startsWith(QStringLiteral("2 files · 6 B\n")));
            QCOMPARE(unzip_test(sub("out.zip")), 0);
        }
        // unzip goes on after the FIFO, so b.txt still gets its bbb.
        if (command == QLatin1String("unzip"))
            QCOMPARE(read(sub("out/b.txt")), QByteArray("bbb"));
    }

    void interrupt_leaves_nothing_half_written()
    {
        // 256 MiB, so that the copy is still running when the signal arrives.
        test::write_file(sub("big.bin"), QByteArray(256 * 1048576, 'z'));
        QDir().mkpath(sub("out"));
        test::write_file(sub("out/big.bin"), "old");
        QProcess process;
        process.start(QStringLiteral(VDZ_PATH), {"cp", "--on-conflict=overwrite", sub("big.bin"), sub("out")});
        // Hidden entries are counted, so two entries in out mean the old big.bin plus a second
        // file the copy has started.
        QVERIFY(process.waitForStarted());
        // Wait for the copy to be under way, then press Ctrl+C.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(sub("out")).entryList(QDir::Files | QDir::Hidden).size() == 2 ||
                                     process.state() == QProcess::NotRunning,
                                 20000);
        // If the copy already finished, there is nothing left to interrupt.
        if (process.state() == QProcess::NotRunning)
            QSKIP("the copy finished before it could be interrupted");
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        // 130 is the exit code for a cancel, as in the conflict rows.
        QCOMPARE(process.exitCode(), 130);
        // Only the old big.bin may remain, still holding old: the partial copy is gone and the old
        // file was never replaced.
        QCOMPARE(QDir(sub("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
        QCOMPARE(read(sub("out/big.bin")), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestVdz)
#include "test_vdz.moc"
