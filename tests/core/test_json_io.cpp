/*
 * Checks the JSON settings helpers against real files in a temporary folder. save_json writes the
 * text under a sibling name ending in .tmp, moves it over the target and creates any missing
 * parent folders. On failure it raises UserError, keeps the old file and removes the temporary
 * one. load_json returns the given fallback for a missing, empty, malformed or over-deep file, and
 * otherwise returns whatever value the file holds, object or not.
 */
#include "core/app/json_io.h"
#include "core/app/user_error.h"
#include "support/core_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

class TestJsonIo : public QObject {
    Q_OBJECT

private:
    // Yields an empty array when the file cannot be opened, so a missing file compares as empty
    // content instead of failing the test.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void save_keeps_order_korean_and_indent()
    {
        QTemporaryDir dir;
        // Two parent folders do not exist yet, so save_json has to create them.
        const QString path = dir.filePath(QStringLiteral("nested/deeper/settings.json"));
        Json data = Json::object();
        // Keys go in as zeta then alpha, and the expected text keeps that order, so saving must
        // not sort keys.
        data["zeta"] = 1;
        data["alpha"] = "한글 경로";
        data["list"] = Json::array({1, 2});
        save_json(path, data);
        const QByteArray text = read(path);
        // Expected layout: two-space indent, one array element per line, Korean text written as
        // raw UTF-8 rather than escaped, and no trailing newline.
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("{\n  \"zeta\": 1,\n  \"alpha\": \"한글 경로\",\n  \"list\": [\n    1,\n    2\n  ]\n}"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        QCOMPARE(load_json(path, Json()), data);
    }

    void failed_write_keeps_the_old_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        test::write_file(path, "{\"old\": true}");
        // A folder where the temporary file should go makes the write fail.
        QVERIFY(QDir().mkpath(path + QStringLiteral(".tmp/blocker")));
        // The failure surfaces as UserError, and the target must be left untouched byte for byte.
        QVERIFY_THROWS_EXCEPTION(UserError, save_json(path, Json{{"new", true}}));
        QCOMPARE(read(path), QByteArray("{\"old\": true}"));
    }

    void failed_rename_leaves_no_temporary_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        // A non-empty folder under the target name cannot be replaced by a file.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QVERIFY_THROWS_EXCEPTION(UserError, save_json(path, Json{{"new", true}}));
        // The temporary write succeeded but the move over the folder failed, so this checks
        // cleanup after a failed rename.
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    }

    void load_falls_back_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("invalid JSON") << QByteArray("{\"a\": ") << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void load_falls_back()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.json"));
        if (create)
            test::write_file(path, content);
        const Json fallback{{"default", 1}};
        QCOMPARE(load_json(path, fallback), fallback);
    }

    void nesting_deeper_than_the_limit_is_damaged_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // Builds depth openers followed by depth closers; depth 2 with brackets gives [[]].
        const auto nested = [](int depth, char open, char close) {
            return QByteArray(depth, open) + QByteArray(depth, close);
        };
        QTest::newRow("arrays 200,000 deep") << nested(200000, '[', ']') << false;
        QTest::newRow("objects 200,000 deep")
            << (QByteArray("{\"a\":").repeated(200000) + "1" + QByteArray(200000, '}')) << false;
        // The limit sits between 256 and 257 levels: 256 loads, and 257 is treated like damaged
        // data.
        QTest::newRow("arrays 257 deep") << nested(257, '[', ']') << false;
        QTest::newRow("arrays 256 deep") << nested(256, '[', ']') << true;
        QTest::newRow("200,000 unclosed arrays") << QByteArray(200000, '[') << false;
    }
    void nesting_deeper_than_the_limit_is_damaged()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deep.json"));
        test::write_file(path, text);
        const Json fallback{{"default", 1}};
        const Json loaded = load_json(path, fallback);
        // A refused file makes load_json return the fallback, and parse_json gives an empty
        // optional for the same text, so both paths enforce the same limit.
        QCOMPARE(loaded != fallback, accepted);
        QCOMPARE(parse_json(text).has_value(), accepted);
    }

    void load_returns_non_objects_as_they_are()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.json"));
        test::write_file(path, "[1, \"둘\"]");
        // The fallback is an object, yet a top-level array in the file is returned unchanged
        // rather than replaced.
        const Json value = load_json(path, Json::object());
        QVERIFY(value.is_array());
        QCOMPARE(value.at(1).get<std::string>(), std::string("둘"));
    }
};

QTEST_GUILESS_MAIN(TestJsonIo)
#include "test_json_io.moc"
