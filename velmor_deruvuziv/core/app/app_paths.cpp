/*
 * Works out the data, legacy and resource locations from a program folder and a home folder, then
 * prepares the data folder on disk. for_program_dir fills an AppPaths once, and prepare_app_dirs
 * uses it to create data/, copy older data files in, and create data/jobs/. resource_file searches
 * a list of base folders for a relative path. Folder errors become UserError messages; failed
 * legacy copies are skipped without an error.
 */
#include "core/app/app_paths.h"

#include "core/app/user_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace velmor {
namespace {

void make_folder(const QString& folder)
{
    // An existing folder counts as success, so calling this again on each start does nothing.
    if (QFileInfo(folder).isDir())
        return;
    // A file already using the folder's name would make mkpath fail, so it gets its own clearer
    // message.
    if (QFileInfo::exists(folder))
        throw UserError(QStringLiteral("데이터 폴더를 만들 수 없습니다: %1\n같은 이름의 파일이 있습니다.")
                            .arg(QDir::toNativeSeparators(folder)));
    if (!QDir().mkpath(folder))
        throw UserError(QStringLiteral("데이터 폴더를 만들 수 없습니다: %1\n쓰기 권한이 없거나 경로가 올바르지 않습니다.")
                            .arg(QDir::toNativeSeparators(folder)));
}

bool copy_keeping_times(const QString& source, const QString& target)
{
    if (!QFile::copy(source, target))
        return false;
    QFile copied(target);
    const QFileInfo original(source);
    // Times are set after the copy through a handle on the copy. ReadWrite does not truncate, so
    // the copied bytes stay. If the open fails, the copy still counts as done, just without the
    // original times.
    if (copied.open(QIODevice::ReadWrite)) {
        copied.setFileTime(original.lastModified(), QFileDevice::FileModificationTime);
        copied.setFileTime(original.lastRead(), QFileDevice::FileAccessTime);
    }
    return true;
}

}  // namespace

AppPaths AppPaths::for_program_dir(const QString& program_dir, const QString& home_dir)
{
    AppPaths paths;
    const QDir program(program_dir);
    paths.program_dir = program.absolutePath();
    // app_dir must be set before the data_file calls below, because they join names onto it.
    paths.app_dir = program.filePath(QStringLiteral("data"));
    paths.settings_file = paths.data_file(QStringLiteral("settings.json"));
    paths.sftp_profiles_file = paths.data_file(QStringLiteral("sftp_profiles.json"));
    paths.last_job_file = paths.data_file(QStringLiteral("last_job.json"));
    paths.jobs_dir = paths.data_file(QStringLiteral("jobs"));
    const QDir home(home_dir);
    // Order sets priority: copy_legacy_data_files takes each file from the first folder in this
    // list that has it.
    paths.legacy_app_dirs = {home.filePath(QStringLiteral(".velmor_deruvuziv")),
                             home.filePath(QStringLiteral(".orvik_tree_deruvuziv"))};
    // The built-in resource folder is searched before the program folder.
    paths.resource_dirs = {QStringLiteral(VELMOR_RESOURCE_DIR), paths.program_dir};
    paths.home_dir = home.absolutePath();
    return paths;
}

QString AppPaths::data_file(const QString& name) const
{
    return QDir(app_dir).filePath(name);
}

QStringList legacy_data_files()
{
    return {QStringLiteral("last_job.json"), QStringLiteral("settings.json"), QStringLiteral("sftp_profiles.json")};
}

void prepare_app_dirs(const AppPaths& paths)
{
    // data/ must exist before copying, because the copies are written into it.
    make_folder(paths.app_dir);
    copy_legacy_data_files(paths);
    make_folder(paths.jobs_dir);
}

void copy_legacy_data_files(const AppPaths& paths)
{
    for (const QString& name : legacy_data_files()) {
        const QString target = paths.data_file(name);
        // An existing target is never overwritten, so only a first start copies anything, and a
        // user's current file always wins.
        if (QFileInfo::exists(target))
            continue;
        for (const QString& folder : paths.legacy_app_dirs) {
            const QString source = QDir(folder).filePath(name);
            // A failed copy moves on to the next older folder instead of stopping.
            if (QFileInfo(source).isFile() && copy_keeping_times(source, target))
                break;
        }
    }
}

std::optional<QString> resource_file(const QStringList& base_dirs, const QStringList& parts)
{
    QSet<QString> tried;
    for (const QString& base : base_dirs) {
        const QFileInfo info(base);
        // canonicalFilePath is empty for a path that does not exist, so the absolute path is used
        // then. The file check below still rejects it.
        const QString resolved = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
        // The set skips bases that resolve to the same folder, such as the resource and program
        // folders being one place, so each is searched once.
        if (resolved.isEmpty() || tried.contains(resolved))
            continue;
        tried.insert(resolved);
        QString candidate = resolved;
        // Each part is joined in turn. For example, parts {"icons","a.png"} under /opt/x give
        // /opt/x/icons/a.png.
        for (const QString& part : parts)
            candidate = QDir(candidate).filePath(part);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace velmor
