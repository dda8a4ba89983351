#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace velmor;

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

    Result vdz(const QStringList& args, const QByteArray& input = {})
    {
        QProcess process;
        process.start(QStringLiteral(VDZ_PATH), args);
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
