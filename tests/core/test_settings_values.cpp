/*
 * Tests the readers that pull typed values out of a settings JSON, and the loader that sets a
 * damaged settings file aside. Each data-driven slot pairs a `_data` table with a test that QtTest
 * runs once per row. The rows cover sort column and order for one side, view mode, splitter sizes
 * and non-object input. They also cover load_settings against a missing, good or damaged file,
 * with an older `.broken` copy already in place.
 */
#include "core/app/settings_values.h"

#include "support/core_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;


class TestSettingsValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows expect the column clamped into 0..3 (7 gives 3, -4 gives 0) and 0 for anything that is
    // not a number. "DESC", "1" or "Descending" mean descending, and any other text means
    // ascending. The last row checks that keys for "right" are not read when "left" is asked for.
    void sort_values_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::newRow("absent") << "{}" << 0 << false;
        QTest::newRow("DESC in capitals") << R"({"left_sort_column": 2, "left_sort_order": "DESC"})" << 2 << true;
        QTest::newRow("1 means descending") << R"({"left_sort_order": "1"})" << 0 << true;
        QTest::newRow("descending spelled out") << R"({"left_sort_order": "Descending"})" << 0 << true;
        QTest::newRow("other text is ascending") << R"({"left_sort_order": "down"})" << 0 << false;
        QTest::newRow("column 7 clamps to 3") << R"({"left_sort_column": 7})" << 3 << false;
        QTest::newRow("negative column clamps to 0") << R"({"left_sort_column": -4})" << 0 << false;
        QTest::newRow("column that is no number") << R"({"left_sort_column": "size"})" << 0 << false;
        QTest::newRow("column as a list") << R"({"left_sort_column": [1]})" << 0 << false;
        QTest::newRow("other side is not read") << R"({"right_sort_column": 2, "right_sort_order": "desc"})" << 0
                                                << false;
    }
    void sort_values()
    {
        QFETCH(QString, json);
        QFETCH(int, column);
        QFETCH(bool, descending);
        const Json settings = Json::parse(json.toStdString());
        QCOMPARE(read_sort_column(settings, QStringLiteral("left")), column);
        QCOMPARE(read_sort_descending(settings, QStringLiteral("left")), descending);
    }

    void view_mode_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("mode");
        // Any name the reader does not recognise, and any value that is not a string, falls back
        // to "details".
        QTest::newRow("absent") << "{}" << "details";
        QTest::newRow("list") << R"({"view_mode": "list"})" << "list";
        QTest::newRow("unknown name") << R"({"view_mode": "huge"})" << "details";
        QTest::newRow("wrong type") << R"({"view_mode": 3})" << "details";
    }
    void view_mode()
    {
        QFETCH(QString, json);
        QFETCH(QString, mode);
        QCOMPARE(read_view_mode(Json::parse(json.toStdString())), mode);
    }

    void splitter_sizes_data()
    {
        QTest::addColumn<QString>("json");
        // An empty expected list stands for "nothing read", because the test compares
        // value_or(empty); only a list of exactly two integers is accepted.
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("two integers") << R"({"splitter_sizes": [500, 900]})" << QList<int>{500, 900};
        QTest::newRow("three elements are ignored") << R"({"splitter_sizes": [1, 2, 3]})" << QList<int>{};
        QTest::newRow("texts are ignored") << R"({"splitter_sizes": ["a", "b"]})" << QList<int>{};
        QTest::newRow("not a list") << R"({"splitter_sizes": 700})" << QList<int>{};
    }
    void splitter_sizes()
    {
        QFETCH(QString, json);
        QFETCH(QList<int>, sizes);
        const auto read = read_splitter_sizes(Json::parse(json.toStdString()));
        QCOMPARE(read.value_or(QList<int>{}), sizes);
    }

    // A settings value that is not an object is replaced by an empty object, so readers given an
    // array fall back to their defaults.
    void non_object_settings_read_as_empty()
    {
        QVERIFY(settings_object(Json::array({1})).is_object());
        QVERIFY(settings_object(Json::array({1})).empty());
        QCOMPARE(read_sort_column(Json::array(), QStringLiteral("left")), 0);
    }
    void damaged_settings_are_kept_once_data()
    {
        // "missing file" and "empty file" both carry empty content. The test tells them apart by
        // data tag, so only the second creates a zero-byte file, which counts as damaged while a
        // missing file does not.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("good settings") << QByteArray(R"({"view_mode": "list"})") << false;
        QTest::newRow("invalid JSON") << QByteArray(R"({"view_mode": )") << true;
        QTest::newRow("nested 200,000 deep") << (QByteArray(200000, '[') + QByteArray(200000, ']')) << true;
        QTest::newRow("not an object") << QByteArray("[1, 2]") << true;
        QTest::newRow("empty file") << QByteArray("") << true;
    }
    void damaged_settings_are_kept_once()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QString broken = path + QStringLiteral(".broken");
        // The existing `.broken` file shows whether loading replaced it: a damaged load must
        // overwrite it with the new bad content, and an undamaged one must leave it untouched.
        test::write_file(broken, "an older damaged file");
        if (!content.isEmpty() || QByteArray(QTest::currentDataTag()) == "empty file")
            test::write_file(path, content);
        // Starting from non-empty text shows that load_settings clears the notice when nothing is
        // wrong, rather than merely leaving it alone.
        QString notice = QStringLiteral("stale");
        const Json loaded = load_settings(path, &notice);
        QVERIFY(loaded.is_object());
        QCOMPARE(!notice.isEmpty(), damaged);
        QFile kept(broken);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged ? content : QByteArray("an older damaged file"));  // newest only
        // When the file is damaged, loading still yields an empty object, and the notice names the
        // `.broken` file it was moved to.
        if (damaged) {
            QVERIFY(notice.contains(QStringLiteral("settings.json.broken")));
            QCOMPARE(loaded, Json::object());
        } else if (!content.isEmpty()) {
            QCOMPARE(read_view_mode(loaded), QStringLiteral("list"));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsValues)
#include "test_settings_values.moc"
