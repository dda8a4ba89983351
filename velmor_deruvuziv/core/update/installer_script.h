#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmor {

// The language the installer is written in: PowerShell with robocopy on
// Windows, a POSIX sh script with cp elsewhere. Both take the same steps and
// write the same log lines.
enum class UpdateScriptKind { PowerShell, PosixShell };

// Everything fixed into an installer script when it is written.
struct UpdateInstallPlan {
    qint64 process_id = 0; // the program that must end first
    QString payload_dir;   // the unpacked package
    QString program_dir;   // copied over
    QString temp_root;     // the download's folder, removed at the end
    QString update_log;
    QString copy_log;
    QString executable; // restarted once the copy is done
    QStringList restart_args;
    QString script_path; // the script removes itself
};

// A value as a single-quoted PowerShell literal. PowerShell also ends such a
// literal at the typographic single quotes (U+2018 to U+201B), so those are
// doubled as well as "'".
QString _ps_single_quote(const QString& value);
// A value as a single-quoted sh word.
QString _sh_single_quote(const QString& value);

// The scripts' text; the PowerShell one with its UTF-8 byte-order mark.
QByteArray powershell_update_script(const UpdateInstallPlan& plan);
QByteArray posix_update_script(const UpdateInstallPlan& plan);

// The paths of a plan in `temp_dir` for this process. Paths are given in the
// form the script's system writes them (the caller converts separators).
UpdateInstallPlan make_install_plan(UpdateScriptKind kind, const QString& temp_dir, qint64 process_id,
                                    const QString& payload_dir, const QString& temp_root, const QString& program_dir,
                                    const QString& executable);

// Removes `payload_dir`/data, checks that the payload holds the executable's
// file name and writes the script. Raises UserError (nothing written) when the
// executable is missing or the script cannot be written.
void write_install_script(UpdateScriptKind kind, const UpdateInstallPlan& plan);

// Deletes installer scripts older than a day from `temp_dir`; never fails.
void _cleanup_stale_update_scripts(const QString& temp_dir, const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace velmor
