/*
 * Checks NavigationLists, which reads and repairs the sidebar favourites and recent folders kept
 * in a settings Json, using Windows path rules. Reading calls such as favorite_entries and
 * recent_directories rewrite the settings in place: non-object settings become objects, foreign
 * elements are dropped, missing defaults are appended and old recent keys are merged. Paths are
 * normalised and compared without letter case when deduplicating. The recent list keeps the newest
 * first, capped by a count clamped from the settings.
 */
#include "core/navigation/navigation_lists.h"

#include <QtTest>

using namespace velmor;

namespace {

// Passed as both path arguments of the constructor and as the base of the default folders.
const QString HOME = QStringLiteral("C:\\Users\\u");
// The system keeps the desktop somewhere else than below the home folder.
const QString KNOWN_DESKTOP = QStringLiteral("E:\\Sync\\Desktop");

NavigationLists windows_lists()
{
    const auto known = [](const QString& folder_id) {
        return folder_id == QLatin1String("B4BFCC3A-DB2C-424C-B029-7FE99A87C641") ? KNOWN_DESKTOP : QString();
    };
    return NavigationLists(PathStyle::windows(), HOME, HOME,
                           NavigationLists::make_defaults(PathStyle::windows(), HOME, known));
}

Json parse(const char* text)
{
    return Json::parse(text);
}

QStringList labels(const QList<FavoriteRecord>& records)
{
    QStringList result;
    for (const FavoriteRecord& record : records)
        result.append(record.label);
    return result;
}

QString favorite_path(const QList<FavoriteRecord>& records, const QString& label)
{
    for (const FavoriteRecord& record : records)
        if (record.label == label)
            return record.path;
    return QStringLiteral("<none>");
}

}  // namespace

class TestNavigationLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fresh_settings_get_defaults()
    {
        const NavigationLists lists = windows_lists();
        Json settings = Json::object();
        // ensure reports whether it changed anything: true on an empty object, false once the
        // object is repaired.
        QVERIFY(lists.ensure(settings));
        const QList<FavoriteRecord> favorites = lists.favorite_entries(settings);
        QCOMPARE(labels(favorites), (QStringList{"바탕화면", "다운로드", "Documents", "사진", "음악", "동영상"}));
        QCOMPARE(favorites.at(0).path, KNOWN_DESKTOP);
        QCOMPARE(favorites.at(1).path, QStringLiteral("C:\\Users\\u\\Downloads"));
        QCOMPARE(favorites.at(5).path, QStringLiteral("C:\\Users\\u\\Videos"));
        QCOMPARE(settings["sidebar_show_favorites"], Json(true));
        QCOMPARE(settings["sidebar_show_recent"], Json(true));
        // Empty settings give the default caps of 20 favourites and 10 recent folders.
        QCOMPARE(NavigationLists::favorite_max(settings), 20);
        QCOMPARE(NavigationLists::recent_max(settings), 10);
        QVERIFY(lists.recent_directories(settings).isEmpty());
        QVERIFY2(!lists.ensure(settings), "a repaired object needs no second repair");
    }

    void legacy_recent_lists_merge()
    {
        const NavigationLists lists = windows_lists();
        // The two old keys merge left first, then right, and the shared C:\B appears once.
        Json settings = parse(R"({"recent_dirs_left": ["C:\\A", "C:\\B"], "recent_dirs_right": ["C:\\B", "C:\\C"]})");
        QCOMPARE(lists.recent_directories(settings), (QStringList{"C:\\A", "C:\\B", "C:\\C"}));
        // Changing an old key after the first read has no effect, so the merge is not recomputed
        // from it.
        settings["recent_dirs_left"] = Json::array({"C:\\X"});
        QCOMPARE(lists.recent_directories(settings), (QStringList{"C:\\A", "C:\\B", "C:\\C"}));
    }

    void desktop_repair_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("old default below home goes to the known folder")
            << "C:\\Users\\u\\Desktop" << KNOWN_DESKTOP;
        QTest::newRow("a chosen folder elsewhere is kept") << "D:\\Work" << "D:\\Work";
        QTest::newRow("empty path takes the known folder") << "" << KNOWN_DESKTOP;
        // A path ending in a folder named like the old default label, blank included, is replaced
        // even outside HOME.
        QTest::newRow("Korean legacy name with a blank") << "D:\\Old\\바탕 화면\\" << KNOWN_DESKTOP;
        QTest::newRow("anything below home is an old default") << "C:\\Users\\u\\Stuff" << KNOWN_DESKTOP;
        // The below-HOME test is case-sensitive: a lowercase spelling of HOME is not recognised,
        // so the path is kept.
        QTest::newRow("home compared with letter case") << "c:\\users\\u\\Stuff" << "c:\\users\\u\\Stuff";
    }
    void desktop_repair()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const NavigationLists lists = windows_lists();
        Json settings = {{"favorites", Json::array({{{"label", "바탕화면"}, {"path", stored.toStdString()}}})}};
        const QList<FavoriteRecord> favorites = lists.favorite_entries(settings);
        QCOMPARE(favorites.at(0).label, QStringLiteral("바탕화면"));
        QCOMPARE(favorites.at(0).path, expected);
        // The other five defaults are appended, giving six.
        QCOMPARE(favorites.size(), 6);
    }

    void foreign_elements_are_dropped_on_repair()
    {
        const NavigationLists lists = windows_lists();
        // The number and the string are dropped, and the extra key is stripped from the one valid
        // object.
        Json settings = parse(R"({"favorites": [3, "x", {"label": "Work", "path": "D:\\Work", "extra": 1}]})");
        const QList<FavoriteRecord> favorites = lists.favorite_entries(settings);
        QCOMPARE(favorites.at(0), (FavoriteRecord{"Work", "D:\\Work"}));
        // The repair is written back into settings, not only into the returned list.
        QCOMPARE(settings["favorites"][0], parse(R"({"label": "Work", "path": "D:\\Work"})"));
    }

    void removed_default_reappears_at_the_end()
    {
        const NavigationLists lists = windows_lists();
        Json settings = Json::object();
        const QString music = favorite_path(lists.favorite_entries(settings), QStringLiteral("음악"));
        // Removing a default does not last: the next read appends it again after the others.
        lists.remove_favorite(settings, music);
        const QList<FavoriteRecord> favorites = lists.favorite_entries(settings);
        QCOMPARE(labels(favorites), (QStringList{"바탕화면", "다운로드", "Documents", "사진", "동영상", "음악"}));
        QCOMPARE(favorites.last().path, music);
    }

    void pinned_folder_named_like_a_default_merges_with_it()
    {
        const NavigationLists lists = windows_lists();
        Json settings = Json::object();
        // The new folder's last name equals a default label, so it merges with that default: there
        // are still six entries, and the default path wins.
        QVERIFY(lists.add_favorite(settings, QStringLiteral("D:\\Music\\음악")));
        const QList<FavoriteRecord> favorites = lists.favorite_entries(settings);
        QCOMPARE(labels(favorites).count(QStringLiteral("음악")), 1);
        QCOMPARE(favorites.size(), 6);
        QCOMPARE(favorite_path(favorites, QStringLiteral("음악")), QStringLiteral("C:\\Users\\u\\Music"));
    }

    void pinning_a_folder_twice_adds_it_once()
    {
        const NavigationLists lists = windows_lists();
        Json settings = Json::object();
        // The trailing separator is dropped and the last folder name becomes the label; the second
        // call differs only in case and returns false.
        QVERIFY(lists.add_favorite(settings, QStringLiteral("D:\\Work\\")));
        QVERIFY(!lists.add_favorite(settings, QStringLiteral("d:\\work")));
        const QList<FavoriteRecord> favorites = lists.favorite_entries(settings);
        QCOMPARE(favorites.last(), (FavoriteRecord{"Work", "D:\\Work"}));
        QCOMPARE(favorites.size(), 7);
    }

    void recent_order_and_duplicates_data()
    {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("shown again moves to the front")
            << QStringList{"C:\\A", "C:\\B", "C:\\A"} << QStringList{"C:\\A", "C:\\B"};
        // Duplicates are matched without case, and the latest spelling, C:\A, replaces C:\a.
        QTest::newRow("letter case names the same folder")
            << QStringList{"C:\\a", "C:\\B", "C:\\A"} << QStringList{"C:\\A", "C:\\B"};
        QTest::newRow("kept normalised") << QStringList{"C:\\A\\.\\B\\..\\", "C:/x"} << QStringList{"C:\\x", "C:\\A"};
    }
    void recent_order_and_duplicates()
    {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, expected);
        const NavigationLists lists = windows_lists();
        Json settings = Json::object();
        for (const QString& path : shown)
            lists.record_recent(settings, path);
        QCOMPARE(lists.recent_directories(settings), expected);
    }

    void recent_count_limits_what_is_kept()
    {
        const NavigationLists lists = windows_lists();
        Json settings = {{"sidebar_recent_max", 3}};
        for (const char* path : {"C:\\1", "C:\\2", "C:\\3", "C:\\4", "C:\\5"})
            lists.record_recent(settings, QString::fromUtf8(path));
        // With a cap of 3, recording five folders keeps only the three newest.
        QCOMPARE(lists.recent_directories(settings), (QStringList{"C:\\5", "C:\\4", "C:\\3"}));
        settings["sidebar_recent_max"] = 2;
        // trim_recent applies a lowered cap to the stored recent_dirs list itself.
        lists.trim_recent(settings);
        QCOMPARE(settings["recent_dirs"], parse(R"(["C:\\5", "C:\\4"])"));
    }

    void counts_are_clamped_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("recent");
        // Missing, zero, empty text and a list fall back to 10; values are held between 1 and 100,
        // so -5 becomes 1 and 500 becomes 100; numeric text such as "7" is read as a number.
        QTest::newRow("missing is the default") << "{}" << 10;
        QTest::newRow("zero is the default") << R"({"sidebar_recent_max": 0})" << 10;
        QTest::newRow("empty text is the default") << R"({"sidebar_recent_max": ""})" << 10;
        QTest::newRow("above 100") << R"({"sidebar_recent_max": 500})" << 100;
        QTest::newRow("negative") << R"({"sidebar_recent_max": -5})" << 1;
        QTest::newRow("number as text") << R"({"sidebar_recent_max": "7"})" << 7;
        QTest::newRow("a list") << R"({"sidebar_recent_max": [3]})" << 10;
    }
    void counts_are_clamped()
    {
        QFETCH(QString, json);
        QFETCH(int, recent);
        QCOMPARE(NavigationLists::recent_max(Json::parse(json.toStdString())), recent);
    }

    void settings_that_are_no_object_become_one()
    {
        const NavigationLists lists = windows_lists();
        Json settings = Json::array({1, 2});
        // An array is replaced by an object and filled with the six defaults.
        QCOMPARE(lists.favorite_entries(settings).size(), 6);
        QVERIFY(settings.is_object());
    }
};

QTEST_GUILESS_MAIN(TestNavigationLists)
#include "test_navigation_lists.moc"
