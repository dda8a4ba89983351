/*
 * Checks how AppPaths lays out the program's data folder and how prepare_app_dirs fills it. Each
 * test builds fresh temporary program and home folders and derives the paths with
 * AppPaths::for_program_dir before calling prepare_app_dirs. The tests cover creating the data and
 * jobs folders, refusing to start when a file sits where the data folder should be, and copying
 * files from the two home dot-folders without overwriting anything. A last test covers
 * resource_file lookup across an ordered list of base folders. The copy step is judged only by the
 * files it leaves behind and their timestamps.
 */
#include "core/app/app_paths.h"
#include "core/app/user_error.h"
#include "support/core_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

class TestAppPaths : public QObject {
    Q_OBJECT

private:
    // Returns an empty array when the file cannot be opened, so a missing file fails the later
    // QCOMPARE instead of crashing the test.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A QVERIFY failing here only returns from this helper; the failure is still recorded against
    // the calling test.
    static void write_with_time(const QString& path, const QByteArray& data, const QDateTime& time)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        test::write_file(path, data);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time is set after the write, because writing the data would otherwise reset the
        // modification time to now.
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

private Q_SLOTS:
    void creates_data_and_jobs()
    {
        QTemporaryDir program, home;
        const AppPaths paths = AppPaths::for_program_dir(program.path(), home.path());
        prepare_app_dirs(paths);
        QVERIFY(QFileInfo(program.filePath(QStringLiteral("data"))).isDir());
        QVERIFY(QFileInfo(program.filePath(QStringLiteral("data/jobs"))).isDir());
        QCOMPARE(paths.settings_file, program.filePath(QStringLiteral("data/settings.json")));
        // A second call on an existing layout is expected not to throw.
        prepare_app_dirs(paths);  // a second start finds everything in place
    }

    void data_folder_blocked_by_a_file()
    {
        QTemporaryDir program, home;
        // A plain file named data blocks creating the data folder, which must make
        // prepare_app_dirs throw a UserError.
        test::write_file(program.filePath(QStringLiteral("data")), "not a folder");
        const AppPaths paths = AppPaths::for_program_dir(program.path(), home.path());
        try {
            prepare_app_dirs(paths);
            QFAIL("a file in place of the data folder must stop start-up");
        } catch (const UserError& error) {
            // The message must name the app folder with native separators and carry the Korean
            // text shown to the user.
            QVERIFY(error.message().contains(QDir::toNativeSeparators(paths.app_dir)));
            QVERIFY(error.message().contains(QStringLiteral("데이터 폴더를 만들 수 없습니다")));
        }
    }

    void legacy_copy_takes_the_newer_folder_first()
    {
        QTemporaryDir program, home;
        // The thirty-day age keeps the preserved timestamp clearly apart from the time of the
        // copy.
        const QDateTime old_time = QDateTime::currentDateTime().addDays(-30);
        write_with_time(home.filePath(QStringLiteral(".velmor_deruvuziv/settings.json")), "{\"from\": 1}", old_time);
        // Both home folders hold settings.json, but only .orvik_tree_deruvuziv holds
        // last_job.json, so the test can tell which folder was used for each file.
        write_with_time(home.filePath(QStringLiteral(".orvik_tree_deruvuziv/settings.json")), "{\"from\": 2}", old_time);
        write_with_time(home.filePath(QStringLiteral(".orvik_tree_deruvuziv/last_job.json")), "{\"job\": 2}", old_time);
        const AppPaths paths = AppPaths::for_program_dir(program.path(), home.path());
        prepare_app_dirs(paths);
        // settings.json comes from .velmor_deruvuziv even though .orvik_tree_deruvuziv has one
        // too, and last_job.json comes from the only folder that has it, so the choice is made
        // file by file.
        QCOMPARE(read(paths.settings_file), QByteArray("{\"from\": 1}"));
        QCOMPARE(read(paths.last_job_file), QByteArray("{\"job\": 2}"));
        // No source has an SFTP profiles file, so none is created.
        QVERIFY(!QFile::exists(paths.sftp_profiles_file));
        // The copy keeps the source's modification time, compared to the whole second.
        QCOMPARE(QFileInfo(paths.settings_file).lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
        // Nothing is taken away from the older folders.
        QVERIFY(QFile::exists(home.filePath(QStringLiteral(".velmor_deruvuziv/settings.json"))));
    }

    void legacy_copy_never_overwrites()
    {
        QTemporaryDir program, home;
        write_with_time(home.filePath(QStringLiteral(".velmor_deruvuziv/settings.json")), "{\"old\": 1}",
                        QDateTime::currentDateTime());
        const AppPaths paths = AppPaths::for_program_dir(program.path(), home.path());
        // The data folder and a current settings file exist before start-up, so the copy step
        // finds its target already taken.
        QDir().mkpath(paths.app_dir);
        test::write_file(paths.settings_file, "{\"current\": 1}");
        prepare_app_dirs(paths);
        QCOMPARE(read(paths.settings_file), QByteArray("{\"current\": 1}"));
    }

    void legacy_copy_skips_an_unusable_source()
    {
        QTemporaryDir program, home;
        // A folder under the file's name in the newer place cannot be copied.
        QDir().mkpath(home.filePath(QStringLiteral(".velmor_deruvuziv/settings.json")));
        write_with_time(home.filePath(QStringLiteral(".orvik_tree_deruvuziv/settings.json")), "{\"from\": 2}",
                        QDateTime::currentDateTime());
        const AppPaths paths = AppPaths::for_program_dir(program.path(), home.path());
        prepare_app_dirs(paths);
        // The directory in the first folder is skipped, and the next folder supplies the file.
        QCOMPARE(read(paths.settings_file), QByteArray("{\"from\": 2}"));
    }

    void resource_lookup_order()
    {
        QTemporaryDir first, second;
        test::write_file(second.filePath(QStringLiteral("only-second.png")), "2");
        QDir().mkpath(first.filePath(QStringLiteral("icons")));
        QDir().mkpath(second.filePath(QStringLiteral("icons")));
        test::write_file(first.filePath(QStringLiteral("icons/both.png")), "1");
        test::write_file(second.filePath(QStringLiteral("icons/both.png")), "2");
        // The third base is the first folder spelled with a trailing "/.", so the same folder
        // appears twice under different spellings; results are compared as canonical paths.
        const QStringList bases{first.path(), second.path(), first.path() + QStringLiteral("/.")};
        // The file exists in both bases, and the first base in the list wins.
        QCOMPARE(resource_file(bases, {QStringLiteral("icons"), QStringLiteral("both.png")}).value_or(QString()),
                 QFileInfo(first.filePath(QStringLiteral("icons/both.png"))).canonicalFilePath());
        // A file absent from the first base falls through to the second.
        QCOMPARE(resource_file(bases, {QStringLiteral("only-second.png")}).value_or(QString()),
                 QFileInfo(second.filePath(QStringLiteral("only-second.png"))).canonicalFilePath());
        // A name found under no base gives an empty optional.
        QVERIFY(!resource_file(bases, {QStringLiteral("icons"), QStringLiteral("missing.png")}).has_value());
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
