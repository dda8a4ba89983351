#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor {

// The folders and files of the file manager, fixed once at start-up. Tests build
// one over a temporary program folder so nothing touches the real data folder.
struct AppPaths {
    QString program_dir;
    QString app_dir;  // program_dir/data
    QString settings_file;
    QString sftp_profiles_file;
    QString last_job_file;
    QString jobs_dir;
    QStringList legacy_app_dirs;  // older per-user data folders, oldest last
    QStringList resource_dirs;    // where icons are looked up, in order
    QString home_dir;             // the user's home folder (a temporary one in tests)

    static AppPaths for_program_dir(const QString& program_dir, const QString& home_dir);
    QString data_file(const QString& name) const;
};

// Files copied once from an older data folder, in this order.
QStringList legacy_data_files();

// Creates data/ and data/jobs/ and copies older data files once. Raises UserError
// naming the folder and the reason when a folder cannot be created.
void prepare_app_dirs(const AppPaths& paths);

// Copies each legacy data file that data/ lacks from the first older folder that
// has it, keeping its times. Never overwrites, never deletes, ignores failures.
void copy_legacy_data_files(const AppPaths& paths);

// The first base folder under which the joined relative path exists.
std::optional<QString> resource_file(const QStringList& base_dirs, const QStringList& parts);

}  // namespace velmor
