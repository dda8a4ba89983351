/*
 * Tests ZipBackend, which presents a ZIP archive as a folder tree that can be listed, read, and
 * edited by adding and removing members. It uses archives written by outside tools (zip, 7z,
 * Python's zipfile) and archives damaged at the byte level. Archives are built in a temporary
 * folder that init empties before each slot, then opened with ZipBackend and checked through
 * list_entries, open_read, add_file and the remove calls. After edits, unzip, 7z and a libzip
 * reader must still accept the file. Damage cases patch fields of the end record or central
 * records at fixed offsets and expect BackendError, while name cases switch the process-wide name
 * encoding and restore it with a scope guard.
 */
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/backends/zip_format.h"
#include "support/core_support.h"

#include "support/libzip_oracle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

using namespace velmor;

namespace {

// Runs a tool for at most 120 seconds and returns stdout followed by stderr, so a failed check can
// print both; the exit code goes to code when one is given.
QString run(const QString& program, const QStringList& args, const QString& cwd, int* code = nullptr)
{
    test::ToolOptions options;
    options.working_dir = cwd;
    options.timeout_ms = 120000;
    const test::ToolResult result = test::run_tool(program, args, options);
    if (code != nullptr)
        *code = result.code;
    return result.out + result.err;
}

// Folders get a trailing slash so kind and name compare together, as in {"a/", "b.txt"}; the
// expected lists rely on the backend putting folders before files.
QStringList names(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& e : entries)
        out.append(e.name + (e.is_dir ? QStringLiteral("/") : QString()));
    return out;
}

// Reads in 64 KiB chunks until read returns 0 or less; a BackendError thrown mid-way propagates to
// the caller.
QByteArray read_member(ZipBackend& zip, const QString& path)
{
    auto in = zip.open_read(path);
    QByteArray data;
    char buffer[65536];
    for (qint64 got; (got = in->read(buffer, sizeof buffer)) > 0;)
        data.append(buffer, got);
    return data;
}

// Returns a marker instead of an empty array, so a missing file never compares equal to an empty
// one.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Offset of the n-th (0-based) central directory record.
qsizetype central_record(const QByteArray& data, int n)
{
    // Starting at -1 makes the first search begin at offset 0, and each later search starts one
    // byte past the previous hit.
    qsizetype at = -1;
    for (int i = 0; i <= n; ++i)
        at = data.indexOf(QByteArray("PK\x01\x02", 4), at + 1);
    return at;
}

}  // namespace

class TestZipBackend : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object; init clears its contents so that each slot starts from an
    // empty folder.
    QTemporaryDir dir_;
    // Resolves a path relative to the temporary folder.
    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    // Both independent testers accept the archive.
    void check_with_tools(const QString& archive)
    {
        // unzip -t and 7z t each test the archive independently, and a nonzero exit prints that
        // tool's output.
        int code = -1;
        const QString unzip = run(QStringLiteral("unzip"), {"-t", archive}, dir_.path(), &code);
        QVERIFY2(code == 0, qPrintable(unzip));
        const QString seven = run(QStringLiteral("7z"), {"t", archive}, dir_.path(), &code);
        QVERIFY2(code == 0, qPrintable(seven));
    }

    QString python(const QString& script)
    {
        int code = -1;
        const QString out = run(QStringLiteral("python3"), {"-c", script}, dir_.path(), &code);
        // A failing script is only logged here; the caller notices through an archive that is
        // missing or wrong.
        if (code != 0)
            qWarning() << out;
        return out;
    }

    // Three small members written by another program.
    void make_three(const QString& name, const char* method = "ZIP_STORED")
    {
        // %1 is the archive name relative to dir_, where scripts run, and %2 is the zipfile method
        // constant such as ZIP_STORED.
        python(QStringLiteral("import zipfile\n"
                              "with zipfile.ZipFile('%1', 'w', zipfile.%2) as z:\n"
                              "    z.writestr('a.txt', 'aaa')\n"
                              "    z.writestr('b.txt', 'bbb')\n"
                              "    z.writestr('c.txt', 'ccc')\n")
                   .arg(name, QLatin1String(method)));
    }

private Q_SLOTS:
    void init()
    {
        // Removing and recreating the folder gives each slot an empty workspace without replacing
        // dir_.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void implied_and_explicit_folders()
    {
        QDir().mkpath(sub("t/a/b"));
        QDir().mkpath(sub("t/empty"));
        test::write_file(sub("t/a/b/c.txt"), "ccc");
        int code = -1;
        // Given only the file path, zip stores no folder members, so a and b exist only through
        // the member's path.
        run(QStringLiteral("zip"), {"-q", "-r", sub("only.zip"), "a/b/c.txt"}, sub("t"), &code);
        QCOMPARE(code, 0);
        // With -r and the folder names, dirs.zip holds explicit directory members, including one
        // for the empty folder.
        run(QStringLiteral("zip"), {"-q", "-r", sub("dirs.zip"), "empty", "a"}, sub("t"), &code);
        ZipBackend only(sub("only.zip"));
        const QList<Entry> root = only.list_entries(QStringLiteral("/"));
        QCOMPARE(names(root), QStringList{"a/"});
        const QList<Entry> a = only.list_entries(QStringLiteral("/a"));
        QCOMPARE(names(a), QStringList{"b/"});
        QVERIFY(a.first().mtime > 0);  // an implied folder takes the time of the file below it
        QCOMPARE(read_member(only, QStringLiteral("/a/b/c.txt")), QByteArray("ccc"));
        // The root's basename is the archive file name, and display_name prefixes it with ZIP.
        QCOMPARE(only.basename(QStringLiteral("/")), QStringLiteral("only.zip"));
        QCOMPARE(only.display_name(), QStringLiteral("ZIP only.zip"));

        // An archive written by 7z must give the same tree and contents as one written by zip.
        run(QStringLiteral("7z"), {"a", "-tzip", "-bd", sub("seven.zip"), "a", "empty"}, sub("t"), &code);
        QCOMPARE(code, 0);
        ZipBackend seven(sub("seven.zip"));
        QCOMPARE(names(seven.list_entries(QStringLiteral("/"))), (QStringList{"a/", "empty/"}));
        QCOMPARE(read_member(seven, QStringLiteral("/a/b/c.txt")), QByteArray("ccc"));

        ZipBackend dirs(sub("dirs.zip"));
        const QList<Entry> top = dirs.list_entries(QStringLiteral("/"));
        QCOMPARE(names(top), (QStringList{"a/", "empty/"}));
        QCOMPARE(top.at(1).mtime, 0.0);  // an explicit directory member gives no time
        // An explicit empty folder lists as empty, while listing a file path is an error rather
        // than an empty list.
        QVERIFY(dirs.list_entries(QStringLiteral("/empty")).isEmpty());
        QVERIFY_THROWS_EXCEPTION(BackendError, dirs.list_entries(QStringLiteral("/a/b/c.txt")));

        // Folders made in memory show in their parents' listings, with every folder on the way.
        dirs.ensure_dir(QStringLiteral("/made/deeper"));
        // A folder made under an existing archive folder joins that listing, still ahead of the
        // files.
        dirs.ensure_dir(QStringLiteral("/a/b/new"));
        QCOMPARE(names(dirs.list_entries(QStringLiteral("/"))), (QStringList{"a/", "empty/", "made/"}));
        QCOMPARE(names(dirs.list_entries(QStringLiteral("/made"))), QStringList{"deeper/"});
        QCOMPARE(names(dirs.list_entries(QStringLiteral("/a/b"))), (QStringList{"new/", "c.txt"}));
    }

    void names_from_other_tools()
    {
        // The script writes names the backend must rewrite: UTF-8, one with a backslash, and one
        // with a leading slash. It then patches the five bytes of ZZcaf into five raw bytes that
        // are not UTF-8, so every record length stays correct.
        python(QStringLiteral(
            "import zipfile\n"
            "with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    z.writestr('한글/파일.txt', 'utf8')\n"
            "    z.writestr(zipfile.ZipInfo('win\\\\path.txt'), 'back')\n"
            "    z.writestr(zipfile.ZipInfo('/lead/x.txt'), 'lead')\n"
            "    z.writestr('ZZcaf.txt', 'cp437')\n"
            "data = open('py.zip', 'rb').read().replace(b'ZZcaf', b'caf\\x82 ')\n"
            "open('py.zip', 'wb').write(data)\n"
            "import sys\n"
            "with zipfile.ZipFile(sys.stdout.buffer if False else open('stream.zip', 'wb'), 'w') as z:\n"
            "    pass\n"));
        ZipBackend zip(sub("py.zip"));
        // The backslash splits into a folder and the leading slash is dropped, so win and lead
        // list as folders beside the UTF-8 folder, and the patched name lists as café .txt.
        QCOMPARE(names(zip.list_entries(QStringLiteral("/"))), (QStringList{"lead/", "win/", "한글/", "café .txt"}));
        QCOMPARE(read_member(zip, QStringLiteral("/한글/파일.txt")), QByteArray("utf8"));
        QCOMPARE(read_member(zip, QStringLiteral("/win/path.txt")), QByteArray("back"));
        QCOMPARE(read_member(zip, QStringLiteral("/lead/x.txt")), QByteArray("lead"));
    }

    // One stored member named `raw` (hex), with general-purpose bit 11 when
    // `flagged`, and an Info-ZIP Unicode Path record for `unicode` when it is not
    // empty (its CRC broken when `good_crc` is false).
    void make_named(const QString& archive, const QByteArray& raw, bool flagged, const QString& unicode = {},
                    bool good_crc = true)
    {
        // zipfile cannot take arbitrary name bytes, so the script writes Q placeholders of the
        // same length and swaps raw in afterwards; the assert checks it appears exactly twice, in
        // the local header and the central record. The extra field is tag 0x7075, version 1, the
        // CRC-32 of the raw name, then the UTF-8 name, and XOR with 1 spoils the CRC.
        python(QStringLiteral("import struct, zipfile, zlib\n"
                              "raw = bytes.fromhex('%1')\n"
                              "uni = '%2'.encode('utf-8')\n"
                              "placeholder = b'Q' * len(raw)\n"
                              "info = zipfile.ZipInfo(placeholder.decode('ascii'))\n"
                              "if %3: info.flag_bits |= 0x800\n"
                              "if uni:\n"
                              "    crc = zlib.crc32(raw) ^ (0 if %4 else 1)\n"
                              "    info.extra = struct.pack('<HHBI', 0x7075, 5 + len(uni), 1, crc) + uni\n"
                              "with zipfile.ZipFile('%5', 'w') as z:\n"
                              "    z.writestr(info, 'x')\n"
                              "data = open('%5', 'rb').read()\n"
                              "assert data.count(placeholder) == 2\n"
                              "open('%5', 'wb').write(data.replace(placeholder, raw))\n")
                   .arg(QString::fromLatin1(raw.toHex()), unicode, flagged ? "True" : "False",
                        good_crc ? "True" : "False", archive));
    }

    void names_without_the_utf8_flag_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<QString>("unicode");
        QTest::addColumn<bool>("good_crc");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("setting");  // zip_name_encoding; empty: the system's
        // The CP949 rows expect these bytes to show as the same name that utf8 encodes.
        const QByteArray utf8 = QStringLiteral("보고서.txt").toUtf8();
        const QByteArray cp949("\xba\xb8\xb0\xed\xbc\xad.txt");
        QTest::newRow("flagged UTF-8") << utf8 << true << QString() << true << QStringLiteral("보고서.txt") << QString();
        QTest::newRow("unflagged valid UTF-8") << utf8 << false << QString() << true << QStringLiteral("보고서.txt") << QString();
        // A Unicode Path record replaces the stored name only when its CRC matches the raw bytes;
        // with a stale CRC the raw ASCII name is shown.
        QTest::newRow("Unicode Path record with a matching CRC")
            << QByteArray("report.txt") << false << QStringLiteral("보고서.txt") << true << QStringLiteral("보고서.txt") << QString();
        QTest::newRow("Unicode Path record with a stale CRC")
            << QByteArray("report.txt") << false << QStringLiteral("보고서.txt") << false << QStringLiteral("report.txt") << QString();
        // With the system setting, unflagged bytes that are not valid UTF-8 but are valid CP949
        // show as CP949.
        QTest::newRow("CP949 from Korean Windows") << cp949 << false << QString() << true << QStringLiteral("보고서.txt") << QString();
        // 0x80 starts no character in CP949 (nor in UTF-8).
        QTest::newRow("CP437 when not valid CP949")
            << QByteArray("\x80\x82t.txt") << false << QString() << true << QStringLiteral("Çét.txt") << QString();
        // A chosen encoding overrides detection even when the bytes would also read as CP949.
        QTest::newRow("CP437 chosen in the settings")
            << cp949 << false << QString() << true << QStringLiteral("║╕░φ╝¡.txt") << QStringLiteral("cp437");
        // The EUC-KR setting reads these bytes to the same name as the detected CP949.
        QTest::newRow("CP949 chosen in the settings")
            << cp949 << false << QString() << true << QStringLiteral("보고서.txt") << QStringLiteral("EUC-KR");
    }

    void names_without_the_utf8_flag()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, flagged);
        QFETCH(QString, unicode);
        QFETCH(bool, good_crc);
        QFETCH(QString, shown);
        QFETCH(QString, setting);
        // The encoding is global, so the guard restores System even when a QCOMPARE returns early,
        // keeping later rows and slots unaffected.
        zip::set_zip_name_encoding(zip::zip_name_encoding_from_setting(setting));
        const auto back_to_system = qScopeGuard([] { zip::set_zip_name_encoding(zip::ZipNameEncoding::System); });
        make_named(QStringLiteral("named.zip"), raw, flagged, unicode, good_crc);
        ZipBackend zip(sub("named.zip"));
        QCOMPARE(names(zip.list_entries(QStringLiteral("/"))), QStringList{shown});
        // Reading through the shown name proves that lookup maps the decoded name back to the
        // stored member.
        QCOMPARE(read_member(zip, QLatin1Char('/') + shown), QByteArray("x"));
    }

    void info_zip_on_linux_names_read_as_written()
    {
        const QString name = QStringLiteral("보고서.txt");
        test::write_file(sub(name), "linux");
        int code = -1;
        // The file name is passed relative to dir_, so the member is stored under the bare name,
        // and the listing must show exactly that name.
        run(QStringLiteral("zip"), {"-q", sub("linux.zip"), name}, dir_.path(), &code);
        QCOMPARE(code, 0);
        ZipBackend zip(sub("linux.zip"));
        QCOMPARE(names(zip.list_entries(QStringLiteral("/"))), QStringList{name});
        QCOMPARE(read_member(zip, QLatin1Char('/') + name), QByteArray("linux"));
    }

    void an_edit_keeps_the_bytes_of_untouched_names()
    {
        const QByteArray cp949("\xba\xb8\xb0\xed\xbc\xad.txt");
        // The member name is stored as unflagged CP949 bytes with no Unicode record.
        make_named(QStringLiteral("kept.zip"), cp949, false);
        LocalBackend local;
        ZipBackend zip(sub("kept.zip"));
        test::write_file(sub("new.txt"), "new");
        // Adding a member rewrites the directory, and the untouched member's name must keep its
        // stored bytes.
        zip.add_file(local, sub("new.txt"), QStringLiteral("/새 파일.txt"));
        QCOMPARE(names(zip.list_entries(QStringLiteral("/"))), (QStringList{"보고서.txt", "새 파일.txt"}));
        const QByteArray data = read_all(sub("kept.zip"));
        // Local header and central record still carry the CP949 bytes, not a re-encoding.
        QCOMPARE(data.count(cp949), 2);
        QVERIFY(!data.contains(QStringLiteral("보고서").toUtf8()));
        check_with_tools(sub("kept.zip"));
        // A libzip reader finds the added member by its text name.
        QCOMPARE(test::libzip_read(sub("kept.zip"), QStringLiteral("새 파일.txt")), QByteArray("new"));
    }

    void data_descriptors_and_zip64_records()
    {
        // Pipe does not report itself seekable, so zipfile writes the sizes in a data descriptor
        // after the data, and force_zip64 adds ZIP64 size fields.
        python(QStringLiteral(
            "import zipfile, io\n"
            "class Pipe(io.RawIOBase):\n"
            "    def __init__(self, f): self.f = f\n"
            "    def writable(self): return True\n"
            "    def write(self, b): return self.f.write(b)\n"
            "with open('dd.zip', 'wb') as raw:\n"
            "    with zipfile.ZipFile(Pipe(raw), 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "        with z.open('streamed.txt', 'w', force_zip64=True) as f:\n"
            "            f.write(b'x' * 100000)\n"));
        ZipBackend dd(sub("dd.zip"));
        QCOMPARE(read_member(dd, QStringLiteral("/streamed.txt")), QByteArray(100000, 'x'));
        test::write_file(sub("plain.txt"), QByteArray(5000, 'p'));
        int code = -1;
        // zip -fz forces ZIP64 records even for 5000 bytes, so the size must be read from the
        // ZIP64 field.
        run(QStringLiteral("zip"), {"-q", "-fz", sub("z64.zip"), "plain.txt"}, dir_.path(), &code);
        QCOMPARE(code, 0);
        ZipBackend z64(sub("z64.zip"));
        QCOMPARE(z64.size(QStringLiteral("/plain.txt")), qint64(5000));
        QCOMPARE(read_member(z64, QStringLiteral("/plain.txt")), QByteArray(5000, 'p'));
    }

    void adding_replacing_and_removing_in_place()
    {
        QDir().mkpath(sub("t/keep"));
        QDir().mkpath(sub("t/tree/deep"));
        test::write_file(sub("t/keep/k.txt"), QByteArray(20000, 'k'));
        test::write_file(sub("t/tree/one.txt"), "1");
        test::write_file(sub("t/tree/deep/two.txt"), "2");
        test::write_file(sub("t/implied/only.txt"), "o");
        QDir().mkpath(sub("t/implied"));
        test::write_file(sub("t/implied/only.txt"), "o");
        int code = -1;
        // -D stops zip from storing folder members, so every folder in edit.zip exists only
        // through member paths.
        run(QStringLiteral("zip"), {"-q", "-r", "-D", sub("edit.zip"), "keep", "tree", "implied"}, sub("t"), &code);
        QCOMPARE(code, 0);
        LocalBackend local;
        ZipBackend zip(sub("edit.zip"));

        test::write_file(sub("new.txt"), "first version");
        zip.add_file(local, sub("new.txt"), QStringLiteral("/added/new.txt"));
        QCOMPARE(read_member(zip, QStringLiteral("/added/new.txt")), QByteArray("first version"));
        check_with_tools(sub("edit.zip"));
        // Adding over an existing member without the replace flag is refused.
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.add_file(local, sub("new.txt"), QStringLiteral("/added/new.txt")));

        const qint64 before = QFileInfo(sub("edit.zip")).size();
        test::write_file(sub("new.txt"), QByteArray(3000, 'n'));
        // With replace set to true, the listing still shows a single new.txt holding the new
        // content.
        zip.add_file(local, sub("new.txt"), QStringLiteral("/added/new.txt"), true);
        QCOMPARE(names(zip.list_entries(QStringLiteral("/added"))), QStringList{"new.txt"});
        QCOMPARE(read_member(zip, QStringLiteral("/added/new.txt")), QByteArray(3000, 'n'));
        // The old member's bytes stay; the file grows by the new member only.
        QVERIFY(QFileInfo(sub("edit.zip")).size() > before);
        // Growth stays under the 3000 bytes of new data plus 200 bytes for its records and the
        // directory.
        QVERIFY(QFileInfo(sub("edit.zip")).size() < before + 3000 + 200);
        check_with_tools(sub("edit.zip"));
        QCOMPARE(test::libzip_read(sub("edit.zip"), QStringLiteral("added/new.txt")), QByteArray(3000, 'n'));
        QCOMPARE(test::libzip_read(sub("edit.zip"), QStringLiteral("keep/k.txt")), QByteArray(20000, 'k'));

        zip.remove_file(QStringLiteral("/implied/only.txt"));
        QVERIFY(!zip.exists(QStringLiteral("/implied")));  // the implied folder goes with its last file
        // remove_tree takes the folder and everything below it in one edit.
        zip.remove_tree(QStringLiteral("/tree"));
        QVERIFY(!zip.exists(QStringLiteral("/tree/deep/two.txt")));
        QCOMPARE(names(zip.list_entries(QStringLiteral("/"))), (QStringList{"added/", "keep/"}));
        check_with_tools(sub("edit.zip"));

        // A folder with no member exists only in the backend's memory.
        zip.ensure_dir(QStringLiteral("/fresh"));
        QVERIFY(zip.is_dir(QStringLiteral("/fresh")));
        zip.remove_file(QStringLiteral("/added/new.txt"));
        QVERIFY(!zip.is_dir(QStringLiteral("/fresh")));  // forgotten on reload

        // Removing the root, a missing file, or a folder through remove_dir are all refused.
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.remove_tree(QStringLiteral("/")));
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.remove_file(QStringLiteral("/nope")));
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.remove_dir(QStringLiteral("/keep")));
        // open_write and rename are refused with fixed messages, compared in full.
        try {
            zip.open_write(QStringLiteral("/x"));
            QFAIL("writing into an archive must be refused");
        } catch (const BackendError& error) {
            QCOMPARE(error.message(), QStringLiteral("ZIP 내부 파일 추가는 드래그 앤 드롭으로 처리합니다."));
        }
        try {
            zip.rename(QStringLiteral("/keep"), QStringLiteral("/k2"));
            QFAIL("renaming inside an archive must be refused");
        } catch (const BackendError& error) {
            QCOMPARE(error.message(), QStringLiteral("ZIP 내부 이름 변경은 현재 지원하지 않습니다."));
        }
    }

    void a_failing_source_keeps_the_previous_directory()
    {
        test::write_file(sub("a.txt"), "aaa");
        int code = -1;
        run(QStringLiteral("zip"), {"-q", sub("f.zip"), "a.txt"}, dir_.path(), &code);
        ZipBackend zip(sub("f.zip"));
        // The source's path /missing.bin does not exist under dir_, so the replacing add must
        // throw and leave the old a.txt readable and the archive valid.
        test::FolderBackend failing(dir_.path());  // a server-like source whose file vanishes mid-way
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.add_file(failing, QStringLiteral("/missing.bin"), QStringLiteral("/a.txt"), true));
        QCOMPARE(read_member(zip, QStringLiteral("/a.txt")), QByteArray("aaa"));
        check_with_tools(sub("f.zip"));
    }

    void directories_that_do_not_read_whole_are_refused_data()
    {
        // Each fault makes the central directory disagree with the end record or with itself.
        QTest::addColumn<QString>("fault");
        QTest::newRow("end record counts more members") << "count";
        QTest::newRow("second directory signature broken") << "signature";
        QTest::newRow("directory offset 0") << "offset zero";
        QTest::newRow("directory offset past the end") << "offset past end";
        QTest::newRow("member offset inside the directory") << "member offset";
    }
    void directories_that_do_not_read_whole_are_refused()
    {
        QFETCH(QString, fault);
        make_three(QStringLiteral("d.zip"));
        QByteArray data = read_all(sub("d.zip"));
        // zipfile writes no comment by default, so the 22-byte end-of-central-directory record
        // ends the file.
        const qsizetype end = data.size() - 22;
        if (fault == QLatin1String("count")) {
            // Offsets 8 and 10 of the end record hold the member counts for this disk and in
            // total; 4 claims one more than the three written.
            qToLittleEndian<quint16>(4, data.data() + end + 8);
            qToLittleEndian<quint16>(4, data.data() + end + 10);
        } else if (fault == QLatin1String("signature")) {
            // The third byte of the second central record's signature is overwritten, so that
            // record no longer starts with a valid signature.
            data[central_record(data, 1) + 2] = 'X';
        } else if (fault == QLatin1String("offset zero")) {
            // Offset 16 of the end record holds where the central directory starts.
            qToLittleEndian<quint32>(0, data.data() + end + 16);
        } else if (fault == QLatin1String("offset past end")) {
            qToLittleEndian<quint32>(static_cast<quint32>(data.size()), data.data() + end + 16);
        } else {
            // Offset 42 of a central record is its local header offset; pointing the third member
            // at the directory start places its data inside the directory.
            const quint32 directory = qFromLittleEndian<quint32>(data.constData() + end + 16);
            qToLittleEndian<quint32>(directory, data.data() + central_record(data, 2) + 42);
        }
        test::write_file(sub("d.zip"), data);
        try {
            ZipBackend zip(sub("d.zip"));
            QFAIL("a damaged directory must be refused");
        } catch (const BackendError& error) {
            // Each fault must fail when the backend is constructed, with a message containing the
            // damage text.
            QVERIFY2(error.message().contains(QStringLiteral("손상")), qPrintable(error.message()));
        }
        // Opening a damaged archive must leave the file exactly as it was written.
        QCOMPARE(read_all(sub("d.zip")), data);
    }

    void bytes_in_front_are_read_but_never_edited()
    {
        make_three(QStringLiteral("p.zip"));
        // 1000 prefixed bytes shift every stored offset, and listing and reading must still work.
        const QByteArray data = QByteArray(1000, '#') + read_all(sub("p.zip"));
        test::write_file(sub("p.zip"), data);
        ZipBackend zip(sub("p.zip"));
        QCOMPARE(names(zip.list_entries(QStringLiteral("/"))), (QStringList{"a.txt", "b.txt", "c.txt"}));
        QCOMPARE(read_member(zip, QStringLiteral("/c.txt")), QByteArray("ccc"));
        LocalBackend local;
        test::write_file(sub("n.txt"), "n");
        // Edits are refused, which keeps the prefixed bytes from ever being rewritten, so the file
        // stays identical.
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.add_file(local, sub("n.txt"), QStringLiteral("/n.txt")));
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.remove_file(QStringLiteral("/a.txt")));
        QCOMPARE(read_all(sub("p.zip")), data);
    }

    void member_data_that_break_their_record_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // Rows name a fault and a text the error message must contain.
        QTest::newRow("inflates past its declared size") << "declared small" << "크기보다 큽니다";
        QTest::newRow("deflate stream cut short") << "stream cut" << "잘려 있습니다";
    }
    void member_data_that_break_their_record()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // Incompressible data, so that the deflate stream is long enough to cut.
        python(QStringLiteral("import zipfile, random\n"
                              "random.seed(7)\n"
                              "data = bytes(random.getrandbits(8) for _ in range(200000))\n"
                              "with zipfile.ZipFile('m.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                              "    z.writestr('m.bin', data if %1 else bytes(1000000))\n")
                   .arg(fault == QLatin1String("declared small") ? "False" : "True"));
        // Seed 7 gives the same random data on every run; for declared small, the script stores a
        // million zero bytes instead.
        QByteArray data = read_all(sub("m.zip"));
        const qsizetype record = central_record(data, 0);
        if (fault == QLatin1String("declared small")) {
            // Offset 24 of the central record is the uncompressed size, and 10 is far below what
            // the zero bytes inflate to.
            qToLittleEndian<quint32>(10, data.data() + record + 24);
        } else {
            // Offset 20 is the compressed size; halving it cuts the deflate stream of the random
            // data in the middle.
            const quint32 compressed = qFromLittleEndian<quint32>(data.constData() + record + 20);
            qToLittleEndian<quint32>(compressed / 2, data.data() + record + 20);
        }
        test::write_file(sub("m.zip"), data);
        ZipBackend zip(sub("m.zip"));
        auto in = zip.open_read(QStringLiteral("/m.bin"));
        qint64 handed_out = 0;
        try {
            char buffer[65536];
            // The error can arrive on any read, so the bytes handed out before it are counted.
            for (qint64 got; (got = in->read(buffer, sizeof buffer)) > 0;)
                handed_out += got;
            QFAIL("the member must be refused");
        } catch (const BackendError& error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        }
        if (fault == QLatin1String("declared small"))
            QVERIFY(handed_out <= 10);  // stopped at the declared size, not at the end of the data
    }

    void unusable_backend_raises_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("operation");
        // Ten rows: two ways of breaking the backend times five operations.
        for (const char* how : {"closed", "reload failed"})
            for (const char* operation : {"list", "add", "remove file", "remove tree", "read"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(how, operation))) << how << operation;
    }
    void unusable_backend_raises()
    {
        QFETCH(QString, how);
        QFETCH(QString, operation);
        make_three(QStringLiteral("u.zip"));
        test::write_file(sub("n.txt"), "n");
        ZipBackend zip(sub("u.zip"));
        if (how == QLatin1String("closed")) {
            // In the closed case, the backend is closed explicitly before the operation.
            zip.close();
        } else {
            // The archive is replaced by text, so the next edit fails on reload, and every later
            // operation must fail too.
            test::write_file(sub("u.zip"), "no longer an archive");
            QVERIFY_THROWS_EXCEPTION(BackendError, zip.remove_file(QStringLiteral("/a.txt")));
        }
        LocalBackend local;
        if (operation == QLatin1String("list"))
            QVERIFY_THROWS_EXCEPTION(BackendError, zip.list_entries(QStringLiteral("/")));
        else if (operation == QLatin1String("add"))
            QVERIFY_THROWS_EXCEPTION(BackendError, zip.add_file(local, sub("n.txt"), QStringLiteral("/n.txt")));
        else if (operation == QLatin1String("remove file"))
            QVERIFY_THROWS_EXCEPTION(BackendError, zip.remove_file(QStringLiteral("/a.txt")));
        else if (operation == QLatin1String("remove tree"))
            QVERIFY_THROWS_EXCEPTION(BackendError, zip.remove_tree(QStringLiteral("/a.txt")));
        else
            QVERIFY_THROWS_EXCEPTION(BackendError, zip.open_read(QStringLiteral("/a.txt")));
    }

    void an_archive_is_never_added_to_itself_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("same path") << "self.zip";
        QTest::newRow("path through a folder link") << "linked/self.zip";
        QTest::newRow("hard link") << "hard.zip";
    }
    void an_archive_is_never_added_to_itself()
    {
        QFETCH(QString, source);
        make_three(QStringLiteral("self.zip"));
        // linked is a symbolic link to dir_ itself, so linked/self.zip names the archive by
        // another path, and hard.zip is a hard link to the same file; all three sources must be
        // refused.
        QVERIFY(QFile::link(dir_.path(), sub("linked")));
        QCOMPARE(::link(QFile::encodeName(sub("self.zip")).constData(), QFile::encodeName(sub("hard.zip")).constData()), 0);
        const QByteArray before = read_all(sub("self.zip"));
        LocalBackend local;
        ZipBackend zip(sub("self.zip"));
        QVERIFY_THROWS_EXCEPTION(BackendError, zip.add_file(local, sub(source), QStringLiteral("/copy.zip")));
        // The refusal comes before any write, so the archive is unchanged.
        QCOMPARE(read_all(sub("self.zip")), before);
    }

    void external_attributes_follow_the_source_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("attributes");
        // 0x81a40000 carries the regular-file type and mode 644 in its upper 16 bits, while a
        // source that is not local gives only the permission bits, 0x1a4, with no file type.
        QTest::newRow("local file keeps its mode and type") << true << "0x81a40000";
        QTest::newRow("member from elsewhere") << false << "0x1a40000";
    }
    void external_attributes_follow_the_source()
    {
        QFETCH(bool, local);
        QFETCH(QString, attributes);
        make_three(QStringLiteral("x.zip"));
        test::write_file(sub("n.txt"), "n");
        // Mode 644 is what appears as 1a4 in both expected values.
        QVERIFY(QFile::setPermissions(sub("n.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        ZipBackend zip(sub("x.zip"));
        LocalBackend local_backend;
        test::FolderBackend remote(dir_.path());
        if (local)
            zip.add_file(local_backend, sub("n.txt"), QStringLiteral("/n.txt"));
        else
            zip.add_file(remote, QStringLiteral("/n.txt"), QStringLiteral("/n.txt"));
        // zipfile reads back the stored external attributes and prints them in hex.
        QCOMPARE(python(QStringLiteral("import zipfile\nprint(hex(zipfile.ZipFile('x.zip').getinfo('n.txt').external_attr))")).trimmed(),
                 attributes);
    }

    void names_are_cleaned_and_normalised()
    {
        // Leading backslashes and the trailing slash are dropped, and the remaining backslash
        // becomes a slash.
        QCOMPARE(ZipBackend::clean_name(QStringLiteral("\\\\docs\\a.txt/")), QStringLiteral("docs/a.txt"));
        test::write_file(sub("a.txt"), "a");
        int code = -1;
        run(QStringLiteral("zip"), {"-q", sub("n.zip"), "a.txt"}, dir_.path(), &code);
        ZipBackend zip(sub("n.zip"));
        // normalize roots every path, treats backslashes as separators, resolves .. and cannot
        // climb above the root.
        QCOMPARE(zip.normalize(QString()), QStringLiteral("/"));
        QCOMPARE(zip.normalize(QStringLiteral("a\\b\\..\\c")), QStringLiteral("/a/c"));
        QCOMPARE(zip.normalize(QStringLiteral("/../..")), QStringLiteral("/"));
        // An absolute second part replaces the first.
        QCOMPARE(zip.join(QStringLiteral("/a"), QStringLiteral("/b")), QStringLiteral("/b"));
        QCOMPARE(zip.dirname(QStringLiteral("/")), QStringLiteral("/"));
        ZipBackend same(sub("n.zip"));
        // Two backends on the same file are the same target, yet renaming between them is refused.
        QVERIFY(zip.same_target(same));
        QVERIFY(!zip.can_rename_to(same));
        // A file that is not an archive fails in the constructor.
        QVERIFY_THROWS_EXCEPTION(BackendError, ZipBackend(sub("a.txt")));
    }
};

QTEST_GUILESS_MAIN(TestZipBackend)
#include "test_zip_backend.moc"
