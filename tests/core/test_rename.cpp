/*
 * Tests item-name validation, the moving of selection rules when a folder is renamed, and
 * rename_replacing on the local backend. Each test works in a temporary folder that init empties
 * and recreates before every slot, so tree() lists only the files that the test itself made. In
 * these tests rename_replacing returns an empty string on success. It throws BackendError when the
 * source is missing, and afterwards the target it set aside is back in place.
 */
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/operations/rename.h"
#include "core/selection/selection_rules.h"
#include "support/core_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

QByteArray read(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so a failed comparison shows that text
    // rather than an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class TestRename : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Shared because SelectionRules takes a shared backend. The default constructor uses the
    // host's own path style.
    std::shared_ptr<LocalBackend> local_ = std::make_shared<LocalBackend>();

    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    QStringList tree() const { return test::relative_tree(dir_.path()); }

private Q_SLOTS:
    void init()
    {
        // Removing the folder and making it again keeps the same path while dropping everything an
        // earlier slot left behind.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // Names that are empty, "." or "..", or that contain either separator, are refused. A
        // leading dot is allowed.
        QTest::newRow("plain") << "report 2.txt" << true;
        QTest::newRow("leading dot") << ".hidden" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(valid_item_name(name), valid);
    }

    void rules_follow_a_renamed_folder()
    {
        SelectionRules rules(local_);
        rules.set(sub("old"), true);
        rules.set(sub("old/sub"), false);
        rules.set(sub("old/sub/again.txt"), true);
        rules.set(sub("older/x"), true);  // shares the prefix, not the folder
        // moved_rules rewrites every rule key under old to the same place under new. After that no
        // rule covers old/file.txt, so it is no longer selected.
        SelectionRules moved(local_, moved_rules(*local_, rules.rules(), sub("old"), sub("new")));
        QVERIFY(moved.effective(sub("new/file.txt")));
        QCOMPARE(moved.visual_state(sub("new/sub")), Qt::PartiallyChecked);
        QVERIFY(!moved.effective(sub("new/sub/other.txt")));
        QVERIFY(moved.effective(sub("new/sub/again.txt")));
        QVERIFY(moved.effective(sub("older/x")));
        QVERIFY(!moved.effective(sub("old/file.txt")));
    }

    void overwrite_onto_a_folder()
    {
        test::write_file(sub("mine/new.txt"), "mine");
        test::write_file(sub("theirs/old.txt"), "theirs");
        test::write_file(sub("theirs/deep/more.txt"), "more");
        // Overwriting a folder removes all of the target's earlier contents, including the nested
        // deep folder. Only the source's files remain, under the target's name.
        QCOMPARE(rename_replacing(*local_, sub("mine"), sub("theirs"), true), QString());
        QCOMPARE(tree(), (QStringList{"theirs", "theirs/new.txt"}));
    }

    void overwrite_file_onto_file_replaces_in_one_step()
    {
        test::write_file(sub("a.txt"), "new");
        test::write_file(sub("b.txt"), "old");
        // The target ends up holding the source's bytes, and the source name no longer exists.
        QCOMPARE(rename_replacing(*local_, sub("a.txt"), sub("b.txt"), true), QString());
        QCOMPARE(tree(), QStringList{"b.txt"});
        QCOMPARE(read(sub("b.txt")), QByteArray("new"));
    }

    void failed_rename_restores_the_target()
    {
        // The source vanished after the edit began: the rename fails once the
        // target was set aside, and the target must come back whole.
        test::write_file(sub("theirs/old.txt"), "theirs");
        try {
            rename_replacing(*local_, sub("gone"), sub("theirs"), true);
            QFAIL("renaming a missing item must fail");
        } catch (const BackendError&) {
        }
        // The tree and the file contents are exactly as they were before the call.
        QCOMPARE(tree(), (QStringList{"theirs", "theirs/old.txt"}));
        QCOMPARE(read(sub("theirs/old.txt")), QByteArray("theirs"));
    }
};

QTEST_GUILESS_MAIN(TestRename)
#include "test_rename.moc"
