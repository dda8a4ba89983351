/*
 * Tests saved selections and repeat jobs. The covered calls are selection_restore_root picking the
 * folder to open for a set of rules, make_pane_snapshot and make_selection_profile building
 * profile Json, and make_job keeping unknown keys. Also covered are read_selection_profile and
 * read_job_file accepting only their own format tags, and the Korean texts built for the user.
 * WindowsFolders is a fake backend with Windows path rules and case-insensitive comparison, in
 * which only the listed folders exist. Job and profile files are written as Json into a temporary
 * folder and read back through the real readers.
 */
#include "core/app/app_paths.h"
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/operations/job_file.h"
#include "core/selection/pane_snapshot.h"
#include "core/selection/selection_rules.h"
#include "support/core_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

// Paths of a Windows machine, with the folders a test says exist.
class WindowsFolders final : public test::EmptyBackend {
public:
    // Folders are stored by path_key, the same key is_dir uses, so lookups follow the backend's
    // own path comparison.
    explicit WindowsFolders(const QStringList& folders)
    {
        for (const QString& folder : folders)
            folders_.insert(path_key(folder));
    }
    QChar sep() const override { return paths_.sep(); }
    bool case_sensitive() const override { return false; }
    nlohmann::ordered_json descriptor() const override { return {{"kind", "local"}}; }
    QString normalize(const QString& path) const override { return paths_.normalize(path); }
    QString basename(const QString& path) const override { return paths_.basename(path); }
    QString dirname(const QString& path) const override { return paths_.dirname(path); }
    bool is_dir(const QString& path) const override { return folders_.contains(path_key(path)); }
    // Any path that is not a listed folder counts as absent, files included.
    bool exists(const QString& path) const override { return is_dir(path); }

private:
    // The real LocalBackend with the Windows path style supplies separators, normalising and
    // splitting, with C:\cur as the current folder.
    LocalBackend paths_{PathStyle::windows(), QStringLiteral("C:\\cur"), QStringLiteral("C:\\Users\\u")};
    QSet<QString> folders_;
};

// Builds a minimal job with a variable format, operation and source side; the panes and paths are
// fixed.
Json job_object(const QString& format, const QString& operation, const QString& source_side = "left")
{
    return Json{{"format", format.toStdString()},
                {"saved_at", "2026-01-02 03:04:05"},
                {"source_side", source_side.toStdString()},
                {"destination_side", "right"},
                {"operation", operation.toStdString()},
                {"source",
                 {{"backend", {{"kind", "local"}}},
                  {"current_path", "/src"},
                  {"rules", {{"/src/a", true}}},
                  {"expanded_paths", Json::array()},
                  {"restore_root_path", "/src"}}},
                {"destination", {{"backend", {{"kind", "local"}}}, {"path", "/dst"}}}};
}

} // namespace

class TestJobFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString sub(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    void write_json(const QString& name, const Json& data)
    {
        test::write_file(sub(name), QByteArray::fromStdString(data.dump(2)));
    }

private Q_SLOTS:
    void restore_root_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");
        // These are the folders that exist in every restore_root row.
        const QStringList data_tree{"C:\\", "D:\\", "D:\\Data", "D:\\Data\\temp", "D:\\Data\\temp\\keep"};
        // All three rules lie under D:\Data, which exists and lies outside the current folder, so
        // it becomes the root.
        QTest::newRow("rules on another drive open their common folder")
            << "C:\\" << QStringList{"D:\\Data", "D:\\Data\\temp", "D:\\Data\\temp\\keep"} << data_tree << "D:\\Data";
        QTest::newRow("rules inside the current folder keep it")
            << "D:\\Data" << QStringList{"D:\\Data\\temp", "D:\\Data\\temp\\keep"} << data_tree << "D:\\Data";
        // Rules on different drives share no folder, so the current folder is kept.
        QTest::newRow("rules on two drives keep the current folder")
            << "C:\\cur" << QStringList{"D:\\Data\\temp", "E:\\x"} << data_tree << "C:\\cur";
        // A rule for a single file gives the folder that holds it.
        QTest::newRow("a single file outside gives its folder")
            << "C:\\" << QStringList{"D:\\Data\\temp\\a.txt"} << data_tree << "D:\\Data\\temp";
        QTest::newRow("no rules keep the current folder") << "C:\\cur" << QStringList{} << data_tree << "C:\\cur";
        QTest::newRow("letter case does not split a folder")
            << "C:\\" << QStringList{"d:\\data\\TEMP", "D:\\Data\\other"} << data_tree << "D:\\Data";
        // Work2 only starts with the text of Work, so the common folder is the drive root, D:\.
        QTest::newRow("a sibling with a longer name is not inside")
            << "C:\\" << QStringList{"D:\\Work\\a", "D:\\Work2\\b"} << data_tree << "D:\\";
        // The common folder D:\Data\gone is missing, so its parent D:\Data is used.
        QTest::newRow("a vanished common folder gives its parent")
            << "C:\\" << QStringList{"D:\\Data\\gone\\a", "D:\\Data\\gone\\b"} << data_tree << "D:\\Data";
        // The method looks only one level up: D:\Data\gone\x and D:\Data\gone are both missing, so
        // the current folder is kept.
        QTest::newRow("neither the common folder nor its parent: current")
            << "C:\\" << QStringList{"D:\\Data\\gone\\x\\a", "D:\\Data\\gone\\x\\b"} << data_tree << "C:\\";
        QTest::newRow("mixed separators are one path")
            << "C:\\" << QStringList{"D:/Data/temp/keep", "D:\\Data\\temp\\z"} << data_tree << "D:\\Data\\temp";
    }
    void restore_root()
    {
        QFETCH(QString, current);
        QFETCH(QStringList, rules);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        const WindowsFolders backend(folders);
        // The results are compared by path_key, so a difference only in case or separators still
        // passes.
        QCOMPARE(backend.path_key(selection_restore_root(backend, current, rules)), backend.path_key(expected));
    }

    void snapshot_keeps_rules_and_root()
    {
        const auto backend = std::make_shared<LocalBackend>();
        QDir().mkpath(sub("tree/a/b"));
        QDir().mkpath(sub("elsewhere"));
        SelectionRules rules(backend);
        rules.set(sub("tree/a"), true);
        rules.set(sub("tree/a/b"), false);
        // The current folder is elsewhere, while the rules and the one expanded path lie under
        // tree/a.
        const Json snap = make_pane_snapshot(*backend, sub("elsewhere"), rules, {sub("tree/a")});
        QStringList keys;
        for (const auto& item : snap.items())
            keys.append(QString::fromStdString(item.key()));
        // The keys come in a fixed order, so the snapshot is written in a stable layout.
        QCOMPARE(keys, (QStringList{"backend", "current_path", "rules", "expanded_paths", "restore_root_path"}));
        // The restore root comes from the checked rule, not from the current folder.
        QCOMPARE(json_string(snap, "restore_root_path"), backend->normalize(sub("tree/a")));
        // Both the checked rule and its exception are kept.
        QCOMPARE(snap["rules"].size(), size_t(2));
        QVERIFY2(snap["expanded_paths"].empty(), "a local pane keeps no open folders");
    }

    void profile_formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("current format") << "VELMOR_DERUVUZIV_SELECTION_V1" << true;
        QTest::newRow("earlier product's format") << "ORVIK_TREE_DERUVUZIV_SELECTION_V1" << true;
        QTest::newRow("a job file is not a profile") << "VELMOR_DERUVUZIV_JOB_V1" << false;
        QTest::newRow("no format at all") << "" << false;
    }
    void profile_formats()
    {
        QFETCH(QString, format);
        QFETCH(bool, accepted);
        // In the empty-format row, the key is left out entirely, not written as an empty string.
        Json profile = {{"saved_at", "x"}, {"left", Json::object()}, {"right", Json::object()}};
        if (!format.isEmpty())
            profile["format"] = format.toStdString();
        write_json("profile.json", profile);
        try {
            read_selection_profile(sub("profile.json"));
            QVERIFY(accepted);
        } catch (const UserError& error) {
            QVERIFY(!accepted);
            // Any format other than the two selection tags is refused with the same Korean
            // message.
            QCOMPARE(error.message(), QStringLiteral("지원하지 않는 선택 파일 형식입니다."));
        }
    }

    void unreadable_profile_is_refused_in_korean()
    {
        // Cut-off Json and a missing file both surface as a UserError, not as a parser or file
        // error.
        test::write_file(sub("broken.json"), "{\"format\": ");
        QVERIFY_THROWS_EXCEPTION(UserError, read_selection_profile(sub("broken.json")));
        QVERIFY_THROWS_EXCEPTION(UserError, read_selection_profile(sub("absent.json")));
    }

    void rewriting_keeps_what_a_later_version_added()
    {
        const Json previous = {{"format", "ORVIK_TREE_DERUVUZIV_SELECTION_V1"},
                               {"comment", "from a later version"},
                               {"left", {{"backend", {{"kind", "local"}}}, {"zoom", 2}}}};
        const Json left = {{"backend", {{"kind", "local"}}}, {"current_path", "/"}};
        // The previous profile supplies keys to keep: format is replaced with the current tag,
        // extra top-level keys survive, and the left pane keeps zoom while gaining current_path.
        const Json profile = make_selection_profile(left, left, previous);
        QCOMPARE(json_string(profile, "format"), QStringLiteral("VELMOR_DERUVUZIV_SELECTION_V1"));
        QCOMPARE(json_string(profile, "comment"), QStringLiteral("from a later version"));
        QCOMPARE(profile["left"]["zoom"].get<int>(), 2);
        QCOMPARE(json_string(profile["left"], "current_path"), QStringLiteral("/"));
        // The previous profile had no right pane, so nothing is carried into it.
        QVERIFY(!profile["right"].contains("zoom"));
    }

    void job_file_name_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        // .json is added unless the name already ends in .json, ignoring case; another extension
        // is kept and .json is added after it.
        QTest::newRow("no extension gets .json") << "/d/jobs/backup"
                                                 << "/d/jobs/backup.json";
        QTest::newRow("upper-case .JSON kept as typed") << "/d/jobs/backup.JSON"
                                                        << "/d/jobs/backup.JSON";
        QTest::newRow(".json kept") << "/d/jobs/backup.json"
                                    << "/d/jobs/backup.json";
        QTest::newRow("another extension gets .json") << "/d/jobs/backup.txt"
                                                      << "/d/jobs/backup.txt.json";
    }
    void job_file_name()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(velmor::job_file_name(typed), saved);
    }

    void missing_roots_listing_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("last_line");
        // More than ten missing paths list the first ten, followed by a Korean line giving the
        // count of the rest, here 2.
        QTest::newRow("twelve missing list ten and the rest") << 12 << 10 << "... 외 2개";
        QTest::newRow("ten missing list all") << 10 << 10 << "/gone/9";
        QTest::newRow("one missing") << 1 << 1 << "/gone/0";
    }
    void missing_roots_listing()
    {
        QFETCH(int, missing);
        QFETCH(int, listed);
        QFETCH(QString, last_line);
        QStringList paths;
        for (int i = 0; i < missing; ++i)
            paths.append(QStringLiteral("/gone/%1").arg(i));
        // The text is a header line, a blank line, the listed paths and, when some are left out,
        // the remainder line.
        const QStringList lines = missing_roots_text(paths).split(QLatin1Char('\n'));
        QCOMPARE(lines.at(0), QStringLiteral("저장 당시 원본 중 현재 존재하지 않는 항목이 있습니다:"));
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.mid(2, listed), paths.mid(0, listed));
        QCOMPARE(lines.last(), last_line);
    }

    void job_reading_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("source_side");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("word");
        QTest::newRow("move runs as a move") << "VELMOR_DERUVUZIV_JOB_V1"
                                             << "move"
                                             << "left"
                                             << ""
                                             << "이동";
        // Only the exact lower-case "move" runs as a move; "Move" falls back to copy.
        QTest::newRow("capital Move runs as a copy") << "VELMOR_DERUVUZIV_JOB_V1"
                                                     << "Move"
                                                     << "left"
                                                     << ""
                                                     << "복사";
        QTest::newRow("earlier product's format") << "ORVIK_TREE_DERUVUZIV_JOB_V1"
                                                  << "copy"
                                                  << "left"
                                                  << ""
                                                  << "복사";
        // A selection profile's format tag is refused by the job reader with its own Korean
        // message.
        QTest::newRow("a profile is not a job") << "VELMOR_DERUVUZIV_SELECTION_V1"
                                                << "copy"
                                                << "left"
                                                << "지원하지 않는 작업 파일 형식입니다."
                                                << "";
        // A source side other than a pane name is refused.
        QTest::newRow("a side that is no pane") << "VELMOR_DERUVUZIV_JOB_V1"
                                                << "copy"
                                                << "middle"
                                                << "패널 정보가 올바르지 않습니다."
                                                << "";
    }
    void job_reading()
    {
        QFETCH(QString, format);
        QFETCH(QString, operation);
        QFETCH(QString, source_side);
        QFETCH(QString, error);
        QFETCH(QString, word);
        write_json("job.json", job_object(format, operation, source_side));
        try {
            // file_name keeps only the file's name, without its folder.
            const RepeatJob job = read_job_file(sub("job.json"));
            QVERIFY2(error.isEmpty(), "the job should have been refused");
            QCOMPARE(job.file_name, QStringLiteral("job.json"));
            // The confirmation text holds a line with the operation word, surrounded by newlines.
            QVERIFY(job_confirmation_text(job, 1).contains(QStringLiteral("\n작업: ") + word + QLatin1Char('\n')));
        } catch (const UserError& e) {
            QCOMPARE(e.message(), error);
        }
    }

    void confirmation_text()
    {
        write_json("nightly.json", job_object("VELMOR_DERUVUZIV_JOB_V1", "copy"));
        const RepeatJob job = read_job_file(sub("nightly.json"));
        // The text gives the file name, the operation, the root count passed in and the
        // destination path, in this layout.
        QCOMPARE(job_confirmation_text(job, 3),
                 QStringLiteral("작업 파일: nightly.json\n\n작업: 복사\n선택 루트: 3개\n대상: /dst\n\n계속할까요?"));
    }

    void rewritten_job_keeps_unknown_keys()
    {
        // The previous job carries a top-level key and a destination key that make_job itself does
        // not write.
        const Json previous = {
            {"format", "ORVIK_TREE_DERUVUZIV_JOB_V1"}, {"schedule", "daily"}, {"destination", {{"note", "nas"}}}};
        const Json job = make_job("left", "right", TransferOperation::Move, Json{{"backend", {{"kind", "local"}}}},
                                  Json{{"kind", "local"}}, "/dst", previous);
        QStringList keys;
        for (const auto& item : job.items())
            keys.append(QString::fromStdString(item.key()));
        // Known keys come first in a fixed order, and the unknown schedule key is appended after
        // them.
        QCOMPARE(keys, (QStringList{"format", "saved_at", "source_side", "destination_side", "operation", "source",
                                    "destination", "schedule"}));
        QCOMPARE(json_string(job, "format"), QStringLiteral("VELMOR_DERUVUZIV_JOB_V1"));
        // The Move enum value is written as the lower-case word that read_job_file treats as a
        // move.
        QCOMPARE(json_string(job, "operation"), QStringLiteral("move"));
        // The nested destination keeps its unknown note while the new path is written beside it.
        QCOMPARE(json_string(job["destination"], "note"), QStringLiteral("nas"));
        QCOMPARE(json_string(job["destination"], "path"), QStringLiteral("/dst"));
    }

    void open_dialog_start_data()
    {
        QTest::addColumn<bool>("job_in_jobs");
        QTest::addColumn<bool>("last_job");
        QTest::addColumn<bool>("in_data");
        // The data folder is offered only when the jobs folder is empty and a last job file
        // exists.
        QTest::newRow("empty jobs folder and an older job: data folder") << false << true << true;
        QTest::newRow("jobs present: jobs folder") << true << true << false;
        QTest::newRow("nothing anywhere: jobs folder") << false << false << false;
    }
    void open_dialog_start()
    {
        QFETCH(bool, job_in_jobs);
        QFETCH(bool, last_job);
        QFETCH(bool, in_data);
        QTemporaryDir program;
        // Program and home are the same temporary folder, so no real home folder is read.
        const AppPaths paths = AppPaths::for_program_dir(program.path(), program.path());
        QDir().mkpath(paths.jobs_dir);
        if (job_in_jobs)
            test::write_file(QDir(paths.jobs_dir).filePath("a.json"), "{}");
        if (last_job)
            test::write_file(paths.last_job_file, "{}");
        QCOMPARE(job_open_start_dir(paths), in_data ? paths.app_dir : paths.jobs_dir);
    }
};

QTEST_GUILESS_MAIN(TestJobFiles)
#include "test_job_files.moc"
