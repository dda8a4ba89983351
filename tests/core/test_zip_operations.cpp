#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/operations/zip_operations.h"
#include "core/selection/selection_rules.h"
#include "support/libzip_oracle.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

int run(const QString& program, const QStringList& args, const QString& cwd)
{
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.start(program, args);
    process.waitForFinished(120000);
    return process.exitCode();
}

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

    void tools_accept(const QString& archive)
    {
        QCOMPARE(run(QStringLiteral("unzip"), {"-tq", archive}, dir_.path()), 0);
        QCOMPARE(run(QStringLiteral("7z"), {"t", archive}, dir_.path()), 0);
    }

private Q_SLOTS:
    void init()
    {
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
        rules.set(sub("work"), true);
        rules.set(sub("work/skip.txt"), false);
        rules.set(sub("work/only_unchecked/x.txt"), false);
        // The archive goes into the very folder being compressed.
        CompressionEngine engine(local_, rules, rules.selected_roots(), sub("work/out.zip"), nullptr, nullptr);
        const auto [files, weight] = engine.run();
        QCOMPARE(files, 2);
        QCOMPARE(weight, 7);
        QCOMPARE(members(sub("work/out.zip")),
                 (QStringList{"/work/", "/work/only_unchecked/", "/work/keep.txt", "/work/old.txt"}));
        tools_accept(sub("work/out.zip"));
        QCOMPARE(test::libzip_read(sub("work/out.zip"), QStringLiteral("work/keep.txt")), QByteArray("keep"));
        QCOMPARE(test::libzip_read(sub("work/out.zip"), QStringLiteral("work/old.txt")), QByteArray("old"));
        ZipBackend zip(sub("work/out.zip"));
        const QList<Entry> entries = zip.list_entries(QStringLiteral("/work"));
        QCOMPARE(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entries.last().mtime)).date(), QDate(1980, 1, 1));
    }

    void cancelling_leaves_no_archive_and_keeps_an_old_one()
    {
        test::make_files(sub("many"), 5);
        test::write_file(sub("existing.zip"), "previous archive");
        SelectionRules rules(local_);
        rules.set(sub("many"), true);
        CancelAfter cancel(2);
        CompressionEngine engine(local_, rules, rules.selected_roots(), sub("existing.zip"), &cancel, nullptr);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, engine.run());
        QFile file(sub("existing.zip"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("previous archive"));
        QVERIFY(!QFile::exists(sub("existing.zip.part")));
    }

    void extraction_refuses_unsafe_paths()
    {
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
            QCOMPARE(error.message(), QStringLiteral("안전하지 않은 ZIP 경로입니다: ../evil.txt"));
        }
        QVERIFY(QDir(sub("dest")).isEmpty());
        QVERIFY(!QFile::exists(sub("evil.txt")));
        safe_extract_zip(sub("abs.zip"), sub("dest"));
        QVERIFY(QFile::exists(sub("dest/abs/x.txt")));
        QVERIFY(QFile::exists(sub("dest/win/y.txt")));
    }

    void stored_links_come_out_as_plain_files()
    {
        QDir().mkpath(sub("l"));
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), sub("l/link")));
        QCOMPARE(run(QStringLiteral("zip"), {"-q", "-y", sub("link.zip"), "link"}, sub("l")), 0);
        QDir().mkpath(sub("out"));
        safe_extract_zip(sub("link.zip"), sub("out"));
        const QFileInfo extracted(sub("out/link"));
        QVERIFY(extracted.exists());
        QVERIFY(!extracted.isSymLink());
        QFile file(sub("out/link"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("/etc/hostname"));
    }
};

QTEST_GUILESS_MAIN(TestZipOperations)
#include "test_zip_operations.moc"
