#include "core/app/user_error.h"
#include "core/backends/sftp_backend.h"
#include "core/operations/deletion.h"
#include "core/operations/rename.h"
#include "core/operations/search.h"
#include "core/selection/selection_rules.h"
#include "sshd_server.h"
#include "support/core_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

// Search, delete and rename against a real OpenSSH server, whose files are
// also seen on the local disk.
class TestSftpItems : public QObject {
    Q_OBJECT

private:
    test::SshdServer server_;
    QTemporaryDir local_;
    QString work_;
    std::shared_ptr<SftpBackend> sftp_;

    QString at(const QString& relative) const { return work_ + QLatin1Char('/') + relative; }
    void put(const QString& relative, const QByteArray& data = "x")
    {
        const QString path = at(relative);
        sftp_->ensure_dir(sftp_->dirname(path));
        auto out = sftp_->open_write(path);
        out->write(data.constData(), data.size());
        out->close();
    }
    QStringList tree() const { return test::relative_tree(work_); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString why = server_.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no SSH server for the test: %1").arg(why)));
        sftp_ = std::make_shared<SftpBackend>(
            QStringLiteral("127.0.0.1"), server_.port(), test::SshdServer::user(), test::SshdServer::password(),
            SftpKnownHosts(QDir(local_.path()).filePath(QStringLiteral("known_hosts.json"))),
            [](const QString&, int, const QString&, const QString&) { return true; });
        work_ = QStringLiteral("%1/vdz-items-%2").arg(server_.home()).arg(QCoreApplication::applicationPid());
    }
    void init()
    {
        if (sftp_ && !work_.isEmpty()) {
            QDir(work_).removeRecursively();
            sftp_->ensure_dir(work_);
        }
    }
    void cleanupTestCase()
    {
        sftp_.reset();
        server_.stop();
        if (!work_.isEmpty())
            QDir(work_).removeRecursively();
    }

    void local_search_matches_folders_sftp_only_files()
    {
        put(QStringLiteral("top/report/report.txt"));
        put(QStringLiteral("top/other.txt"));
        const QString key = search_key(QStringLiteral("Report"));

        auto local = std::make_shared<LocalBackend>();
        SelectionRules on_disk(local);
        on_disk.set(at("top"), true);
        QCOMPARE(search_local_fast(on_disk.selected_roots(), on_disk.rules(), key),
                 (QStringList{at("top/report"), at("top/report/report.txt")}));

        SelectionRules remote(sftp_);
        remote.set(at("top"), true);
        QStringList matches;
        QSet<QString> seen;
        for (const QString& root : remote.selected_roots())
            collect_search_matches(remote, root, key, matches, seen);
        QCOMPARE(matches, QStringList{at("top/report/report.txt")});
    }

    void delete_keeps_exceptions()
    {
        put(QStringLiteral("top/a.txt"));
        put(QStringLiteral("top/full/b.txt"));
        put(QStringLiteral("top/keep/c.txt"));
        SelectionRules rules(sftp_);
        rules.set(at("top"), true);
        rules.set(at("top/keep"), false);
        QStringList labels;
        DeletionWalk::Hooks hooks;
        hooks.step = [&labels](const QString& label) { labels.append(label); };
        DeletionWalk walk(sftp_, rules, DeleteMode::Permanent, hooks);
        walk.run(rules.selected_roots());
        QCOMPARE(tree(), (QStringList{"top", "top/keep", "top/keep/c.txt"}));
        // A fully checked folder on a server goes file by file, then the folder.
        QVERIFY(labels.contains(QStringLiteral("삭제 중\n") + at("top/full/b.txt")));
    }

    void overwrite_rename_onto_a_folder()
    {
        put(QStringLiteral("mine/new.txt"), "mine");
        put(QStringLiteral("theirs/old.txt"), "theirs");
        QCOMPARE(rename_replacing(*sftp_, at("mine"), at("theirs"), true), QString());
        QCOMPARE(tree(), (QStringList{"theirs", "theirs/new.txt"}));
    }

    void failed_rename_restores_the_target()
    {
        put(QStringLiteral("theirs/old.txt"), "theirs");
        QVERIFY_THROWS_EXCEPTION(UserError, rename_replacing(*sftp_, at("gone"), at("theirs"), true));
        QCOMPARE(tree(), (QStringList{"theirs", "theirs/old.txt"}));
    }
};

QTEST_GUILESS_MAIN(TestSftpItems)
#include "test_sftp_items.moc"
