/*
 * Tests TransferEngine copying and moving a selection between backends, mostly the local disk,
 * inside one temporary folder emptied before each test. Each test builds a tree with small helpers
 * and sets SelectionRules to include or exclude paths. It then runs an engine, sometimes with a
 * conflict resolver, a TransferProgress that records or cancels, or a destination backend wrapping
 * LocalBackend with injected faults. Assertions read back the destination tree, file bytes, times
 * and modes, and the (files, bytes) result. The tests cover refusals, conflicts, cancellation,
 * skipped entries, verification and the progress totals.
 */
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/operations/transfer_engine.h"
#include "core/selection/selection_rules.h"
#include "platform/temp_file.h"
#include "support/core_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velmor;

namespace {

// The "<missing>" marker keeps a missing file distinct from an empty one in comparisons.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists every entry under root as sorted relative paths, hidden ones included so that leftover
// dot-named temporaries show up; a root that does not exist gives an empty list.
QStringList tree_of(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// Creates a file whose name is the raw bytes given (not necessarily UTF-8).
bool make_raw_file(const QString& folder, const QByteArray& name)
{
    // The name is joined as bytes, so invalid UTF-8 reaches the file system unchanged; O_EXCL
    // makes an existing name fail rather than be reused.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0;
}

// Binds a Unix socket at `path` (the socket file stays after the descriptor closes).
bool make_socket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // The address is zero-filled and the check leaves room for a trailing zero byte, so the path
    // stays terminated; a path that is too long fails instead of being cut short.
    if (name.size() >= static_cast<int>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Cancels once the current file has `after` bytes copied (or at once when 0).
class CancellingProgress final : public TransferProgress {
public:
    // An `after` of -1 never cancels, since both after_ > 0 and after_ == 0 are false; tests use
    // it as a plain recorder of totals.
    explicit CancellingProgress(qint64 after) : after_(after) {}
    // Cancel is latched: once set, later calls keep it set.
    void set_current_file(const QString&, qint64 done, qint64) override { cancel_ = cancel_ || (after_ > 0 && done >= after_); }
    // Records only the byte pair (done, total) and ignores the file counts.
    void set_total(qint64 done, qint64 total, qint64, qint64) override { totals.append({done, total}); }
    bool cancel_requested() const override { return cancel_ || after_ == 0; }
    QList<QPair<qint64, qint64>> totals;

private:
    qint64 after_;
    bool cancel_ = false;
};

// The local disk seen through the plain streams only (no kernel copy), with
// faults on demand: writes that fail after the first megabyte, a byte flipped
// in what is written or in what is read back from a temporary, and a
// descriptor of another kind so that it passes for remote storage.
class WrappedLocal : public Backend {
public:
    // Each flag is copied into a stream when it is opened, so a change affects only later opens.
    bool fail_after_first_chunk = false;
    bool flip_on_write = false;
    bool flip_on_read_back = false;
    QString kind_name = QStringLiteral("local");

    nlohmann::ordered_json descriptor() const override { return {{"kind", kind_name.toStdString()}}; }
    QString display_name() const override { return local.display_name(); }
    QString normalize(const QString& p) const override { return local.normalize(p); }
    QString join(const QString& a, const QString& b) const override { return local.join(a, b); }
    QString basename(const QString& p) const override { return local.basename(p); }
    QString dirname(const QString& p) const override { return local.dirname(p); }
    QList<Entry> list_entries(const QString& p) const override { return local.list_entries(p); }
    bool is_dir(const QString& p) const override { return local.is_dir(p); }
    bool exists(const QString& p) const override { return local.exists(p); }
    qint64 size(const QString& p) const override { return local.size(p); }
    void ensure_dir(const QString& p) override { local.ensure_dir(p); }
    FileAttributes file_attributes(const QString& p) const override { return local.file_attributes(p); }
    void set_file_attributes(const QString& p, const FileAttributes& a) override { local.set_file_attributes(p, a); }
    std::unique_ptr<ReadStream> open_read(const QString& p) override
    {
        struct Flipping final : ReadStream {
            std::unique_ptr<ReadStream> inner;
            bool flip = false;
            qint64 read(char* buffer, qint64 max) override
            {
                const qint64 got = inner->read(buffer, max);
                // Only the first non-empty read is changed, by flipping the lowest bit of its
                // first byte, and only for files whose basename platform::is_temp_file_name
                // accepts.
                if (flip && got > 0) {
                    buffer[0] ^= 1;
                    flip = false;
                }
                return got;
            }
            void close() override { inner->close(); }
        };
        auto stream = std::make_unique<Flipping>();
        stream->inner = local.open_read(p);
        stream->flip = flip_on_read_back && platform::is_temp_file_name(local.basename(p));
        return stream;
    }
    std::unique_ptr<WriteStream> open_write(const QString& p) override
    {
        struct Faulty final : WriteStream {
            std::unique_ptr<WriteStream> inner;
            bool fail = false;
            bool flip = false;
            qint64 written = 0;
            void write(const char* d, qint64 n) override
            {
                // The check runs before writing, so writes go through until at least CHUNK_SIZE
                // bytes have been passed on; the next call then throws BackendError.
                if (fail && written >= TransferEngine::CHUNK_SIZE)
                    throw BackendError(BackendError::Kind::Other, QStringLiteral("디스크가 가득 찼습니다."));
                QByteArray data(d, static_cast<qsizetype>(n));
                // Only the stream's first non-empty write is changed, on its first byte.
                if (flip && written == 0 && n > 0)
                    data[0] = static_cast<char>(data[0] ^ 1);
                inner->write(data.constData(), n);
                written += n;
            }
            void close() override { inner->close(); }
        };
        auto stream = std::make_unique<Faulty>();
        stream->inner = local.open_write(p);
        stream->fail = fail_after_first_chunk;
        stream->flip = flip_on_write;
        return stream;
    }
    void remove_file(const QString& p) override { local.remove_file(p); }
    void remove_dir(const QString& p) override { local.remove_dir(p); }
    void rename(const QString& a, const QString& b) override { local.rename(a, b); }
    // Every override forwards to this member; the faults live only in the two stream wrappers.
    LocalBackend local;
};

// Gives a file or folder the modification time `seconds` (since the epoch).
void set_mtime(const QString& path, qint64 seconds)
{
    // Access and modification time both get the same whole-second value.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// If stat fails, the zero-filled struct is returned, so a missing file shows up as zero times and
// mode in comparisons.
struct stat stat_of(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

}  // namespace

class TestTransferEngine : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // The source side of every run, and the destination too unless a test passes another backend.
    std::shared_ptr<LocalBackend> local_ = std::make_shared<LocalBackend>();

    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    // Builds one engine per call and returns its run() result as (files, bytes); dst defaults to
    // local_.
    std::pair<qint64, qint64> run(const SelectionRules& rules, TransferOperation operation, const QString& destination,
                                  ConflictResolver resolver = {}, TransferProgress* progress = nullptr,
                                  std::shared_ptr<Backend> dst = nullptr)
    {
        TransferEngine engine(local_, dst != nullptr ? dst : local_, rules, operation, destination,
                              std::move(resolver), progress, nullptr);
        return engine.run();
    }

private Q_SLOTS:
    // Empties the shared temporary folder before each test so no tree from an earlier test is
    // seen.
    void init()
    {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    // A folder the copy has just made holds nothing, so its files are made
    // without asking first (side by side where the storage allows); a name that
    // turns up there anyway is still asked about and never replaced unasked.
    void a_name_appearing_in_a_fresh_folder_is_still_asked_about_data()
    {
        QTest::addColumn<bool>("side_by_side");
        QTest::newRow("files made side by side") << true;
        QTest::newRow("files made one by one") << false;
    }
    void a_name_appearing_in_a_fresh_folder_is_still_asked_about()
    {
        QFETCH(bool, side_by_side);
        test::write_file(sub("src/d/a.txt"), "a");
        test::write_file(sub("src/d/b.txt"), "b");
        SelectionRules rules(local_);
        rules.set(sub("src/d"), true);
        // Another program writes "b.txt" the moment the copy makes the folder.
        struct Interloper final : WrappedLocal {
            QString folder;
            bool side_by_side = true;
            // After the real folder exists, writes "theirs" into b.txt once, so the engine meets
            // the file only when it goes to create it.
            void ensure_dir(const QString& p) override
            {
                local.ensure_dir(p);
                if (local.normalize(p) == folder && !local.exists(folder + QStringLiteral("/b.txt")))
                    test::write_file(folder + QStringLiteral("/b.txt"), "theirs");
            }
            // File creation goes straight to the local backend, and whether files are made side by
            // side follows the row.
            bool create_file_from(Backend& from, const QString& s, const QString& t,
                                  const std::function<void(qint64)>& step) override
            {
                return local.create_file_from(from, s, t, step);
            }
            bool creates_files_concurrently_from(const Backend& from) const override
            {
                return side_by_side && local.creates_files_concurrently_from(from);
            }
        };
        auto interloper = std::make_shared<Interloper>();
        interloper->folder = sub("out/d");
        interloper->side_by_side = side_by_side;
        QStringList asked;
        run(rules, TransferOperation::Copy, sub("out"), [&](const QString& source, const QString&) {
            asked << source;
            return ConflictAnswer{ConflictChoice::Skip, false};
        }, nullptr, interloper);
        // Only b.txt is asked about, since a.txt is absent at the destination; the Skip answer
        // leaves the other program's content in place.
        QCOMPARE(asked, QStringList{sub("src/d/b.txt")});
        QCOMPARE(read(sub("out/d/b.txt")), QByteArray("theirs"));
        QCOMPARE(read(sub("out/d/a.txt")), QByteArray("a"));
    }

    void exceptions_and_rechecked_files()
    {
        test::write_file(sub("src/top/a.txt"), "a");
        QDir().mkpath(sub("src/top"));
        test::write_file(sub("src/top/a.txt"), "a");
        QDir().mkpath(sub("src/top/skip"));
        test::write_file(sub("src/top/skip/no.txt"), "no");
        test::write_file(sub("src/top/skip/yes.txt"), "yes");
        QDir().mkpath(sub("src/top/empty"));
        test::write_file(sub("src/top/deep/in/keep.txt"), "k");
        test::write_file(sub("src/top/deep/in/drop.txt"), "d");
        SelectionRules rules(local_);
        rules.set(sub("src/top"), true);
        rules.set(sub("src/top/skip"), false);
        rules.set(sub("src/top/skip/yes.txt"), true);
        rules.set(sub("src/top/deep/in/drop.txt"), false);
        QDir().mkpath(sub("dst"));
        // "skip" is excluded but its yes.txt is included again, and drop.txt is excluded. Copied:
        // a.txt (1) + yes.txt (3) + keep.txt (1) gives 3 files and 5 bytes. "skip" appears because
        // it holds a selected file, and "empty" is made as a folder.
        const auto [files, bytes] = run(rules, TransferOperation::Copy, sub("dst"));
        QCOMPARE(files, 3);
        QCOMPARE(bytes, 5);
        QCOMPARE(tree_of(sub("dst")), (QStringList{"top", "top/a.txt", "top/deep", "top/deep/in", "top/deep/in/keep.txt",
                                                   "top/empty", "top/skip", "top/skip/yes.txt"}));
        QCOMPARE(read(sub("dst/top/skip/yes.txt")), QByteArray("yes"));
    }

    void same_place_and_into_itself()
    {
        QDir().mkpath(sub("p/folder/inner"));
        test::write_file(sub("p/file.txt"), "x");
        SelectionRules file(local_);
        file.set(sub("p/file.txt"), true);
        // Copying p/file.txt into p, the folder it already sits in, is the same place; the message
        // starts with the text checked below, followed by the source path.
        QVERIFY_THROWS_EXCEPTION(UserError, run(file, TransferOperation::Copy, sub("p")));
        try {
            run(file, TransferOperation::Copy, sub("p"));
        } catch (const UserError& error) {
            QVERIFY(error.message().startsWith(QStringLiteral("원본과 대상이 같습니다.\n원본: ")));
        }
        SelectionRules folder(local_);
        folder.set(sub("p/folder"), true);
        try {
            // The destination p/folder/inner lies inside the selected p/folder; the tree check
            // afterwards shows nothing was created or moved.
            run(folder, TransferOperation::Move, sub("p/folder/inner"));
            QFAIL("copying a folder into itself must fail");
        } catch (const UserError& error) {
            QVERIFY(error.message().startsWith(QStringLiteral("원본 폴더 내부로는 복사/이동할 수 없습니다.")));
        }
        QCOMPARE(tree_of(sub("p")), (QStringList{"file.txt", "folder", "folder/inner"}));
        // An empty selection is refused as well.
        QVERIFY_THROWS_EXCEPTION(UserError, run(SelectionRules(local_), TransferOperation::Copy, sub("p")));
    }

    void apply_to_all_skip()
    {
        for (const char* name : {"a", "b", "c"}) {
            test::write_file(sub("s/") + QLatin1String(name), "new");
            QDir().mkpath(sub("d"));
            test::write_file(sub("d/") + QLatin1String(name), "old");
        }
        QDir().mkpath(sub("s"));
        for (const char* name : {"a", "b", "c"})
            test::write_file(sub("s/") + QLatin1String(name), "new");
        SelectionRules rules(local_);
        rules.set(sub("s/a"), true);
        rules.set(sub("s/b"), true);
        rules.set(sub("s/c"), true);
        int asked = 0;
        // Skip with apply-to-all makes the resolver run once for three conflicts. Skipped files
        // still count in files (3) but add no bytes (0), and the old content stays.
        const auto [files, bytes] = run(rules, TransferOperation::Copy, sub("d"), [&](const QString&, const QString&) {
            ++asked;
            return ConflictAnswer{ConflictChoice::Skip, true};
        });
        QCOMPARE(asked, 1);
        QCOMPARE(files, 3);
        QCOMPARE(bytes, 0);
        QCOMPARE(read(sub("d/b")), QByteArray("old"));
        // "cancel" is never remembered, and ends the run.
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, run(rules, TransferOperation::Copy, sub("d"), [](auto&, auto&) {
                                     return ConflictAnswer{ConflictChoice::Cancel, true};
                                 }));
    }

    void overwrite_replaces_and_a_folder_in_the_way_stops()
    {
        QDir().mkpath(sub("o"));
        test::write_file(sub("o/x"), "new content");
        QDir().mkpath(sub("t/x"));
        QDir().mkpath(sub("u"));
        test::write_file(sub("u/x"), "old");
        SelectionRules rules(local_);
        rules.set(sub("o/x"), true);
        const auto overwrite = [](const QString&, const QString&) { return ConflictAnswer{ConflictChoice::Overwrite}; };
        // Overwrite replaces u/x. In t, x is a folder, so moving the file there throws the message
        // checked below, and the source file stays.
        run(rules, TransferOperation::Copy, sub("u"), overwrite);
        QCOMPARE(read(sub("u/x")), QByteArray("new content"));
        try {
            run(rules, TransferOperation::Move, sub("t"), overwrite);
            QFAIL("a folder where the file should go must stop the move");
        } catch (const UserError& error) {
            QCOMPARE(error.message(), QStringLiteral("대상에 같은 이름의 폴더가 있습니다."));
        }
        QVERIFY(QFile::exists(sub("o/x")));
    }

    void move_renames_on_one_volume_and_copies_across()
    {
        QDir().mkpath(sub("m/folder/kept"));
        test::write_file(sub("m/folder/one"), "1");
        test::write_file(sub("m/folder/kept/stay"), "2");
        struct stat before {};
        ::stat(QFile::encodeName(sub("m/folder/one")).constData(), &before);
        SelectionRules rules(local_);
        rules.set(sub("m/folder"), true);
        // "kept" is excluded, so the source folder must remain to hold it while "one" moves.
        rules.set(sub("m/folder/kept"), false);
        QDir().mkpath(sub("to"));
        run(rules, TransferOperation::Move, sub("to"));
        struct stat after {};
        ::stat(QFile::encodeName(sub("to/folder/one")).constData(), &after);
        QCOMPARE(after.st_ino, before.st_ino);  // renamed, not copied
        QVERIFY(QFile::exists(sub("m/folder/kept/stay")));  // the folder stays: it still holds an exception

        // /dev/shm serves as a second file system; the test skips unless its device number differs
        // from that of the test folder.
        QTemporaryDir other(QStringLiteral("/dev/shm/velmor-XXXXXX"));
        struct stat here {}, there {};
        // The comma expression stats the test folder only after /dev/shm was stat'ed successfully,
        // then compares the two device numbers.
        if (!other.isValid() || ::stat("/dev/shm", &there) != 0 ||
            (::stat(QFile::encodeName(dir_.path()).constData(), &here), here.st_dev == there.st_dev))
            QSKIP("no second file system to move across");
        SelectionRules across(local_);
        across.set(sub("to/folder"), true);
        // Across devices, the entries arrive in the other file system; with nothing excluded this
        // time, the source folder is removed.
        run(across, TransferOperation::Move, other.path());
        QCOMPARE(read(QDir(other.path()).filePath(QStringLiteral("folder/one"))), QByteArray("1"));
        QVERIFY(!QFile::exists(sub("to/folder")));  // every entry moved: the source folder is gone
    }

    void cancel_during_the_scan_writes_nothing()
    {
        test::make_files(sub("c"), 5);
        SelectionRules rules(local_);
        rules.set(sub("c"), true);
        // With an `after` of 0, cancel_requested is true from the start, so the run throws during
        // the scan and "out" is never created, which tree_of shows as an empty list.
        CancellingProgress cancel_now(0);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 run(rules, TransferOperation::Copy, sub("out"), {}, &cancel_now));
        QCOMPARE(tree_of(sub("out")), QStringList());
    }

    // The totals weigh the files of a large folder by their real size, as the
    // copy does, so the overall bar does not read full after the first file.
    void totals_weigh_every_file_of_a_large_folder()
    {
        QDir().mkpath(sub("big"));
        // 60 files of 100 bytes each: the first report is (0, 6000), known before any file is
        // copied.
        for (int i = 0; i < 60; ++i)
            test::write_file(sub(QStringLiteral("big/f%1").arg(i)), QByteArray(100, 'x'));
        SelectionRules rules(local_);
        rules.set(sub("big"), true);
        CancellingProgress watch(-1);
        run(rules, TransferOperation::Copy, sub("out"), {}, &watch);
        QCOMPARE(watch.totals.first(), (QPair<qint64, qint64>(0, 6000)));
        // Full only once the last file is in place (and in the closing report).
        const auto full = std::count(watch.totals.begin(), watch.totals.end(), QPair<qint64, qint64>(6000, 6000));
        // Exactly two reports reach (6000, 6000): one when the last file lands and the closing
        // one.
        QCOMPARE(full, 2);
        QCOMPARE(watch.totals.last(), (QPair<qint64, qint64>(6000, 6000)));
    }

    // A file deleted by someone else between the scan and its turn is left out
    // without ending the run; the rest is copied and the totals still close.
    void a_file_gone_since_the_scan_is_left_out()
    {
        test::write_file(sub("src/d/a.txt"), "a");
        test::write_file(sub("src/d/b.txt"), "bb");
        test::write_file(sub("src/d/c.txt"), "c");
        SelectionRules rules(local_);
        rules.set(sub("src/d"), true);
        struct Remover final : TransferProgress {
            QString victim;
            QList<QPair<qint64, qint64>> files;
            void set_current_file(const QString&, qint64, qint64) override {}
            void set_total(qint64, qint64 total, qint64 done, qint64 count) override
            {
                // A positive total with no files done marks the first report after the scan; b.txt
                // (2 bytes) is removed at that moment.
                if (total > 0 && done == 0)
                    QFile::remove(victim);  // right after the scan
                files.append({done, count});
            }
            bool cancel_requested() const override { return false; }
        } remover;
        remover.victim = sub("src/d/b.txt");
        const auto [files, bytes] = run(rules, TransferOperation::Copy, sub("out"), {}, &remover);
        QCOMPARE(files, 2);
        QCOMPARE(bytes, 2);
        QCOMPARE(tree_of(sub("out")), (QStringList{"d", "d/a.txt", "d/c.txt"}));
        // The scan counted 3 files; at the end the count has shrunk to 2 with 2 done, and the
        // bytes are a.txt + c.txt = 2.
        QCOMPARE(remover.files.first(), (QPair<qint64, qint64>(0, 3)));
        QCOMPARE(remover.files.last(), (QPair<qint64, qint64>(2, 2)));
    }

    void zero_byte_files_move_the_bar()
    {
        QDir().mkpath(sub("z"));
        // An empty file counts as one unit, so the bar goes from (0, 1) to (1, 1) rather than
        // staying at 0 of 0.
        test::write_file(sub("z/empty"), {});
        SelectionRules rules(local_);
        rules.set(sub("z/empty"), true);
        CancellingProgress watch(-1);
        run(rules, TransferOperation::Copy, sub("zz"), {}, &watch);
        QCOMPARE(watch.totals.first(), (QPair<qint64, qint64>(0, 1)));
        QCOMPARE(watch.totals.last(), (QPair<qint64, qint64>(1, 1)));
    }

    void names_of_255_bytes_copy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("local_destination");
        const QString hangul = QString(85, QChar(0xD55C));  // 85 syllables of 3 bytes each
        // 251 ASCII bytes plus 4 for ".txt" make 255, the length the Hangul row reaches with 85
        // three-byte syllables.
        const QString latin = QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
        QTest::newRow("85 Hangul syllables, local") << hangul << true;
        QTest::newRow("251 characters + .txt, local") << latin << true;
        QTest::newRow("85 Hangul syllables, server") << hangul << false;
        QTest::newRow("251 characters + .txt, server") << latin << false;
    }
    void names_of_255_bytes_copy()
    {
        QFETCH(QString, name);
        QFETCH(bool, local_destination);
        QCOMPARE(QFile::encodeName(name).size(), 255);
        QDir().mkpath(sub("long/folder"));
        test::write_file(sub("long/folder/") + name, "long name");
        QDir().mkpath(sub("out"));
        SelectionRules rules(local_);
        rules.set(sub("long/folder"), true);
        // The server rows copy to "/" of a test::FolderBackend rooted at "out", so both kinds of
        // row end in the same folder.
        auto server = std::make_shared<test::FolderBackend>(sub("out"));
        const auto [files, bytes] = local_destination ? run(rules, TransferOperation::Copy, sub("out"))
                                                      : run(rules, TransferOperation::Copy, QStringLiteral("/"), {},
                                                            nullptr, server);
        QCOMPARE(files, 1);
        QCOMPARE(bytes, 9);
        QCOMPARE(read(sub("out/folder/") + name), QByteArray("long name"));
        // Only the folder and the file remain, so no temporary sits beside the 255-byte name.
        QCOMPARE(tree_of(sub("out")), (QStringList{"folder", "folder/" + name}));  // no temporary left
    }

    void into_itself_through_links_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        const QString inside = QStringLiteral("원본 폴더 내부로는 복사/이동할 수 없습니다.");
        // "link" points to p/src and "plink" to p. In the last row, src goes into plink, which
        // resolves to p, the folder that already holds src, so it counts as the same place.
        QTest::newRow("destination through a link to the source") << "src" << "link/sub" << inside;
        QTest::newRow("destination is the link to the source") << "src" << "link" << inside;
        QTest::newRow("source is a link, destination inside its target") << "link" << "src/sub" << inside;
        QTest::newRow("same place through a link to the parent") << "src" << "plink" << "원본과 대상이 같습니다.";
    }
    void into_itself_through_links()
    {
        QFETCH(QString, root);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        QDir().mkpath(sub("p/src/inner"));
        test::write_file(sub("p/src/a.txt"), "a");
        QVERIFY(QFile::link(sub("p/src"), sub("p/link")));
        QVERIFY(QFile::link(sub("p"), sub("p/plink")));
        const QStringList before = tree_of(sub("p"));
        SelectionRules rules(local_);
        rules.set(sub("p/") + root, true);
        // Both operations must be refused with the same message, and comparing with the tree taken
        // beforehand shows nothing was made.
        for (const TransferOperation operation : {TransferOperation::Copy, TransferOperation::Move}) {
            try {
                run(rules, operation, sub("p/") + destination);
                QFAIL("a copy into the source through a link must be refused");
            } catch (const UserError& error) {
                QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
            }
            QCOMPARE(tree_of(sub("p")), before);  // refused before anything was made
        }
    }

    void special_files_are_skipped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("link to a device that never ends") << "device";
    }
    void special_files_are_skipped()
    {
        QFETCH(QString, kind);
        QDir().mkpath(sub("s"));
        test::write_file(sub("s/a.txt"), "abc");
        const QString special = sub("s/special");
        // The special entry is a FIFO, a bound socket, or a symbolic link to /dev/zero, whose
        // content never ends.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0644), 0);
        else if (kind == QLatin1String("socket"))
            QVERIFY(make_socket(special));
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), special));
        QVERIFY(!local_->list_entries(sub("s")).isEmpty());
        // Listings include the special entry, so leaving it out is the engine's doing.
        QCOMPARE(local_->list_entries(sub("s")).size(), 2);  // listings keep it

        // As part of a folder and as a selected item of its own, for copy and move.
        for (const TransferOperation operation : {TransferOperation::Copy, TransferOperation::Move}) {
            QDir(sub("out")).removeRecursively();
            SelectionRules rules(local_);
            rules.set(sub("s"), true);
            TransferEngine engine(local_, local_, rules, operation, sub("out"), {}, nullptr, nullptr);
            const auto [files, bytes] = engine.run();
            // Only a.txt (3 bytes) is transferred; the special entry is reported once in skipped()
            // and remains in the source.
            QCOMPARE(files, 1);
            QCOMPARE(bytes, 3);
            QCOMPARE(tree_of(sub("out")), (QStringList{"s", "s/a.txt"}));
            QCOMPARE(engine.skipped().size(), 1);
            QCOMPARE(engine.skipped().first().path, special);
            QVERIFY(QFileInfo(special).isSymLink() || QFileInfo::exists(special));  // left in the source
            // A move takes a.txt out of the source, so it is written back afterwards.
            if (operation == TransferOperation::Move)
                test::write_file(sub("s/a.txt"), "abc");
        }
        SelectionRules alone(local_);
        alone.set(special, true);
        TransferEngine engine(local_, local_, alone, TransferOperation::Copy, sub("out2"), {}, nullptr, nullptr);
        // Selecting only the special entry transfers nothing and makes no out2 folder, yet still
        // reports the entry as skipped.
        QCOMPARE(engine.run(), (std::pair<qint64, qint64>(0, 0)));
        QCOMPARE(engine.skipped().size(), 1);
        QCOMPARE(tree_of(sub("out2")), QStringList());
    }

    void names_not_valid_utf8_are_named_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a file") << false;
        QTest::newRow("a folder") << true;
    }
    void names_not_valid_utf8_are_named()
    {
        QFETCH(bool, folder);
        QDir().mkpath(sub("u"));
        // The bytes 0xFF and 0xFE never occur in UTF-8, so the name cannot be decoded as text.
        const QByteArray raw("bad\xff\xfe");
        if (folder)
            QCOMPARE(::mkdir((QFile::encodeName(sub("u")) + '/' + raw).constData(), 0755), 0);
        else
            QVERIFY(make_raw_file(sub("u"), raw));
        SelectionRules rules(local_);
        rules.set(sub("u"), true);
        QString message;
        try {
            run(rules, TransferOperation::Copy, sub("out"));
        } catch (const UserError& error) {
            message = error.message();
        }
        // Qt cannot name it either, so the fixture goes the way it came.
        const QByteArray raw_path = QFile::encodeName(sub("u")) + '/' + raw;
        // The raw entry is removed before the message is checked, since a failing check returns at
        // once and would leave it for the next test.
        QCOMPARE(folder ? ::rmdir(raw_path.constData()) : ::unlink(raw_path.constData()), 0);
        QVERIFY2(message.startsWith(QStringLiteral("이름을 읽을 수 없습니다: ")), qPrintable(message));
    }

    void copies_keep_time_and_permissions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("streamed");
        // Kernel rows copy through local_ and streamed rows through WrappedLocal. The kept mode is
        // the source mode with set-uid and set-gid cleared, so 06755 becomes 0755.
        QTest::newRow("plain file, kernel copy") << 0640 << 0640 << false;
        QTest::newRow("script stays executable, kernel copy") << 0755 << 0755 << false;
        QTest::newRow("script stays executable, streamed") << 0755 << 0755 << true;
        QTest::newRow("read-only file, streamed") << 0444 << 0444 << true;
        QTest::newRow("set-uid and set-gid are dropped") << 06755 << 0755 << false;
    }

    void copies_keep_time_and_permissions()
    {
        QFETCH(int, mode);
        QFETCH(int, kept);
        QFETCH(bool, streamed);
        QDir().mkpath(sub("src"));
        test::write_file(sub("src/run.sh"), "#!/bin/sh\necho hi\n");
        QVERIFY(::chmod(QFile::encodeName(sub("src/run.sh")).constData(), static_cast<mode_t>(mode)) == 0);
        set_mtime(sub("src/run.sh"), 1000000000);
        SelectionRules rules(local_);
        rules.set(sub("src/run.sh"), true);
        QDir().mkpath(sub("dst"));
        run(rules, TransferOperation::Copy, sub("dst"), {}, nullptr,
            streamed ? std::make_shared<WrappedLocal>() : nullptr);
        const struct stat copy = stat_of(sub("dst/run.sh"));
        QCOMPARE(static_cast<qint64>(copy.st_mtim.tv_sec), 1000000000);
        // Masking with 07777 keeps the special bits in the comparison, so a set-uid bit that was
        // kept would show.
        QCOMPARE(static_cast<int>(copy.st_mode & 07777), kept);
        QCOMPARE(read(sub("dst/run.sh")), QByteArray("#!/bin/sh\necho hi\n"));
    }

    // New files in folders the copy makes are written several at once; the
    // tree still arrives whole, every file and folder with its source's time.
    void a_large_new_tree_arrives_whole_with_its_times()
    {
        for (int d = 0; d < 3; ++d) {
            const QString folder = sub(QStringLiteral("src/tree/d%1").arg(d));
            for (int f = 0; f < 300; ++f) {
                const QString file = QStringLiteral("%1/f%2").arg(folder).arg(f);
                // Sizes (f*37)%3000 run from 0 bytes (f=0) up to 2999, and each folder adds a 3
                // MiB big.bin: 3 × 300 + 3 = 903 files.
                test::write_file(file, test::random_bytes((f * 37) % 3000));
                set_mtime(file, 1000000000 + d * 1000 + f);
            }
            test::write_file(folder + QStringLiteral("/big.bin"), test::random_bytes(3 << 20));
            // Folder times are set after their files are written, since writing into a folder
            // changes its modification time; src/tree is set last for the same reason.
            set_mtime(folder, 1100000000 + d);
        }
        set_mtime(sub("src/tree"), 1200000000);
        SelectionRules rules(local_);
        rules.set(sub("src/tree"), true);
        CancellingProgress watch(-1);
        const auto [files, bytes] = run(rules, TransferOperation::Copy, sub("out"), {}, &watch);
        QCOMPARE(files, 903);
        // test::tree_of maps paths to contents, so this compares the bytes of every file, not just
        // the names.
        QCOMPARE(test::tree_of(sub("out/tree")), test::tree_of(sub("src/tree")));
        for (int d = 0; d < 3; ++d) {
            const QString folder = QStringLiteral("out/tree/d%1").arg(d);
            QCOMPARE(static_cast<qint64>(stat_of(sub(folder)).st_mtim.tv_sec), qint64(1100000000 + d));
            QCOMPARE(static_cast<qint64>(stat_of(sub(folder + QStringLiteral("/f299"))).st_mtim.tv_sec),
                     qint64(1000000000 + d * 1000 + 299));
        }
        QCOMPARE(static_cast<qint64>(stat_of(sub("out/tree")).st_mtim.tv_sec), qint64(1200000000));
        QCOMPARE(watch.totals.last().first, watch.totals.last().second);
    }

    // Cancelled while files are being written side by side: what stands is
    // whole, the rest is not there at all, and no temporary is left behind.
    void a_cancelled_parallel_copy_leaves_only_whole_files()
    {
        for (int f = 0; f < 600; ++f)
            test::write_file(sub(QStringLiteral("src/many/f%1").arg(f)), test::random_bytes(1000 + f));
        SelectionRules rules(local_);
        rules.set(sub("src/many"), true);
        struct CancelAfter final : TransferProgress {
            bool cancel = false;
            void set_current_file(const QString&, qint64, qint64) override {}
            // Cancels from the first report with at least 100 files done; the flag stays set after
            // that.
            void set_total(qint64, qint64, qint64 files_done, qint64) override { cancel = cancel || files_done >= 100; }
            bool cancel_requested() const override { return cancel; }
        } progress;
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, run(rules, TransferOperation::Copy, sub("out"), {}, &progress));
        const QMap<QString, QByteArray> copied = test::tree_of(sub("out/many"));
        // At least 100 whole files exist and fewer than all 600. None carries the ".vdz-" prefix,
        // and each matches its source byte for byte.
        QVERIFY(copied.size() >= 100);
        QVERIFY(copied.size() < 600);
        for (auto it = copied.begin(); it != copied.end(); ++it) {
            QVERIFY2(!it.key().startsWith(QLatin1String(".vdz-")), qPrintable(it.key()));
            QCOMPARE(it.value(), read(sub("src/many/") + it.key()));
        }
    }

    void copied_folders_keep_their_time_data()
    {
        QTest::addColumn<bool>("merged");
        QTest::newRow("folders the copy makes take the source's time") << false;
        QTest::newRow("a folder merged into keeps its own time") << true;
    }

    void copied_folders_keep_their_time()
    {
        QFETCH(bool, merged);
        QDir().mkpath(sub("src/top/inner"));
        test::write_file(sub("src/top/inner/f.txt"), "f");
        test::write_file(sub("src/top/g.txt"), "g");
        set_mtime(sub("src/top/inner"), 1100000000);
        set_mtime(sub("src/top"), 1200000000);
        // In the merged row, dst/top exists beforehand with a time of its own.
        if (merged) {
            QDir().mkpath(sub("dst/top"));
            set_mtime(sub("dst/top"), 1300000000);
        }
        QDir().mkpath(sub("dst"));
        SelectionRules rules(local_);
        rules.set(sub("src/top"), true);
        run(rules, TransferOperation::Copy, sub("dst"));
        QCOMPARE(static_cast<qint64>(stat_of(sub("dst/top/inner")).st_mtim.tv_sec), 1100000000);
        const qint64 top = stat_of(sub("dst/top")).st_mtim.tv_sec;
        // A folder merged into does not take the source's time. Files written into it move its
        // time on, so the test only checks that it differs from 1200000000.
        if (merged)
            QVERIFY(top != 1200000000);  // its own, moved on by what the copy wrote into it
        else
            QCOMPARE(top, 1200000000);
    }

    void zip_members_keep_their_time_and_mode()
    {
        QDir().mkpath(sub("pack"));
        test::write_file(sub("pack/tool.sh"), "#!/bin/sh\n");
        QVERIFY(::chmod(QFile::encodeName(sub("pack/tool.sh")).constData(), 0755) == 0);
        set_mtime(sub("pack/tool.sh"), 1000000000);  // an even second: DOS times count in twos
        QProcess zip;
        zip.setWorkingDirectory(sub("pack"));
        // -q silences zip's output and -X leaves out extra file attributes.
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-X"), sub("a.zip"), QStringLiteral("tool.sh")});
        QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        auto archive = std::make_shared<ZipBackend>(sub("a.zip"));
        SelectionRules rules(archive);
        // Paths inside the archive backend start at "/".
        rules.set(QStringLiteral("/tool.sh"), true);
        QDir().mkpath(sub("dst"));
        TransferEngine engine(archive, local_, rules, TransferOperation::Copy, sub("dst"), {}, nullptr, nullptr);
        engine.run();
        const struct stat copy = stat_of(sub("dst/tool.sh"));
        QCOMPARE(static_cast<qint64>(copy.st_mtim.tv_sec), 1000000000);
        QCOMPARE(static_cast<int>(copy.st_mode & 0777), 0755);
    }

    void verify_catches_a_changed_copy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("flip_on_write");
        QTest::addColumn<bool>("flip_on_read_back");
        // Per the row names, "local" storage is compared byte for byte and "remote" by digest; a
        // flip on read-back touches only temporaries.
        QTest::newRow("byte flipped on write, local storage compared byte for byte")
            << QStringLiteral("local") << true << false;
        QTest::newRow("byte flipped on read-back, remote storage compared by digest")
            << QStringLiteral("remote") << false << true;
        QTest::newRow("byte flipped on write, remote storage") << QStringLiteral("remote") << true << false;
        QTest::newRow("sound copy passes, local") << QStringLiteral("local") << false << false;
        QTest::newRow("sound copy passes, remote") << QStringLiteral("remote") << false << false;
    }

    void verify_catches_a_changed_copy()
    {
        QFETCH(QString, kind);
        QFETCH(bool, flip_on_write);
        QFETCH(bool, flip_on_read_back);
        // 3 MiB plus 5 bytes of 'v', so the copy spans several megabytes.
        const QByteArray data = QByteArray(3 * 1048576 + 5, 'v');
        QDir().mkpath(sub("src"));
        QDir().mkpath(sub("dst"));
        test::write_file(sub("src/data.bin"), data);
        // An existing destination, answered with Overwrite, shows below that a failed check leaves
        // the old file in place.
        test::write_file(sub("dst/data.bin"), "the old file");
        auto destination = std::make_shared<WrappedLocal>();
        destination->kind_name = kind;
        destination->flip_on_write = flip_on_write;
        destination->flip_on_read_back = flip_on_read_back;
        SelectionRules rules(local_);
        rules.set(sub("src/data.bin"), true);
        TransferEngine engine(local_, destination, rules, TransferOperation::Copy, sub("dst"),
                              [](const QString&, const QString&) { return ConflictAnswer{ConflictChoice::Overwrite}; },
                              nullptr, nullptr);
        engine.set_verify(true);
        if (!flip_on_write && !flip_on_read_back) {
            engine.run();
            QCOMPARE(read(sub("dst/data.bin")), data);
            return;
        }
        QString message;
        try {
            engine.run();
        } catch (const UserError& error) {
            message = error.message();
        }
        // The message names both the source and the destination path.
        QCOMPARE(message, QStringLiteral("검증 실패: 복사한 파일이 원본과 다릅니다.\n원본: %1\n대상: %2")
                              .arg(sub("src/data.bin"), sub("dst/data.bin")));
        // The bad copy never took the name, and nothing of it is left.
        QCOMPARE(read(sub("dst/data.bin")), QByteArray("the old file"));
        QCOMPARE(tree_of(sub("dst")), QStringList{"data.bin"});
    }

    void a_failed_or_cancelled_file_keeps_the_old_destination()
    {
        QDir().mkpath(sub("big"));
        test::write_file(sub("big/data"), QByteArray(3 * 1048576, 'n'));
        QDir().mkpath(sub("keep"));
        test::write_file(sub("keep/data"), "the old file");
        SelectionRules rules(local_);
        rules.set(sub("big/data"), true);
        const auto overwrite = [](const QString&, const QString&) { return ConflictAnswer{ConflictChoice::Overwrite}; };

        // Cancels once the current file has 1 MiB of its 3 MiB copied.
        CancellingProgress cancel_later(1048576);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 run(rules, TransferOperation::Copy, sub("keep"), overwrite, &cancel_later));
        QCOMPARE(read(sub("keep/data")), QByteArray("the old file"));
        QCOMPARE(tree_of(sub("keep")), QStringList{"data"});
        QVERIFY(QFile::exists(sub("big/data")));

        auto failing = std::make_shared<WrappedLocal>();
        // This backend throws once at least one chunk has been written; the old file must again
        // survive, with no temporary left.
        failing->fail_after_first_chunk = true;
        QVERIFY_THROWS_EXCEPTION(BackendError, run(rules, TransferOperation::Copy, sub("keep"), overwrite, nullptr, failing));
        QCOMPARE(read(sub("keep/data")), QByteArray("the old file"));
        QCOMPARE(tree_of(sub("keep")), QStringList{"data"});
    }
};

QTEST_GUILESS_MAIN(TestTransferEngine)
#include "test_transfer_engine.moc"
