/*
 * Exercises LocalBackend on real files, links, FIFOs and devices through POSIX calls. list_entries
 * puts folders first and then names without case. Above fifty entries it leaves size at -1 and
 * mtime unset, while list_entries_full fills every size and tells files, links and FIFOs apart.
 * Failures surface as BackendError with a kind and a message, while exists, is_dir and size return
 * plain values for missing paths. copy_file_from reports running byte totals to a callback and
 * returns false for a non-local source, and create_file_from makes the target name appear only
 * once the copy is complete.
 */
#include "core/backends/local_backend.h"
#include "support/core_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QDateTime>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmor;

namespace {

// Entry names in listing order, so a whole ordering can be compared at once.
QStringList names(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& e : entries)
        out.append(e.name);
    return out;
}

// The error kind of listing `folder`, run as an unprivileged user when the test
// runs as root (root reads every folder, so the refusal needs another user).
int listing_error_kind(const QString& folder)
{
    // Returns 100 when the listing does not throw, otherwise the numeric error kind.
    const auto kind_of = [&]() -> int {
        try {
            LocalBackend().list_entries(folder);
            return 100;
        } catch (const BackendError& error) {
            return static_cast<int>(error.kind());
        }
    };
    // When not running as root, the permission refusal already shows in this process.
    if (geteuid() != 0)
        return kind_of();
    // As root, the forked child switches to group and user 65534 before listing and reports the
    // kind as its exit status; 101 marks a failed switch and 102 a child that did not exit
    // normally.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, since once the user id is no longer root the process can no
        // longer change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(101);
        _exit(kind_of());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

}  // namespace

class TestLocalBackend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lightweight_listing_above_fifty_data()
    {
        // Fifty entries is the last count read in full; the fifty-first entry switches the listing
        // to the lightweight form.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("full");
        QTest::newRow("50 entries are read in full") << 50 << true;
        QTest::newRow("51 entries are lightweight") << 51 << false;
    }
    void lightweight_listing_above_fifty()
    {
        QFETCH(int, count);
        QFETCH(bool, full);
        QTemporaryDir dir;
        // count-1 generated files plus zz_data make exactly count entries, and the test expects
        // zz_data last in the sorted listing.
        test::make_files(dir.path(), count - 1);
        test::write_file(dir.filePath(QStringLiteral("zz_data")), "12345");
        const QList<Entry> entries = LocalBackend().list_entries(dir.path());
        QCOMPARE(entries.size(), count);
        const Entry& last = entries.last();
        QCOMPARE(last.name, QStringLiteral("zz_data"));
        // Lightweight entries report size -1 and a non-positive mtime, but their path is still
        // filled in.
        QCOMPARE(last.size, full ? qint64(5) : qint64(-1));
        QCOMPARE(last.mtime > 0.0, full);
        QCOMPARE(last.path, QDir(dir.path()).filePath(QStringLiteral("zz_data")));
    }

    // The listing for copies gives every size however large the folder, and
    // tells plain files from links and FIFOs, so a copy need not ask again.
    void full_listing_has_every_size_and_kind()
    {
        QTemporaryDir dir;
        test::make_files(dir.path(), 60);
        test::write_file(dir.filePath(QStringLiteral("zz_data")), "12345");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("zz_data")), dir.filePath(QStringLiteral("zz_link"))));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("zz_fifo"))).constData(), 0600), 0);
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        const QList<Entry> entries = LocalBackend().list_entries_full(dir.path());
        // 60 generated files plus zz_data, zz_link, zz_fifo and sub make 64, so the full listing
        // has no lightweight cut-off.
        QCOMPARE(entries.size(), 64);
        QMap<QString, Entry> by_name;
        for (const Entry& entry : entries)
            by_name.insert(entry.name, entry);
        const Entry data = by_name.value(QStringLiteral("zz_data"));
        QCOMPARE(data.size, qint64(5));
        QVERIFY(data.mtime > 0.0);
        QVERIFY(data.is_file);
        QCOMPARE(data.path, QDir(dir.path()).filePath(QStringLiteral("zz_data")));
        // The link points at a plain file yet counts as neither file nor folder, so is_file
        // describes the entry itself, not its target.
        QVERIFY(!by_name.value(QStringLiteral("zz_link")).is_file);
        QVERIFY(!by_name.value(QStringLiteral("zz_link")).is_dir);
        QVERIFY(!by_name.value(QStringLiteral("zz_fifo")).is_file);
        QVERIFY(by_name.value(QStringLiteral("sub")).is_dir);
        QVERIFY(!by_name.value(QStringLiteral("sub")).is_file);
        // The only folder sorts ahead of all 63 other entries.
        QCOMPARE(entries.first().name, QStringLiteral("sub"));
    }

    void folders_first_then_case_folded_names()
    {
        QTemporaryDir dir;
        test::write_file(dir.filePath(QStringLiteral("b")), {});
        test::write_file(dir.filePath(QStringLiteral("A")), {});
        QDir(dir.path()).mkdir(QStringLiteral("c"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("c")), dir.filePath(QStringLiteral("a_link"))));
        // Expected order is c, A, a_link, b: the folder comes first, then names compared without
        // case, where A folds to a, a prefix of a_link, so it sorts before it.
        const QList<Entry> entries = LocalBackend().list_entries(dir.path());
        // A link to a folder is listed as a non-folder.
        QCOMPARE(names(entries), (QStringList{"c", "A", "a_link", "b"}));
        QVERIFY(entries.at(0).is_dir);
        QVERIFY(!entries.at(2).is_dir);
    }

    void listing_errors_are_told_apart()
    {
        QTemporaryDir dir;
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(locked));
        // Clears every permission bit so the folder cannot be read; a root process would still
        // read it, hence the forked child.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        // 0x7777 sets read, write and execute for all four Qt permission classes on the parent, so
        // the unprivileged child can reach locked and fails only on it.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        QCOMPARE(listing_error_kind(locked), static_cast<int>(BackendError::Kind::PermissionDenied));
        // Gives the owner access back so the temporary folder can be deleted afterwards.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        try {
            // A missing folder must be told apart from a refused one by its kind and by its
            // message prefix.
            LocalBackend().list_entries(dir.filePath(QStringLiteral("missing")));
            QFAIL("listing a missing folder must fail");
        } catch (const BackendError& error) {
            QCOMPARE(error.kind(), BackendError::Kind::NotFound);
            QVERIFY(error.message().startsWith(QStringLiteral("경로를 찾을 수 없습니다")));
        }
    }

    void links_are_listed_with_their_own_size_and_time_data()
    {
        QTest::addColumn<QString>("target");
        // The relative targets resolve inside the temporary folder; the third leads nowhere.
        QTest::newRow("link to a file") << "data.txt";
        QTest::newRow("link to a folder") << "folder";
        QTest::newRow("dangling link") << "nowhere/at/all";
    }
    void links_are_listed_with_their_own_size_and_time()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        test::write_file(dir.filePath(QStringLiteral("data.txt")), QByteArray(1000, 'd'));
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        struct stat own {};
        // lstat describes the link itself, giving the size and time the listing must report.
        QCOMPARE(::lstat(QFile::encodeName(link).constData(), &own), 0);
        for (const Entry& entry : LocalBackend().list_entries(dir.path())) {
            if (entry.name != QLatin1String("link"))
                continue;
            QVERIFY(!entry.is_dir);
            QCOMPARE(entry.size, qint64(own.st_size));  // the link's own size: the length of its target text
            // Compared in whole seconds, since the entry's mtime is a double.
            QCOMPARE(qint64(entry.mtime), qint64(own.st_mtime));
            return;
        }
        QFAIL("the link is not listed");
    }

    void errors_say_what_happened_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        // Each row names a failure to set up and the text the error message must contain.
        QTest::newRow("name not valid UTF-8") << "bad name" << "이름을 읽을 수 없습니다: ";
        QTest::newRow("full disk") << "full disk" << "(디스크 공간이 부족합니다)";
        QTest::newRow("other errors give the system's text") << "link loop" << "(Too many levels of symbolic links)";
    }
    void errors_say_what_happened()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        LocalBackend backend;
        try {
            if (situation == QLatin1String("bad name")) {
                // The 0xff byte never appears in valid UTF-8, so this name cannot be decoded into
                // text.
                const QByteArray raw = QFile::encodeName(dir.path()) + "/bad\xff";
                // Created with a raw open because the name has to bypass Qt's file-name
                // conversion.
                const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
                QVERIFY(fd >= 0);
                ::close(fd);
                const QList<Entry> entries = backend.list_entries(dir.path());
                // Qt cannot name it either, so the fixture goes the way it came.
                QCOMPARE(::unlink(raw.constData()), 0);
                QCOMPARE(entries.size(), 1);  // listings keep it
                // Opening the listed path must raise the unreadable-name message.
                backend.open_read(entries.first().path);
            } else if (situation == QLatin1String("full disk")) {
                // Writes to /dev/full fail for lack of space; the error may come from write or
                // from close.
                auto out = backend.open_write(QStringLiteral("/dev/full"));
                out->write("x", 1);
                out->close();
            } else {
                // A link to itself, so renaming into loop/a fails with the system's link-loop
                // error.
                QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop")), dir.filePath(QStringLiteral("loop"))));
                test::write_file(dir.filePath(QStringLiteral("a")), "a");
                backend.rename(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("loop/a")));
            }
            QFAIL("the operation must fail");
        } catch (const BackendError& error) {
            QVERIFY2(error.message().contains(expected), qPrintable(error.message()));
            // In every case the message must not fall back to a generic unknown-error text.
            QVERIFY(!error.message().contains(QStringLiteral("Unknown error")));
        }
    }

    void queries_never_raise()
    {
        const LocalBackend backend;
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("nope/deeper"));
        // A path whose parent is missing gives false and -1 instead of raising.
        QVERIFY(!backend.exists(missing));
        QVERIFY(!backend.is_dir(missing));
        QCOMPARE(backend.size(missing), qint64(-1));
        QVERIFY(backend.is_dir(dir.path()));
    }

    void write_read_rename_remove()
    {
        QTemporaryDir dir;
        LocalBackend backend;
        const QString file = dir.filePath(QStringLiteral("new/sub/data.bin"));
        {
            auto out = backend.open_write(file);  // makes the missing folders
            out->write("hello ", 6);
            out->write("world", 5);
            out->close();
        }
        QCOMPARE(backend.size(file), qint64(11));
        auto in = backend.open_read(file);
        char buffer[64];
        // All 11 bytes arrive in one read, and the next read returns 0 to signal the end.
        QCOMPARE(in->read(buffer, sizeof buffer), qint64(11));
        QCOMPARE(in->read(buffer, sizeof buffer), qint64(0));
        in->close();

        const QString other = dir.filePath(QStringLiteral("new/other.bin"));
        test::write_file(other, "old");
        backend.rename(file, other);  // replaces the existing file in one step
        QCOMPARE(backend.size(other), qint64(11));
        QVERIFY(!backend.exists(file));

        QVERIFY(backend.is_empty_dir(dir.filePath(QStringLiteral("new/sub"))));
        // new still holds sub and other.bin, so removing it must fail.
        QVERIFY_THROWS_EXCEPTION(BackendError, backend.remove_dir(dir.filePath(QStringLiteral("new"))));
        // remove_file refuses a folder, even an empty one.
        QVERIFY_THROWS_EXCEPTION(BackendError, backend.remove_file(dir.filePath(QStringLiteral("new/sub"))));
        backend.remove_dir(dir.filePath(QStringLiteral("new/sub")));
        backend.remove_file(other);
        QVERIFY(backend.is_empty_dir(dir.filePath(QStringLiteral("new"))));
        // Removing or opening a file that is already gone raises.
        QVERIFY_THROWS_EXCEPTION(BackendError, backend.remove_file(other));
        QVERIFY_THROWS_EXCEPTION(BackendError, backend.open_read(other));
    }

    void kernel_copy_fills_the_temporary_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("content");
        // 9 * 1048576 + 3 is 9,437,187 bytes, enough for several progress reports.
        QTest::newRow("several blocks, each reported") << QString() << QByteArray(9 * 1048576 + 3, 'k');
        QTest::newRow("empty file") << QString() << QByteArray();
        // The kernel's copy gives nothing for files that claim no size; plain
        // reads must take over.
        QTest::newRow("file claiming no size") << QStringLiteral("/proc/self/status") << QByteArray();
    }

    void kernel_copy_fills_the_temporary()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        LocalBackend backend;
        if (source.isEmpty()) {
            source = dir.filePath(QStringLiteral("source.bin"));
            test::write_file(source, content);
        }
        const QString target = backend.create_temporary_file(dir.path());
        QList<qint64> steps;
        // true means the backend handled the copy itself; the callback receives the running total
        // of bytes copied so far.
        QVERIFY(backend.copy_file_from(backend, source, target, [&](qint64 copied) { steps.append(copied); }));
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray copied = copy.readAll();
        // The /proc content is not known in advance, so only its opening field is checked.
        if (content.isEmpty() && source.startsWith(QLatin1String("/proc")))
            QVERIFY2(copied.startsWith("Name:"), copied.left(40).constData());
        else
            QCOMPARE(copied, content);
        QVERIFY(std::is_sorted(steps.begin(), steps.end()));
        // Totals never decrease and the last one equals the file size; an empty copy may report
        // nothing, which counts as 0.
        QCOMPARE(steps.isEmpty() ? qint64(0) : steps.last(), qint64(copied.size()));
        // Above 4 MiB the copy must report more than once.
        if (content.size() > 4 * 1048576)
            QVERIFY(steps.size() > 1);
    }

    void kernel_copy_stops_when_a_step_throws_and_other_backends_stream()
    {
        QTemporaryDir dir;
        LocalBackend backend;
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        test::write_file(source, QByteArray(9 * 1048576, 'c'));
        const QString target = backend.create_temporary_file(dir.path());
        int calls = 0;
        // The first progress report throws, the exception passes through unchanged and no further
        // step runs.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, backend.copy_file_from(backend, source, target, [&](qint64) {
            ++calls;
            throw std::runtime_error("stop");
        }));
        QCOMPARE(calls, 1);
        // The copy stopped early, so the temporary holds less than the 9 MiB source.
        QVERIFY(backend.size(target) < 9 * 1048576);

        // A source that is not a local file has no kernel copy: the caller streams.
        test::EmptyBackend other;
        // With another backend as the source, copy_file_from returns false without copying,
        // leaving the caller to stream.
        QVERIFY(!backend.copy_file_from(other, source, target, [](qint64) {}));
    }

    // A new copy appears under its name only whole: a stopped copy leaves no
    // name at all, and a name that exists is never replaced.
    void a_new_copy_appears_whole_or_not_at_all()
    {
        QTemporaryDir dir;
        LocalBackend backend;
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        test::write_file(source, QByteArray(9 * 1048576, 'c'));
        QFile aged(source);
        QVERIFY(aged.open(QIODevice::ReadWrite));
        // A fixed past modification time, 1500000000 seconds since the epoch, lets the test check
        // that the copy keeps it.
        QVERIFY(aged.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
        aged.close();
        const QString stopped = dir.filePath(QStringLiteral("stopped.bin"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, backend.create_file_from(backend, source, stopped, [](qint64) {
            throw std::runtime_error("stop");
        }));
        QVERIFY(!QFile::exists(stopped));
        // Hidden files are listed too, so no temporary file from the stopped copy may remain.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("source.bin")});

        const QString copy = dir.filePath(QStringLiteral("copy.bin"));
        // false means this file system cannot hold an unnamed file, so the all-or-nothing path is
        // unavailable.
        if (!backend.create_file_from(backend, source, copy, [](qint64) {}))
            QSKIP("this file system has no unnamed files; copies go through a temporary name");
        QCOMPARE(QFileInfo(copy).size(), qint64(9 * 1048576));
        QCOMPARE(QFileInfo(copy).lastModified().toSecsSinceEpoch(), qint64(1500000000));

        const QString taken = dir.filePath(QStringLiteral("taken.txt"));
        test::write_file(taken, "keep");
        // An existing name is refused with BackendError, and its content stays as it was.
        QVERIFY_THROWS_EXCEPTION(BackendError, backend.create_file_from(backend, source, taken, [](qint64) {}));
        QFile kept(taken);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
    }

    void ensure_dir_refuses_a_file_in_the_way()
    {
        QTemporaryDir dir;
        LocalBackend backend;
        backend.ensure_dir(dir.filePath(QStringLiteral("a/b/c")));
        // A second call on an existing folder succeeds, so a folder already present is accepted.
        backend.ensure_dir(dir.filePath(QStringLiteral("a/b/c")));
        QVERIFY(backend.is_dir(dir.filePath(QStringLiteral("a/b/c"))));
        test::write_file(dir.filePath(QStringLiteral("file")), "x");
        QVERIFY_THROWS_EXCEPTION(BackendError, backend.ensure_dir(dir.filePath(QStringLiteral("file"))));
        // A file as an intermediate component is refused the same way.
        QVERIFY_THROWS_EXCEPTION(BackendError, backend.ensure_dir(dir.filePath(QStringLiteral("file/sub"))));
    }
};

QTEST_GUILESS_MAIN(TestLocalBackend)
#include "test_local_backend.moc"
