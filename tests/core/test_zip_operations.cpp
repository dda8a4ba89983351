/*
 * Tests the ZIP operations against real files in a temporary folder: compression through
 * CompressionEngine with SelectionRules, and extraction through safe_extract_zip. Each archive is
 * built either by the engine itself or by a short Python script that crafts members no
 * well-behaved tool would write. Each result is checked from several sides: the engine's own
 * counts, a recursive listing through ZipBackend, byte reads through libzip, and the external
 * unzip and 7z testers. Because one QTemporaryDir is shared by every test function, init wipes and
 * recreates it before each test.
 */
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/operations/zip_operations.h"
#include "core/selection/selection_rules.h"
#include "support/libzip_oracle.h"
#include "support/core_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

// Runs an external tool in the given folder and returns only its exit code, with a two-minute
// timeout so a hung tool cannot stall the suite.
int run(const QString& program, const QStringList& args, const QString& cwd)
{
    test::ToolOptions options;
    options.working_dir = cwd;
    options.timeout_ms = 120000;
    return test::run_tool(program, args, options).code;
}

// Lists every member of an archive by walking ZipBackend folders recursively from "/". Folders get
// a trailing "/", and the order is whatever list_entries yields at each level, with a folder's
// children right after it.
QStringList members(const QString& archive)
{
    QStringList names;
    ZipBackend zip(archive);
    std::function<void(const QString&)> walk = [&](const QString& folder) {
        for (const Entry& e : zip.list_entries(folder)) {
            names.append(e.path + (e.is_dir ? QStringLiteral("/") : QString()));
            if (e.is_dir)
                walk(e.path);
        }
    };
    walk(QStringLiteral("/"));
    return names;
}

// Progress sink that requests cancellation once the reported count of finished files reaches the
// limit given at construction; with 2, the third argument of set_total must reach 2 before
// cancel_requested turns true.
class CancelAfter final : public TransferProgress {
public:
    explicit CancelAfter(int files) : files_(files) {}
    void set_total(qint64, qint64, qint64 files_done, qint64) override { cancel_ = files_done >= files_; }
    bool cancel_requested() const override { return cancel_; }

private:
    int files_;
    bool cancel_ = false;
};

}  // namespace

class TestZipOperations : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::shared_ptr<LocalBackend> local_ = std::make_shared<LocalBackend>();
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    // Both testers must exit with 0, so the archive has to pass two independent readers as well as
    // the engine's own backend.
    void tools_accept(const QString& archive)
    {
        QCOMPARE(run(QStringLiteral("unzip"), {"-tq", archive}, dir_.path()), 0);
        QCOMPARE(run(QStringLiteral("7z"), {"t", archive}, dir_.path()), 0);
    }

private Q_SLOTS:
    void init()
    {
        // The temporary folder lives as long as the test object, so it is cleared before each test
        // function to keep earlier outputs out of later listings.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void compression_follows_the_rules()
    {
        QDir().mkpath(sub("work/only_unchecked"));
        test::write_file(sub("work/keep.txt"), "keep");
        test::write_file(sub("work/skip.txt"), "skip");
        test::write_file(sub("work/only_unchecked/x.txt"), "x");
        QFile old(sub("work/old.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();  // closing after writing would set the time again
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime(QDate(1975, 5, 5), QTime(10, 0)), QFileDevice::FileModificationTime));
        old.close();
        SelectionRules rules(local_);
        // The whole folder is checked, and then one file and the only file of a subfolder are
        // unchecked; the subfolder is still expected as an empty folder entry.
        rules.set(sub("work"), true);
        rules.set(sub("work/skip.txt"), false);
        rules.set(sub("work/only_unchecked/x.txt"), false);
        // The archive goes into the very folder being compressed.
        CompressionEngine engine(local_, rules, rules.selected_roots(), sub("work/out.zip"), nullptr, nullptr);
        const auto [files, weight] = engine.run();
        // Two files remain, keep.txt and old.txt; the weight is their byte sizes, 4 + 3 = 7, so
        // the archive being written inside the folder is not counted or packed into itself.
        QCOMPARE(files, 2);
        QCOMPARE(weight, 7);
        QCOMPARE(members(sub("work/out.zip")),
                 (QStringList{"/work/", "/work/only_unchecked/", "/work/keep.txt", "/work/old.txt"}));
        tools_accept(sub("work/out.zip"));
        QCOMPARE(test::libzip_read(sub("work/out.zip"), QStringLiteral("work/keep.txt")), QByteArray("keep"));
        QCOMPARE(test::libzip_read(sub("work/out.zip"), QStringLiteral("work/old.txt")), QByteArray("old"));
        ZipBackend zip(sub("work/out.zip"));
        const QList<Entry> entries = zip.list_entries(QStringLiteral("/work"));
        // The last entry of /work is old.txt, dated 1975. ZIP timestamps cannot go below 1980, so
        // the stored time is expected to come back clamped to 1980-01-01.
        QCOMPARE(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entries.last().mtime)).date(), QDate(1980, 1, 1));
    }

    void cancelling_leaves_no_archive_and_keeps_an_old_one()
    {
        test::make_files(sub("many"), 5);
        test::write_file(sub("existing.zip"), "previous archive");
        SelectionRules rules(local_);
        rules.set(sub("many"), true);
        // Cancelling after two of the five files makes run throw partway through, while the output
        // is still being written.
        CancelAfter cancel(2);
        CompressionEngine engine(local_, rules, rules.selected_roots(), sub("existing.zip"), &cancel, nullptr);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, engine.run());
        QFile file(sub("existing.zip"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The earlier file under the target name must keep its bytes: a cancelled run must not
        // have replaced it.
        QCOMPARE(file.readAll(), QByteArray("previous archive"));
        // No hidden ".vdz-*" working file may be left behind in the folder after the cancel.
        QVERIFY(QDir(dir_.path()).entryList({QStringLiteral(".vdz-*")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void compression_leaves_part_files_of_the_user_alone_data()
    {
        // The same check runs once with a regular file and once with a symbolic link already
        // sitting at the name "out.zip.part".
        QTest::addColumn<bool>("as_link");
        QTest::newRow("a file named out.zip.part") << false;
        QTest::newRow("a link named out.zip.part") << true;
    }
    void compression_leaves_part_files_of_the_user_alone()
    {
        QFETCH(bool, as_link);
        test::make_files(sub("many"), 2);
        QDir().mkpath(sub("elsewhere"));
        test::write_file(sub("elsewhere/target"), "user data");
        if (as_link)
            QVERIFY(QFile::link(sub("elsewhere/target"), sub("out.zip.part")));
        else
            test::write_file(sub("out.zip.part"), "user data");
        SelectionRules rules(local_);
        rules.set(sub("many"), true);
        CompressionEngine engine(local_, rules, rules.selected_roots(), sub("out.zip"), nullptr, nullptr);
        engine.run();
        tools_accept(sub("out.zip"));
        // The user's file must keep its kind, still a link or still a plain file, and its content
        // must be "user data", so the engine wrote through neither of them.
        QCOMPARE(QFileInfo(sub("out.zip.part")).isSymLink(), as_link);
        QFile part(sub("out.zip.part"));
        QVERIFY(part.open(QIODevice::ReadOnly));
        QCOMPARE(part.readAll(), QByteArray("user data"));
        QVERIFY(QDir(dir_.path()).entryList({QStringLiteral(".vdz-*")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void extraction_refuses_unsafe_paths()
    {
        // Python's zipfile is used because it writes member names such as "../evil.txt",
        // "/abs/x.txt" and a backslash name exactly as given.
        const QString script = QStringLiteral(
            "import zipfile\n"
            "with zipfile.ZipFile('evil.zip', 'w') as z:\n"
            "    z.writestr('fine.txt', 'fine')\n"
            "    z.writestr(zipfile.ZipInfo('../evil.txt'), 'evil')\n"
            "with zipfile.ZipFile('abs.zip', 'w') as z:\n"
            "    z.writestr(zipfile.ZipInfo('/abs/x.txt'), 'x')\n"
            "    z.writestr(zipfile.ZipInfo('win\\\\y.txt'), 'y')\n");
        QCOMPARE(run(QStringLiteral("python3"), {"-c", script}, dir_.path()), 0);
        QDir().mkpath(sub("dest"));
        try {
            safe_extract_zip(sub("evil.zip"), sub("dest"));
            QFAIL("an archive with ../ must be refused");
        } catch (const UserError& error) {
            // The error has to name the offending member, and the whole archive is refused even
            // though "fine.txt" comes first.
            QCOMPARE(error.message(), QStringLiteral("안전하지 않은 ZIP 경로입니다: ../evil.txt"));
        }
        // An empty destination shows that the check runs before any member is written, and the
        // following line shows that nothing escaped to the parent folder.
        QVERIFY(QDir(sub("dest")).isEmpty());
        QVERIFY(!QFile::exists(sub("evil.txt")));
        // A leading slash and a backslash are not refused: the members land under the destination
        // as "abs/x.txt" and "win/y.txt".
        safe_extract_zip(sub("abs.zip"), sub("dest"));
        QVERIFY(QFile::exists(sub("dest/abs/x.txt")));
        QVERIFY(QFile::exists(sub("dest/win/y.txt")));
    }

    void failed_members_leave_existing_files_as_they_were_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // Each row damages the single member in one way and gives a fragment that the error
        // message must contain.
        QTest::newRow("bad CRC") << "crc" << "CRC 오류";
        QTest::newRow("encrypted member") << "encrypted" << "암호화";
        QTest::newRow("truncated member") << "truncated" << "잘려 있습니다";
    }
    void failed_members_leave_existing_files_as_they_were()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // Random bytes from a fixed seed keep the deflated member large and the same on every run.
        // The script edits the central directory header: offset 16 is the CRC-32, bit 0 of the
        // flags at offset 8 marks encryption, and offset 20 is the compressed size, which is
        // halved.
        const QString script = QStringLiteral(
            "import zipfile, struct, random\n"
            "random.seed(3)\n"
            "with zipfile.ZipFile('f.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    z.writestr('a.txt', bytes(random.getrandbits(8) for _ in range(50000)))\n"
            "data = bytearray(open('f.zip', 'rb').read())\n"
            "c = data.find(b'PK\\x01\\x02')\n"
            "fault = '%1'\n"
            "if fault == 'crc': data[c + 16] ^= 0xFF\n"
            "if fault == 'encrypted': data[c + 8] |= 1\n"
            "if fault == 'truncated':\n"
            "    size = struct.unpack_from('<I', data, c + 20)[0]\n"
            "    struct.pack_into('<I', data, c + 20, size // 2)\n"
            "open('f.zip', 'wb').write(data)\n").arg(fault);
        QCOMPARE(run(QStringLiteral("python3"), {"-c", script}, dir_.path()), 0);
        QDir().mkpath(sub("dest"));
        // A file named like the member already exists in the destination and must survive the
        // failed extraction.
        test::write_file(sub("dest/a.txt"), "the user's own file");
        try {
            safe_extract_zip(sub("f.zip"), sub("dest"));
            QFAIL("the damaged member must fail");
        } catch (const UserError& error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        }
        QFile kept(sub("dest/a.txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the user's own file"));
        // Only the user's a.txt may remain; no partial or hidden temporary file from the failed
        // member is allowed.
        QCOMPARE(QDir(sub("dest")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
    }

    void refused_before_anything_is_written_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("message");
        // Three rows place a member under a symbolic link inside the destination; the last row is
        // the free-space check.
        QTest::newRow("member below a link to elsewhere") << "link/x.txt" << "안전하지 않은 ZIP 경로입니다: link/x.txt";
        QTest::newRow("member below a deeper link") << "real/link/x.txt" << "안전하지 않은 ZIP 경로입니다: real/link/x.txt";
        QTest::newRow("folder member below a link") << "link/d/" << "안전하지 않은 ZIP 경로입니다: link/d/";
        QTest::newRow("declared sizes larger than the free space") << "" << "디스크 공간이 부족합니다";
    }
    void refused_before_anything_is_written()
    {
        QFETCH(QString, member);
        QFETCH(QString, message);
        // Without a member name: 4,000 members that each claim almost 4 GiB.
        const QString script = QStringLiteral(
            "import zipfile, struct\n"
            "name = '%1'\n"
            "with zipfile.ZipFile('r.zip', 'w') as z:\n"
            "    z.writestr('first.txt', 'first')\n"
            "    if name: z.writestr(name, '' if name.endswith('/') else 'x')\n"
            "    else:\n"
            "        for i in range(4000): z.writestr('big%d' % i, 'x')\n"
            "data = bytearray(open('r.zip', 'rb').read())\n"
            "c = data.find(b'PK\\x01\\x02')\n"
            "while not name and c >= 0:\n"
            "    struct.pack_into('<I', data, c + 24, 0xFFFFFFF0)\n"
            "    c = data.find(b'PK\\x01\\x02', c + 4)\n"
            "open('r.zip', 'wb').write(data)\n").arg(member);
        QCOMPARE(run(QStringLiteral("python3"), {"-c", script}, dir_.path()), 0);
        QDir().mkpath(sub("dest/real"));
        QDir().mkpath(sub("elsewhere"));
        // Both links point out of the destination, at the same outside folder.
        QVERIFY(QFile::link(sub("elsewhere"), sub("dest/link")));
        QVERIFY(QFile::link(sub("elsewhere"), sub("dest/real/link")));
        try {
            safe_extract_zip(sub("r.zip"), sub("dest"));
            QFAIL("the archive must be refused");
        } catch (const UserError& error) {
            // Only the start of the message is compared, since the disk-space text may carry more
            // detail after it.
            QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
        }
        // Nothing may appear through the links, and first.txt, although it comes before the bad
        // member, must not be written either: the whole archive is judged before extraction
        // starts.
        QVERIFY(QDir(sub("elsewhere")).isEmpty());
        QVERIFY(!QFile::exists(sub("dest/first.txt")));
    }

    void extraction_into_the_root_folder_is_not_unsafe()
    {
        // Only a folder that already exists there, so nothing is written to "/".
        const QString script = QStringLiteral(
            "import zipfile\n"
            "with zipfile.ZipFile('root.zip', 'w') as z:\n"
            "    z.writestr(zipfile.ZipInfo('tmp/'), '')\n");
        QCOMPARE(run(QStringLiteral("python3"), {"-c", script}, dir_.path()), 0);
        // The test passes when this call returns without throwing: with "/" as the destination,
        // "tmp" still has to count as a path inside it.
        safe_extract_zip(sub("root.zip"), QStringLiteral("/"));
    }

    void stored_links_come_out_as_plain_files()
    {
        QDir().mkpath(sub("l"));
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), sub("l/link")));
        // The -y option makes zip store the link itself rather than the file it points to.
        QCOMPARE(run(QStringLiteral("zip"), {"-q", "-y", sub("link.zip"), "link"}, sub("l")), 0);
        QDir().mkpath(sub("out"));
        safe_extract_zip(sub("link.zip"), sub("out"));
        const QFileInfo extracted(sub("out/link"));
        QVERIFY(extracted.exists());
        // The extracted entry must be a regular file, not a link that points outside the
        // destination.
        QVERIFY(!extracted.isSymLink());
        QFile file(sub("out/link"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Its content is the stored link target, written as plain text.
        QCOMPARE(file.readAll(), QByteArray("/etc/hostname"));
    }
};

QTEST_GUILESS_MAIN(TestZipOperations)
#include "test_zip_operations.moc"
