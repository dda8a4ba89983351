/*
 * Tests how external tools are found and kept in the settings. default_tools resolves five default
 * entries in a fixed order from a ToolSearchEnv. ensure_default_tools merges them into a settings
 * Json and reports whether it changed it, while registered_tools and store_tools read and write
 * that list. Most tests use windows_env, a fake environment in which find_on_path finds nothing
 * and only listed paths exist, so each result depends only on the order of the candidates. Other
 * tests cover same_tool_path, the filtering in pdf_tool_arguments, the unavailability reason for
 * Windows programs elsewhere, and the text of a choice line.
 */
#include "core/navigation/external_tools.h"

#include "support/core_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

// A Windows machine seen from here: nothing exists unless listed.
ToolSearchEnv windows_env(const QStringList& existing = {})
{
    // Program and home are given as drive paths, so the default candidate paths are built the
    // Windows way.
    ToolSearchEnv env;
    env.program_dir = QStringLiteral("D:/Apps/Velmor");
    env.home_dir = QStringLiteral("C:/Users/u");
    env.windows = false;  // the paths below are compared the way Windows compares them anyway
    env.find_on_path = [](const QString&) { return QString(); };
    // A path counts as present only in exactly the spelling given, so a test controls which
    // candidate is found.
    env.exists = [existing](const QString& path) { return existing.contains(path); };
    return env;
}

// Gives tool names in list order, so whole lists can be compared at once.
QStringList names(const QList<ToolRecord>& tools)
{
    QStringList result;
    for (const ToolRecord& tool : tools)
        result.append(tool.name);
    return result;
}

}  // namespace

class TestExternalTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults_have_fixed_order_and_places()
    {
        const QList<ToolRecord> tools = default_tools(windows_env());
        // The five defaults always come in this order, whether or not any candidate exists.
        QCOMPARE(names(tools), (QStringList{"Notepad", "WordPad", "Paint", "PuTTY", "Plicato"}));
        QCOMPARE(tools.at(0).path, QStringLiteral("C:\\Windows\\System32\\notepad.exe"));
        // With no candidate present, the third entry falls back to the per-user WindowsApps path
        // built from home_dir.
        QCOMPARE(tools.at(2).path, QStringLiteral("C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\mspaint.exe"));
    }

    void first_existing_candidate_wins()
    {
        // Only the SysWOW64 candidate exists, so it is chosen for the third entry.
        ToolSearchEnv env = windows_env({QStringLiteral("C:\\Windows\\SysWOW64\\mspaint.exe")});
        QCOMPARE(default_tools(env).at(2).path, QStringLiteral("C:\\Windows\\SysWOW64\\mspaint.exe"));
    }

    void plicato_is_found_in_its_folder_or_beside_the_program()
    {
        QTemporaryDir program;
        // This uses the real file checks, with program and home both set to the temporary folder.
        ToolSearchEnv env = ToolSearchEnv::real(program.path(), program.path());
        env.windows = false;
        const QString beside = program.filePath(QStringLiteral("plicato"));
        test::write_file(beside, "x");
        // A file named plicato beside the program is taken first.
        QCOMPARE(default_tools(env).at(4).path, beside);
        QVERIFY(QFile::remove(beside));
        // Once that file is gone, the fifth entry points to plicato/plicato in the program folder,
        // even though that file does not exist either.
        QCOMPARE(default_tools(env).at(4).path, program.filePath(QStringLiteral("plicato/plicato")));
    }

    void ensure_defaults_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected_names");
        QTest::addColumn<bool>("written");
        QTest::newRow("no key: the five defaults are written")
            << "{}" << QStringList{"Notepad", "WordPad", "Paint", "PuTTY", "Plicato"} << true;
        QTest::newRow("empty list: the five defaults are written")
            << R"({"external_tools": []})" << QStringList{"Notepad", "WordPad", "Paint", "PuTTY", "Plicato"} << true;
        // A user's own tool keeps its place at the front, and the missing defaults follow it.
        QTest::newRow("a user tool stays first")
            << R"({"external_tools": [{"name": "Far", "path": "C:\\far.exe"}]})"
            << QStringList{"Far", "Notepad", "WordPad", "Paint", "PuTTY", "Plicato"} << true;
        // A record whose name matches the first default once trimmed and ignoring case gets the
        // default's path and spelling back.
        QTest::newRow("notepad pointed elsewhere is pointed back and respelled")
            << R"({"external_tools": [{"name": " notepad ", "path": "C:\\vim.exe"}]})"
            << QStringList{"Notepad", "WordPad", "Paint", "PuTTY", "Plicato"} << true;
        // A non-object element, a record without a path and a record with an empty path are all
        // dropped when the list is read.
        QTest::newRow("records without a path and foreign elements are ignored")
            << R"({"external_tools": [7, {"name": "x"}, {"name": "y", "path": ""}]})"
            << QStringList{"Notepad", "WordPad", "Paint", "PuTTY", "Plicato"} << true;
    }
    void ensure_defaults()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected_names);
        QFETCH(bool, written);
        const QList<ToolRecord> defaults = default_tools(windows_env());
        // Json here is parsed from the row's text, so each row starts from exactly the stored
        // settings shown.
        Json settings = Json::parse(stored.toStdString());
        QCOMPARE(ensure_default_tools(settings, defaults, false), written);
        const QList<ToolRecord> tools = registered_tools(settings);
        QCOMPARE(names(tools), expected_names);
        // Whatever was stored, the record of the first default ends up with the resolved default
        // path.
        QCOMPARE(tools.at(expected_names.indexOf("Notepad")).path, defaults.at(0).path);
        // Running the merge again on its own output reports no change.
        QVERIFY2(!ensure_default_tools(settings, defaults, false), "a second start changes nothing");
    }

    void standard_place_in_other_letter_case_is_left_alone()
    {
        const QList<ToolRecord> defaults = default_tools(windows_env());
        Json settings = {{"external_tools", Json::array()}};
        store_tools(settings, defaults);
        // The standard path spelled in other letter case, with a lower-case name, still counts as
        // the default's own place.
        settings["external_tools"][0]["path"] = "c:\\windows\\system32\\NOTEPAD.EXE";
        settings["external_tools"][0]["name"] = "notepad";
        QVERIFY(!ensure_default_tools(settings, defaults, false));
        // Because nothing changed, the user's spelling of the name is kept.
        QCOMPARE(registered_tools(settings).at(0).name, QStringLiteral("notepad"));
    }

    void removed_default_comes_back()
    {
        const QList<ToolRecord> defaults = default_tools(windows_env());
        Json settings = Json::object();
        ensure_default_tools(settings, defaults, false);
        QList<ToolRecord> tools = registered_tools(settings);
        // Removes the second default from the stored list.
        tools.removeAt(1);
        store_tools(settings, tools);
        QVERIFY(ensure_default_tools(settings, defaults, false));
        // The missing default is added back at the end, and the other records keep their order.
        QCOMPARE(names(registered_tools(settings)), (QStringList{"Notepad", "Paint", "PuTTY", "Plicato", "WordPad"}));
    }

    void same_path_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("same");
        QTest::newRow("Windows ignores letter case") << "C:\\Tools\\X.exe" << "c:\\tools\\x.EXE" << true << true;
        // Drive-letter paths are compared ignoring case even when the windows flag is false.
        QTest::newRow("drive paths ignore case everywhere") << "C:\\Tools\\X.exe" << "c:\\tools\\x.exe" << false << true;
        QTest::newRow("POSIX keeps letter case") << "/opt/Tool" << "/opt/tool" << false << false;
        // ".." is resolved before comparing, so both spellings name one file.
        QTest::newRow("POSIX same file") << "/opt/a/../tool" << "/opt/tool" << false << true;
    }
    void same_path()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, windows);
        QFETCH(bool, same);
        QCOMPARE(same_tool_path(a, b, windows), same);
    }

    void pdf_tool_keeps_only_its_files()
    {
        QTemporaryDir dir;
        for (const char* name : {"a.PDF", "b.jpeg", "c.png", "d.txt", "e.jpg"})
            test::write_file(dir.filePath(QString::fromUtf8(name)), "x");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
        // The input mixes a text file, a folder whose name ends in .pdf and a path that does not
        // exist, with files whose extensions are kept.
        const QStringList given = {dir.filePath("d.txt"), dir.filePath("e.jpg"), dir.filePath("folder.pdf"),
                                   dir.filePath("a.PDF"), dir.filePath("missing.pdf"), dir.filePath("c.png")};
        // Only existing regular files with a kept extension, matched ignoring case, remain, in
        // input order.
        QCOMPARE(pdf_tool_arguments(given), (QStringList{dir.filePath("e.jpg"), dir.filePath("a.PDF"),
                                                         dir.filePath("c.png")}));
    }

    void windows_programs_are_unavailable_elsewhere_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("unavailable");
        // Off Windows, a drive path or an .exe file is reported as unavailable; the same path on
        // Windows is available.
        QTest::newRow("system notepad here") << "C:\\Windows\\System32\\notepad.exe" << false << true;
        QTest::newRow("putty.exe in the program folder here") << "/opt/v/PUTTY/putty.exe" << false << true;
        QTest::newRow("a native program here") << "/usr/bin/gedit" << false << false;
        QTest::newRow("notepad on Windows") << "C:\\Windows\\System32\\notepad.exe" << true << false;
    }
    void windows_programs_are_unavailable_elsewhere()
    {
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(bool, unavailable);
        // A non-empty reason means the tool is unavailable.
        QCOMPARE(!tool_unavailable_reason({QStringLiteral("t"), path}, windows).isEmpty(), unavailable);
    }

    void choice_line_names_the_tool()
    {
        // The line is the name, two spaces, then the path in parentheses.
        QCOMPARE(tool_choice_line({QStringLiteral("Far"), QStringLiteral("C:\\far.exe")}),
                 QStringLiteral("Far  (C:\\far.exe)"));
        // With no name, the file name without its last extension is used, so my.tool.sh shows as
        // my.tool.
        QCOMPARE(tool_choice_line({QString(), QStringLiteral("/opt/my.tool.sh")}),
                 QStringLiteral("my.tool  (/opt/my.tool.sh)"));
    }
};

QTEST_GUILESS_MAIN(TestExternalTools)
#include "test_external_tools.moc"
