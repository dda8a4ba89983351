/*
 * Tests the search helpers: search_key turns a query into a comparable key, name_matches tests a
 * name against that key, search_local_fast walks the selected roots on disk, and
 * collect_search_matches does the walk through a backend. search_signature and
 * sorted_search_results are also checked. The walk tests write files into a temporary folder and
 * build SelectionRules from "+" and "-" strings in the order given, so later rules can make
 * exceptions to earlier ones. relative() turns result paths into sorted relative names, so the
 * order of the walk does not affect the comparison.
 */
#include "core/backends/local_backend.h"
#include "core/operations/search.h"
#include "core/selection/selection_rules.h"
#include "support/core_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

class TestSearch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::shared_ptr<LocalBackend> local_ = std::make_shared<LocalBackend>();

    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    // The names are sorted so that expected lists can be written in a fixed order.
    QStringList relative(const QStringList& paths) const
    {
        QStringList names;
        for (const QString& path : paths)
            names.append(QDir(dir_.path()).relativeFilePath(path));
        names.sort();
        return names;
    }

private Q_SLOTS:
    void init()
    {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void query_matching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        // Blanks of any kind, including tab, ideographic space and no-break space, are ignored on
        // both sides. Full case folding applies, so STRASSE matches Straße and office matches the
        // ffi ligature. A name missing some of the query's letters, such as annual.pdf for "annual
        // report", does not match.
        QTest::newRow("blank in the query, none in the name") << "annual report" << "AnnualReport.pdf" << true;
        QTest::newRow("no blank in the query, one in the name") << "annualreport" << "Annual Report.pdf" << true;
        QTest::newRow("ideographic space in the query") << QString::fromUtf8("연간\u3000보고") << QString::fromUtf8("연간보고서.hwp") << true;
        QTest::newRow("no-break space in the name") << "ab" << QString::fromUtf8("A\u00a0B.txt") << true;
        QTest::newRow("tab and blanks around the words") << "\t annual  report " << "x_annualREPORT" << true;
        QTest::newRow("full case folding: sharp s") << "STRASSE" << QString::fromUtf8("Straße.txt") << true;
        QTest::newRow("full case folding: ligature") << "office" << QString::fromUtf8("O\uFB03ce.doc") << true;
        QTest::newRow("other letters do not match") << "annual report" << "annual.pdf" << false;
    }
    void query_matching()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(name_matches(name, search_key(query)), matches);
    }

    void blank_query_has_no_key()
    {
        // A query made only of blanks gives an empty key.
        QVERIFY(search_key(QString::fromUtf8(" \u3000\t\u00a0")).isEmpty());
    }

    void local_walk_keeps_exceptions_data()
    {
        // Checks in the order the user made them: "+path" checks, "-path" unchecks.
        QTest::addColumn<QStringList>("checks");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // A file checked again inside an unchecked folder is still found. A folder whose name
        // matches is listed itself and also entered.
        QTest::newRow("re-checked file inside an unchecked sub-folder")
            << QStringList{"+top", "-top/skip", "+top/skip/keep.txt"} << "txt"
            << QStringList{"top/a.txt", "top/skip/keep.txt"};
        QTest::newRow("a matching folder is listed itself")
            << QStringList{"+top"} << "skip" << QStringList{"top/skip", "top/skip/skip_me.txt"};
        // Under the "me" query, skip_me.txt is not reached, because the unchecked folder is
        // skipped when no rule below it is checked. A checked file can be a root on its own, and
        // "A" finds a.txt regardless of case.
        QTest::newRow("unchecked folder with nothing checked below is not entered")
            << QStringList{"+top", "-top/skip"} << "me" << QStringList{};
        QTest::newRow("a checked file as its own root") << QStringList{"+top/a.txt"} << "A" << QStringList{"top/a.txt"};
    }
    void local_walk_keeps_exceptions()
    {
        QFETCH(QStringList, checks);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        for (const char* file : {"top/a.txt", "top/skip/keep.txt", "top/skip/other.txt", "top/skip/skip_me.txt"})
            test::write_file(sub(QLatin1String(file)), "x");
        SelectionRules rules(local_);
        for (const QString& check : checks)
            rules.set(sub(check.mid(1)), check.startsWith(QLatin1Char('+')));
        QCOMPARE(relative(search_local_fast(rules.selected_roots(), rules.rules(), search_key(query))), expected);
    }

    void links_are_neither_entered_nor_matched()
    {
        test::write_file(sub("elsewhere/linked_target.txt"), "x");
        test::write_file(sub("top/plain_linked.txt"), "x");
        // Both link names contain "linked", yet the only result is the real file. Nothing is found
        // through linked_dir, so the link is not entered.
        QVERIFY(QFile::link(sub("elsewhere"), sub("top/linked_dir")));
        QVERIFY(QFile::link(sub("top/plain_linked.txt"), sub("top/linked_file")));
        SelectionRules rules(local_);
        rules.set(sub("top"), true);
        QCOMPARE(relative(search_local_fast(rules.selected_roots(), rules.rules(), search_key("linked"))),
                 QStringList{"top/plain_linked.txt"});
    }

    void server_search_matches_files_only()
    {
        // The archive/server collection walks the rule set the same way but
        // never lists a folder as a match.
        test::write_file(sub("top/report/report.txt"), "x");
        test::write_file(sub("top/skip/report_b.txt"), "x");
        // Rule paths here start at "/" rather than at the temporary folder.
        auto server = std::make_shared<test::FolderBackend>(dir_.path());
        SelectionRules rules(server);
        rules.set(QStringLiteral("/top"), true);
        rules.set(QStringLiteral("/top/skip"), false);
        QStringList matches;
        QSet<QString> seen;
        // The report folder matches the query but is not listed. report_b.txt lies under the
        // unchecked skip folder, so it is not found either. matches and seen are passed by
        // reference.
        collect_search_matches(rules, QStringLiteral("/top"), search_key("REPORT"), matches, seen);
        QCOMPARE(matches, QStringList{"/top/report/report.txt"});
    }

    void signature_follows_rules_and_place()
    {
        SelectionRules rules(local_);
        rules.set(sub("a"), true);
        // The same rules give the same signature. Adding a rule changes it, and rules on another
        // backend give a different backend field.
        const SearchSignature before = search_signature(rules);
        QCOMPARE(search_signature(rules), before);
        rules.set(sub("a/b"), false);
        QVERIFY(search_signature(rules) != before);
        SelectionRules elsewhere(std::make_shared<test::FolderBackend>(dir_.path()));
        elsewhere.set(sub("a"), true);
        QVERIFY(search_signature(elsewhere).backend != before.backend);
    }

    void results_sorted_by_folder_then_name()
    {
        const QStringList paths{"/b/x.txt", "/a/Z.txt", "/a/b.txt", "/A/c.txt"};
        test::FolderBackend server(dir_.path());
        // Results are grouped by folder, ignoring case, so /a and /A form one group. Inside a
        // group they are ordered by name, ignoring case (b, c, Z), and /b comes after that group.
        QCOMPARE(sorted_search_results(server, paths), (QStringList{"/a/b.txt", "/A/c.txt", "/a/Z.txt", "/b/x.txt"}));
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "test_search.moc"
