/*
 * Tests SelectionRules, an ordered list of path-to-bool rules on a backend. A path takes its state
 * from the closest rule at or above it. set() removes rules that have become redundant, and
 * visual_state gives the tri-state shown for a path. The worked sequence and the letter-case test
 * run once in Windows style and once in POSIX style: P() rewrites Windows spellings, including
 * whole dump strings, into slash form. dump() prints the rules in their stored order as path=1 or
 * path=0, separated by blanks.
 */
#include "core/backends/local_backend.h"
#include "core/selection/selection_rules.h"

#include <QtTest>

using namespace velmor;

namespace {

std::shared_ptr<const Backend> windows_backend()
{
    // Case-insensitive, and relative keys resolve against D:\cur.
    return std::make_shared<LocalBackend>(PathStyle::windows(), QStringLiteral("D:\\cur"), QStringLiteral("C:\\Users\\u"));
}

// Case-sensitive and "/"-separated, like the ZIP and SFTP backends.
std::shared_ptr<const Backend> posix_backend()
{
    return std::make_shared<LocalBackend>(PathStyle::posix(), QStringLiteral("/cur"), QStringLiteral("/home/u"));
}

std::shared_ptr<const Backend> backend_named(const QString& name)
{
    return name == QLatin1String("windows") ? windows_backend() : posix_backend();
}

// Paths of the worked example in the backend's own spelling.
QString P(const QString& style, const QString& windows_path)
{
    // Turns "D:\Work\cache=0" into "/d/Work/cache=0", which lets one expected string serve both
    // styles.
    if (style == QLatin1String("windows"))
        return windows_path;
    QString p = windows_path;
    p.replace(QStringLiteral("D:\\"), QStringLiteral("/d/"));
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

QString dump(const SelectionRules& rules)
{
    QStringList parts;
    for (const auto& [key, state] : rules.rules())
        parts.append(key + QLatin1Char('=') + (state ? QStringLiteral("1") : QStringLiteral("0")));
    return parts.join(QLatin1Char(' '));
}

}  // namespace

class TestSelectionRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void worked_sequence_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("windows-style backend") << QStringLiteral("windows");
        QTest::newRow("case-sensitive backend") << QStringLiteral("posix");
    }
    void worked_sequence()
    {
        QFETCH(QString, style);
        const auto p = [&](const char* path) { return P(style, QString::fromUtf8(path)); };
        SelectionRules rules(backend_named(style));
        // Each set here keeps its rule. The false cache is an exception to Work, and keep.txt is
        // an exception to cache.
        rules.set(p("D:\\Work"), true);
        QCOMPARE(dump(rules), p("D:\\Work=1"));
        rules.set(p("D:\\Work\\cache"), false);
        QCOMPARE(dump(rules), p("D:\\Work=1 D:\\Work\\cache=0"));
        rules.set(p("D:\\Work\\cache\\keep.txt"), true);
        QCOMPARE(dump(rules), p("D:\\Work=1 D:\\Work\\cache=0 D:\\Work\\cache\\keep.txt=1"));

        // Work is partly checked because of the false rule below it, and cache is partly checked
        // because of the true rule below it. docs has no rule and inherits Checked from Work.
        QCOMPARE(rules.visual_state(p("D:\\Work")), Qt::PartiallyChecked);
        QCOMPARE(rules.visual_state(p("D:\\Work\\cache")), Qt::PartiallyChecked);
        QCOMPARE(rules.visual_state(p("D:\\Work\\cache\\keep.txt")), Qt::Checked);
        QCOMPARE(rules.visual_state(p("D:\\Work\\docs")), Qt::Checked);
        QVERIFY(!rules.effective(p("D:\\Work\\cache\\old.log")));
        QVERIFY(rules.effective(p("D:\\Work\\docs\\a.txt")));
        QCOMPARE(rules.selected_roots(), QStringList{p("D:\\Work")});
        // cache needs its subtree walked because a checked rule lies inside it. D:\Other has no
        // rule at or below it.
        QVERIFY(rules.subtree_needed(p("D:\\Work\\cache")));
        QVERIFY(!rules.subtree_needed(p("D:\\Other")));
        QVERIFY(rules.has_descendant_state(p("D:\\Work"), false));
        QVERIFY(!rules.has_descendant_state(p("D:\\Work\\cache\\keep.txt"), false));
        QVERIFY(!rules.effective(p("D:\\Work2\\a")));  // D:\Work2 is not below D:\Work
        QCOMPARE(rules.visual_state(p("D:\\Work2")), Qt::Unchecked);

        // cache=1 now matches what it would inherit from Work, so it is dropped together with the
        // keep.txt rule under it. Setting Work false then replaces the whole list.
        rules.set(p("D:\\Work\\cache"), true);
        QCOMPARE(dump(rules), p("D:\\Work=1"));
        rules.set(p("D:\\Work"), false);
        QCOMPARE(dump(rules), p("D:\\Work=0"));
    }

    void letter_case_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("inherits");
        QTest::newRow("windows ignores case") << QStringLiteral("windows") << true;
        QTest::newRow("case-sensitive backend") << QStringLiteral("posix") << false;
    }
    void letter_case()
    {
        QFETCH(QString, style);
        QFETCH(bool, inherits);
        SelectionRules rules(backend_named(style));
        rules.set(P(style, QStringLiteral("D:\\Work\\cache")), true);
        // Inheritance follows the backend's case rule. Windows style inherits across case
        // differences, while POSIX style does not.
        QCOMPARE(rules.effective(P(style, QStringLiteral("D:\\work\\CACHE\\x.txt"))), inherits);
        // Exact lookups keep the stored spelling.
        QVERIFY(!rules.direct_state(P(style, QStringLiteral("D:\\work\\CACHE"))).has_value());
    }

    void case_variants_tie_to_the_first_rule()
    {
        // Both rules match d:\work\x when case is ignored, so the one earlier in the list wins.
        SelectionRules rules(windows_backend(), {{"D:\\Work", true}, {"D:\\WORK", false}});
        const auto closest = rules.closest_rule(QStringLiteral("d:\\work\\x"));
        QVERIFY(closest.has_value());
        QCOMPARE(closest->first, QStringLiteral("D:\\Work"));
        QVERIFY(closest->second);
        // With false as the second argument, the rule on the path itself does not count, and there
        // is no rule above D:\Work.
        QVERIFY(!rules.closest_rule(QStringLiteral("D:\\Work"), false).has_value());
    }

    void root_rules_stay()
    {
        SelectionRules windows(windows_backend());
        // A false rule on a root is kept even though nothing lies above it. The later D:\a=0 only
        // repeats the root's state, so it is not stored.
        windows.set(QStringLiteral("D:\\"), false);
        QCOMPARE(dump(windows), QStringLiteral("D:\\=0"));
        windows.set(QStringLiteral("D:\\a"), false);  // same as the root above: compressed away
        QCOMPARE(dump(windows), QStringLiteral("D:\\=0"));
        SelectionRules posix(posix_backend());
        posix.set(QStringLiteral("/"), true);
        QCOMPARE(dump(posix), QStringLiteral("/=1"));
        // A true rule on "/" makes every path effective, and "/" becomes the only selected root.
        QVERIFY(posix.effective(QStringLiteral("/any/thing")));
        QCOMPARE(posix.selected_roots(), QStringList{"/"});
    }

    void unchecking_without_a_rule_above_stays_explicit()
    {
        SelectionRules rules(posix_backend());
        // A false rule with no rule above it is still stored. to_json writes a single object that
        // maps each path to its bool.
        rules.set(QStringLiteral("/x/y"), false);
        QCOMPARE(QString::fromStdString(rules.to_json().dump()), QStringLiteral("{\"/x/y\":false}"));
        rules.clear();
        QVERIFY(rules.empty());
    }

    void drag_fast_keeps_exceptions_until_set()
    {
        SelectionRules rules(windows_backend());
        rules.set(QStringLiteral("D:\\Work\\cache"), false);
        // set_drag_fast adds rules without removing any. The earlier cache exception stays, and
        // the redundant docs rule is kept.
        rules.set_drag_fast(QStringLiteral("D:\\Work"), true);
        rules.set_drag_fast(QStringLiteral("D:\\Work\\docs"), true);  // redundant, kept
        QCOMPARE(dump(rules), QStringLiteral("D:\\Work\\cache=0 D:\\Work=1 D:\\Work\\docs=1"));
        QVERIFY(!rules.effective(QStringLiteral("D:\\Work\\cache\\a")));
        QCOMPARE(rules.visual_state(QStringLiteral("D:\\Work")), Qt::PartiallyChecked);
        // A plain set on Work clears the rules below it, so the exception is gone and Work shows
        // fully checked.
        rules.set(QStringLiteral("D:\\Work"), true);
        QCOMPARE(dump(rules), QStringLiteral("D:\\Work=1"));
        QCOMPARE(rules.visual_state(QStringLiteral("D:\\Work")), Qt::Checked);
    }

    void visual_state_data()
    {
        QTest::addColumn<QString>("rules");  // "path=0/1" separated by spaces
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("state");
        // Each row is a rule list, the path to ask about, and the expected Qt::CheckState as an
        // int.
        QTest::newRow("empty set") << "" << "/a" << int(Qt::Unchecked);
        QTest::newRow("true folder, true below") << "/a=1 /b=1" << "/a" << int(Qt::Checked);
        QTest::newRow("one deep false below") << "/a=1 /a/b/c/d=0" << "/a" << int(Qt::PartiallyChecked);
        QTest::newRow("unchecked with a checked child") << "/a/b=1" << "/a" << int(Qt::PartiallyChecked);
        // /a/x inherits from /a. The rules under /a/b do not affect it, because /a/x is not above
        // them.
        QTest::newRow("inherited state is not inspected deeper") << "/a=1 /a/b=0 /a/b/c=1" << "/a/x" << int(Qt::Checked);
        QTest::newRow("direct false with true below") << "/a=0 /a/b=1" << "/a" << int(Qt::PartiallyChecked);
        QTest::newRow("direct false over a false below") << "/a=0 /a/b=0" << "/a" << int(Qt::Unchecked);
    }
    void visual_state()
    {
        QFETCH(QString, rules);
        QFETCH(QString, path);
        QFETCH(int, state);
        SelectionRules::RuleList list;
        // Each "path=v" item becomes one rule, where only "1" means true.
        for (const QString& item : rules.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList kv = item.split(QLatin1Char('='));
            list.append({kv.at(0), kv.at(1) == QLatin1String("1")});
        }
        SelectionRules set(posix_backend(), list);
        QCOMPARE(int(set.visual_state(path)), state);
    }

    void selected_roots_shortest_first()
    {
        // Roots are ordered by path length: /a and /c (2 characters) come before /b/deep/x.
        SelectionRules rules(posix_backend(),
                             {{"/b/deep/x", true}, {"/a", true}, {"/a/n", false}, {"/a/n/m", true}, {"/c", true}});
        // /a/n/m lies under /a, behind an exception: the walk from /a reaches it.
        QCOMPARE(rules.selected_roots(), (QStringList{"/a", "/c", "/b/deep/x"}));
    }

    void construction_normalises_keys()
    {
        SelectionRules rules(windows_backend(), {{"d:/Work/./a/../b", true}, {"rel\\x", false}, {"D:\\Work\\b\\", false}});
        QCOMPARE(dump(rules), QStringLiteral("d:\\Work\\b=1 D:\\cur\\rel\\x=0 D:\\Work\\b=0"));
        // When two keys normalise to the same spelling, a single rule is kept with the later
        // value.
        SelectionRules same(windows_backend(), {{"D:\\Work\\b", true}, {"D:/Work/b/", false}});
        QCOMPARE(dump(same), QStringLiteral("D:\\Work\\b=0"));
        // The numeric 1 loads as true, and "/a/./b" is normalised. The rules keep the order they
        // had in the JSON, while to_json prints the keys sorted.
        const Json saved = Json::parse(R"({"/z": true, "/a/./b": 1, "/c": false})");
        const SelectionRules loaded = SelectionRules::from_json(posix_backend(), saved);
        QCOMPARE(dump(loaded), QStringLiteral("/z=1 /a/b=1 /c=0"));
        QCOMPARE(QString::fromStdString(loaded.to_json().dump()), QStringLiteral("{\"/a/b\":true,\"/c\":false,\"/z\":true}"));
    }

    void insertion_order_on_reassignment()
    {
        SelectionRules rules(posix_backend());
        // Setting an existing key again keeps its position. A rule on "/" removes every rule below
        // it, so /a is added back after it.
        rules.set(QStringLiteral("/a"), true);
        rules.set(QStringLiteral("/b"), true);
        rules.set(QStringLiteral("/a"), false);  // keeps its place
        QCOMPARE(dump(rules), QStringLiteral("/a=0 /b=1"));
        rules.set(QStringLiteral("/"), false);  // clears everything below the root
        rules.set(QStringLiteral("/a"), true);
        QCOMPARE(dump(rules), QStringLiteral("/=0 /a=1"));
    }
};

QTEST_GUILESS_MAIN(TestSelectionRules)
#include "test_selection_rules.moc"
