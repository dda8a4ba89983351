/*
 * Tests DeletionWalk, which removes the roots picked by SelectionRules through a backend, either
 * permanently or through a to_trash hook, and also tests moving files into a freedesktop-style
 * trash. Each test starts from the emptied temporary folder that init prepares. It marks items
 * checked or excepted, runs the walk over rules.selected_roots() and compares what is left on
 * disk. Hooks stand in for the trash and for the question asked after the trash refuses an item,
 * and a "no" answer comes back as OperationCancelled. The ZIP test counts how many times a
 * ZipBackend rewrites its directory, and the two trash tests read the moved files and their
 * .trashinfo records.
 */
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/operations/deletion.h"
#include "core/selection/selection_rules.h"
#include "platform/freedesktop_trash.h"
#include "support/core_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmor;

class TestDeletion : public QObject {
    Q_OBJECT

private:
    // One temporary folder serves every test function and every data row; init empties it instead
    // of making a new one.
    QTemporaryDir dir_;
    std::shared_ptr<LocalBackend> local_ = std::make_shared<LocalBackend>();

    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    // Lists what is left under dir_, as paths relative to it, for comparison with the expected
    // lists.
    QStringList tree() const { return test::relative_tree(dir_.path()); }

private Q_SLOTS:
    void init()
    {
        // Removing and recreating the folder keeps its path but clears anything an earlier row
        // left behind.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void exceptions_survive_data()
    {
        QTest::addColumn<bool>("recycle");
        QTest::newRow("permanent") << false;
        QTest::newRow("to the recycle bin") << true;
    }
    void exceptions_survive()
    {
        QFETCH(bool, recycle);
        // a.txt sits directly in top, b.txt in a fully checked sub-folder, and two files in the
        // excepted keep folder, one of them nested.
        for (const char* file : {"top/a.txt", "top/full/b.txt", "top/keep/c.txt", "top/keep/deep/d.txt"})
            test::write_file(sub(QLatin1String(file)), "x");
        SelectionRules rules(local_);
        rules.set(sub("top"), true);
        // keep is an exception inside the checked top, so top itself must survive as the parent of
        // kept items.
        rules.set(sub("top/keep"), false);
        QStringList trashed;
        DeletionWalk::Hooks hooks;
        if (recycle)
            hooks.to_trash = [&trashed](const QString& path) {
                trashed.append(path);
                return QDir(path).exists() ? (QDir(path).removeRecursively(), QString()) : (QFile::remove(path), QString());
            };
        DeletionWalk walk(local_, rules, recycle ? DeleteMode::Recycle : DeleteMode::Permanent, hooks);
        walk.run(rules.selected_roots());
        // Only the excepted branch and its parent survive: top/full and top/a.txt are gone.
        QCOMPARE(tree(), (QStringList{"top", "top/keep", "top/keep/c.txt", "top/keep/deep", "top/keep/deep/d.txt"}));
        if (recycle)  // the fully checked sub-folder went in one step
            QCOMPARE(trashed, (QStringList{sub("top/full"), sub("top/a.txt")}));
    }

    void link_to_a_folder_is_deleted_as_a_link_data()
    {
        QTest::addColumn<QString>("checked");
        QTest::newRow("the link itself checked") << "holder/link";
        QTest::newRow("inside a checked folder") << "holder";
    }
    void link_to_a_folder_is_deleted_as_a_link()
    {
        QFETCH(QString, checked);
        test::write_file(sub("target/precious.txt"), "keep me");
        QDir().mkpath(sub("holder"));
        // holder/link is a symbolic link to the target folder, which holds a file that must not be
        // touched.
        QVERIFY(QFile::link(sub("target"), sub("holder/link")));
        SelectionRules rules(local_);
        rules.set(sub(checked), true);
        DeletionWalk walk(local_, rules, DeleteMode::Permanent, {});
        walk.run(rules.selected_roots());
        // The link is gone in both rows, whether it was checked itself or reached inside a checked
        // folder.
        QVERIFY(!QFileInfo(sub("holder/link")).isSymLink());
        // The walk removed the link without following it into target.
        QVERIFY(QFile::exists(sub("target/precious.txt")));
    }

    void recycle_refusal_asks_once_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes: every refused item deleted for good") << true << QStringList{};
        QTest::newRow("no: the command stops at the first refusal")
            << false << QStringList{"top", "top/b.txt", "top/c.txt"};
    }
    void recycle_refusal_asks_once()
    {
        QFETCH(bool, answer);
        QFETCH(QStringList, left);
        for (const char* file : {"top/a.txt", "top/b.txt", "top/c.txt"})
            test::write_file(sub(QLatin1String(file)), "x");
        SelectionRules rules(local_);
        rules.set(sub("top"), true);
        rules.set(sub("top/none"), false);  // an exception, so the folder is walked item by item
        int asked = 0;
        DeletionWalk::Hooks hooks;
        // Only a.txt really goes to the trash; every other path is refused with the reason
        // "refused", and "?" is returned if removing a.txt fails.
        hooks.to_trash = [this](const QString& path) {
            if (path == sub("top/a.txt"))
                return QFile::remove(path) ? QString() : QStringLiteral("?");
            return QStringLiteral("refused");
        };
        // The question says yes only for the expected refusal reason and only in the "yes" row.
        hooks.ask_permanent = [&](const QString&, const QString& reason) {
            ++asked;
            return reason == QLatin1String("refused") && answer;
        };
        DeletionWalk walk(local_, rules, DeleteMode::Recycle, hooks);
        bool cancelled = false;
        try {
            walk.run(rules.selected_roots());
        } catch (const OperationCancelled&) {
            cancelled = true;
        }
        // b.txt and c.txt are both refused, yet the question is asked just once, so the answer
        // covers the rest of the walk.
        QCOMPARE(asked, 1);
        // A "no" answer ends the walk with OperationCancelled.
        QCOMPARE(cancelled, !answer);
        QCOMPARE(tree(), left);
    }

    void zip_folder_goes_in_one_directory_update()
    {
        // Ten thousand files make a per-entry rewrite of the archive directory easy to detect.
        test::make_files(sub("content/tree/many"), 10000);
        test::write_file(sub("content/keep/k.txt"), "k");
        test::ToolOptions options;
        options.working_dir = sub("content");
        const test::ToolResult zipped =
            test::run_tool(QStringLiteral("zip"), {"-q", "-r", "-0", sub("big.zip"), "tree", "keep"}, options);
        QVERIFY2(zipped.code == 0, qPrintable(zipped.err));
        auto zip = std::make_shared<ZipBackend>(sub("big.zip"));
        SelectionRules rules(zip);
        // Inside the archive, paths start at "/" and match the entry names made above.
        rules.set(QStringLiteral("/tree"), true);
        DeletionWalk walk(zip, rules, DeleteMode::Permanent, {});
        walk.run(rules.selected_roots());
        // Removing the whole folder rewrote the archive's directory exactly once.
        QCOMPARE(zip->directory_updates(), 1);
        QVERIFY(!zip->exists(QStringLiteral("/tree")));
        QVERIFY(zip->exists(QStringLiteral("/keep/k.txt")));
        // The archive is closed before unzip -t checks that the rewritten file is still a valid
        // archive.
        zip->close();
        const test::ToolResult checked = test::run_tool(QStringLiteral("unzip"), {"-t", "-q", sub("big.zip")});
        QVERIFY2(checked.code == 0, qPrintable(checked.out + checked.err));
    }

    void home_trash_keeps_where_it_came_from()
    {
        test::write_file(sub("item one.txt"), "x");
        const QString trash = sub("data/Trash");
        // An empty string from the move means success.
        QCOMPARE(platform::move_to_freedesktop_trash(sub("item one.txt"), trash), QString());
        test::write_file(sub("item one.txt"), "y");
        // A second item with the same name must not replace the first; it is stored as "item
        // one.txt 2".
        QCOMPARE(platform::move_to_freedesktop_trash(sub("item one.txt"), trash), QString());
        QVERIFY(!QFile::exists(sub("item one.txt")));
        QVERIFY(QFile::exists(trash + "/files/item one.txt"));
        QVERIFY(QFile::exists(trash + "/files/item one.txt 2"));
        QFile info(trash + "/info/item one.txt 2.trashinfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QByteArray record = info.readAll();
        // The record gives the original absolute path, percent-encoded except for "/", so the
        // space becomes %20.
        QVERIFY2(record.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(sub("item one.txt"), "/") +
                                   "\nDeletionDate="),
                 record.constData());
    }

    void other_volume_uses_its_own_trash()
    {
        // A file on another mount is renamed into that mount's trash, never copied home.
        struct stat home_stat {}, shm_stat {};
        // Skips unless /dev/shm exists, is writable and lies on a different device from dir_.
        if (::stat(QFile::encodeName(dir_.path()).constData(), &home_stat) != 0 ||
            ::stat("/dev/shm", &shm_stat) != 0 || home_stat.st_dev == shm_stat.st_dev || ::access("/dev/shm", W_OK) != 0)
            QSKIP("no second writable volume at /dev/shm");
        // The per-user trash at the top of that volume is named .Trash- followed by the numeric
        // user id.
        const QString volume_trash = QStringLiteral("/dev/shm/.Trash-%1").arg(::getuid());
        // Records whether the trash folder existed beforehand, so the test removes only what it
        // created.
        const bool existed = QFileInfo::exists(volume_trash);
        QTemporaryDir there(QStringLiteral("/dev/shm/vdz-trash-XXXXXX"));
        QVERIFY(there.isValid());
        const QString item = there.filePath(QStringLiteral("on_shm.txt"));
        test::write_file(item, "x");
        // The home trash is passed in, yet the item must end up in the trash of its own volume.
        QCOMPARE(platform::move_to_freedesktop_trash(item, sub("data/Trash")), QString());
        QVERIFY(!QFile::exists(item));
        const QString name = QStringLiteral("on_shm.txt");
        QVERIFY(QFile::exists(volume_trash + "/files/" + name));
        QFile info(volume_trash + "/info/" + name + ".trashinfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QByteArray record = info.readAll();
        info.close();
        // Relative to the volume's top, as the layout asks for its own trash.
        QVERIFY2(record.contains("\nPath=" + QDir(QStringLiteral("/dev/shm")).relativeFilePath(item).toUtf8() + "\n"),
                 record.constData());
        // Nothing was copied into the home trash.
        QVERIFY(!QFileInfo::exists(sub("data/Trash/files/on_shm.txt")));
        if (!existed)  // made for this user alone
            QCOMPARE(QFileInfo(volume_trash).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                     QFile::Permissions());
        // Cleans up only this test's entries, and removes the whole folder only when the test
        // created it.
        QFile::remove(volume_trash + "/files/" + name);
        QFile::remove(volume_trash + "/info/" + name + ".trashinfo");
        if (!existed)
            QDir(volume_trash).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestDeletion)
#include "test_deletion.moc"
