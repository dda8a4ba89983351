#pragma once

#include "core/app/json_io.h"
#include "core/operations/transfer_engine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velmor {

class Backend;
struct AppPaths;

// The format names a job file carries: the one written, and the one of files
// from the earlier product, read the same way.
inline constexpr const char* JOB_FORMAT = "VELMOR_DERUVUZIV_JOB_V1";
inline constexpr const char* LEGACY_JOB_FORMAT = "ORVIK_TREE_DERUVUZIV_JOB_V1";

// A saved copy or move as read back from its file.
struct RepeatJob {
    QString file_name; // without its folder
    QString source_side;
    QString destination_side;
    TransferOperation operation = TransferOperation::Copy;
    Json source_backend;
    QString source_current_path;
    Json source_rules; // path → boolean
    Json destination_backend;
    QString destination_path;
};

// The job object: the source pane's snapshot, the destination's backend and
// folder, the operation. `previous` is what the file held before, whose keys
// unknown to us are kept.
Json make_job(const QString& source_side, const QString& destination_side, TransferOperation operation,
              const Json& source_snapshot, const Json& destination_backend, const QString& destination_path,
              const Json& previous = Json(), const QDateTime& when = QDateTime::currentDateTime());

// Reads and checks a job file; UserError with the sentence to show otherwise.
RepeatJob read_job_file(const QString& path);

// The name a job is saved under: ".json" appended unless it ends so in any case.
QString job_file_name(const QString& chosen);

// Where the dialog for running a job opens: the jobs folder, or the data folder
// when only the older single job file is there.
QString job_open_start_dir(const AppPaths& paths);

// "복사" or "이동".
QString operation_word(TransferOperation operation);

// The warning about sources that are gone: the first ten, then how many more.
QString missing_roots_text(const QStringList& missing);

// The question asked before a job runs.
QString job_confirmation_text(const RepeatJob& job, int root_count);

// The roots among `roots` that `backend` no longer has.
QStringList missing_roots(const Backend& backend, const QStringList& roots);

// Refuses a destination a job cannot write into (the inside of an archive,
// which takes files only one by one through a drop), before anything is touched.
void check_job_destination(const Backend& destination);

// Brings up a saved SFTP server by profile id: null when no profile has that
// id, UserError when connecting fails.
using SavedSftpConnector = std::function<std::shared_ptr<Backend>(const QString& profile_id)>;

// The storage a saved descriptor names, brought up without a window: the local
// disk, the archive reopened, or the saved SFTP server through `connect_sftp`.
// `source` picks the wording of the failures.
std::shared_ptr<Backend> open_job_backend(const Json& descriptor, bool source, const SavedSftpConnector& connect_sftp);

} // namespace velmor
