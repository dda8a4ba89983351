/*
 * Writes and reads the repeat-job file for one copy or move between the left and right panes: its
 * source snapshot, destination backend and destination path. make_job builds the JSON and merges
 * in the previous job through keep_unknown_keys. read_job_file validates a file and turns it into
 * a RepeatJob, raising UserError that names any missing key with a dotted name. Before a run, the
 * helpers list roots that no longer exist, build the confirmation texts and refuse a ZIP
 * destination. They also open each side's backend from its descriptor, connecting SFTP through a
 * connector the caller supplies.
 */
#include "core/operations/job_file.h"

#include "core/app/app_paths.h"
#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/remote/saved_sftp.h"
#include "core/selection/pane_snapshot.h"

#include <QDir>
#include <QFileInfo>

namespace velmor {
namespace {

[[noreturn]] void missing_key(const QString& key)
{
    throw UserError(QStringLiteral("작업 파일에 필요한 항목이 없습니다: ") + key);
}

// Returns the child object; a missing key or non-object value throws with the shown name, such as
// "source.backend", in the message.
const Json& object_at(const Json& parent, const char* key, const QString& shown)
{
    const auto it = parent.find(key);
    if (it == parent.end() || !it->is_object())
        missing_key(shown);
    return *it;
}

bool valid_side(const QString& side)
{
    return side == QLatin1String("left") || side == QLatin1String("right");
}

} // namespace

Json make_job(const QString& source_side, const QString& destination_side, TransferOperation operation,
              const Json& source_snapshot, const Json& destination_backend, const QString& destination_path,
              const Json& previous, const QDateTime& when)
{
    // A previous job that is not an object is treated as empty.
    const Json old = previous.is_object() ? previous : Json::object();
    Json job = Json::object();
    job["format"] = JOB_FORMAT;
    job["saved_at"] = saved_at_text(when).toStdString();
    job["source_side"] = source_side.toStdString();
    job["destination_side"] = destination_side.toStdString();
    job["operation"] = operation == TransferOperation::Move ? "move" : "copy";
    // Each nested part, and then the whole job, passes through keep_unknown_keys with its
    // counterpart from the previous job.
    job["source"] = keep_unknown_keys(source_snapshot, old.value("source", Json()));
    Json destination = Json::object();
    destination["backend"] = destination_backend;
    destination["path"] = destination_path.toStdString();
    job["destination"] = keep_unknown_keys(destination, old.value("destination", Json()));
    return keep_unknown_keys(job, old);
}

RepeatJob read_job_file(const QString& path)
{
    const Json data = read_json_object(path, QStringLiteral("작업"));
    const QString format = json_string(data, "format");
    // Both the current and the legacy format are read into the same RepeatJob.
    if (format != QLatin1String(JOB_FORMAT) && format != QLatin1String(LEGACY_JOB_FORMAT))
        throw UserError(QStringLiteral("지원하지 않는 작업 파일 형식입니다."));
    RepeatJob job;
    job.file_name = QFileInfo(path).fileName();
    job.source_side = json_string(data, "source_side");
    job.destination_side = json_string(data, "destination_side");
    // Each side must be exactly "left" or "right", case included.
    if (!valid_side(job.source_side) || !valid_side(job.destination_side))
        throw UserError(QStringLiteral("패널 정보가 올바르지 않습니다."));
    // Only the exact word runs as a move; anything else copies, which loses nothing.
    job.operation =
        json_string(data, "operation") == QLatin1String("move") ? TransferOperation::Move : TransferOperation::Copy;
    const Json& source = object_at(data, "source", QStringLiteral("source"));
    job.source_backend = object_at(source, "backend", QStringLiteral("source.backend"));
    job.source_current_path = json_string(source, "current_path");
    // Rules are optional: missing or non-object rules become an empty object.
    job.source_rules = source.contains("rules") && source["rules"].is_object() ? source["rules"] : Json::object();
    const Json& destination = object_at(data, "destination", QStringLiteral("destination"));
    job.destination_backend = object_at(destination, "backend", QStringLiteral("destination.backend"));
    // The destination path must be a string; current_path gets no such check here.
    if (!destination.contains("path") || !destination["path"].is_string())
        missing_key(QStringLiteral("destination.path"));
    job.destination_path = json_string(destination, "path");
    return job;
}

QString job_file_name(const QString& chosen)
{
    // The suffix check ignores case: "night.JSON" stays as it is, and "night" becomes
    // "night.json".
    if (chosen.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".json");
}

QString job_open_start_dir(const AppPaths& paths)
{
    // When the jobs folder holds no .json files but the last job file exists, the dialog starts in
    // the app folder instead.
    const bool has_jobs = !QDir(paths.jobs_dir).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty();
    if (!has_jobs && QFileInfo(paths.last_job_file).isFile())
        return paths.app_dir;
    return paths.jobs_dir;
}

QString operation_word(TransferOperation operation)
{
    return operation == TransferOperation::Move ? QStringLiteral("이동") : QStringLiteral("복사");
}

QString missing_roots_text(const QStringList& missing)
{
    // At most ten roots are listed; 13 missing roots give ten lines and a final "... 외 3개".
    constexpr int shown = 10;
    QStringList lines{QStringLiteral("저장 당시 원본 중 현재 존재하지 않는 항목이 있습니다:"), QString()};
    lines += missing.mid(0, shown);
    if (missing.size() > shown)
        lines.append(QStringLiteral("... 외 %1개").arg(missing.size() - shown));
    return lines.join(QLatin1Char('\n'));
}

QString job_confirmation_text(const RepeatJob& job, int root_count)
{
    return QStringList{QStringLiteral("작업 파일: ") + job.file_name,
                       QString(),
                       QStringLiteral("작업: ") + operation_word(job.operation),
                       QStringLiteral("선택 루트: %1개").arg(root_count),
                       QStringLiteral("대상: ") + job.destination_path,
                       QString(),
                       QStringLiteral("계속할까요?")}
        .join(QLatin1Char('\n'));
}

QStringList missing_roots(const Backend& backend, const QStringList& roots)
{
    QStringList missing;
    for (const QString& root : roots) {
        bool there = false;
        // A backend that throws while checking counts that root as missing instead of stopping the
        // check.
        try {
            there = backend.exists(root);
        } catch (const std::exception&) {
        }
        if (!there)
            missing.append(root);
    }
    return missing;
}

void check_job_destination(const Backend& destination)
{
    // The engine would add folder entries to the archive before its first
    // file is refused: stop while the archive is still as it was.
    if (is_zip(destination))
        throw UserError(QStringLiteral("ZIP 파일 안으로는 저장 작업을 실행할 수 없습니다.\n"
                                       "ZIP에 파일을 넣으려면 드래그 앤 드롭을 쓰세요."));
}

std::shared_ptr<Backend> open_job_backend(const Json& descriptor, bool source, const SavedSftpConnector& connect_sftp)
{
    const QString kind = json_string(descriptor, "kind");
    // A descriptor of kind "local" needs no further information.
    if (kind == QLatin1String("local"))
        return std::make_shared<LocalBackend>();
    if (kind == QLatin1String("zip")) {
        const QString archive = json_string(descriptor, "archive_path");
        // A ZIP side needs its archive file to exist now, and the message names which side is
        // missing it.
        if (!QFileInfo(archive).isFile())
            throw UserError((source ? QStringLiteral("원본") : QStringLiteral("대상")) +
                            QStringLiteral(" ZIP 파일이 없습니다: ") + archive);
        return std::make_shared<ZipBackend>(archive);
    }
    // Anything else names a server; a descriptor no profile matches stops here.
    const QString side = source ? QStringLiteral("원본") : QStringLiteral("대상");
    std::shared_ptr<Backend> backend;
    try {
        // With no connector, backend stays null and is reported as connection information that was
        // never saved.
        backend = connect_sftp ? connect_sftp(sftp_profile_id_of(descriptor)) : nullptr;
    } catch (const UserError& error) {
        // A connector failure is raised again with the side put before its message.
        throw UserError(side + QStringLiteral(" SFTP 자동 연결에 실패했습니다.\n") + error.message());
    }
    if (!backend)
        throw UserError(side + QStringLiteral(" SFTP 접속 정보가 저장되어 있지 않습니다."));
    // The connected backend must match the descriptor, or the job stops here.
    if (!is_sftp_for(*backend, descriptor))
        throw UserError(side + QStringLiteral(" SFTP 자동 연결에 실패했습니다."));
    return backend;
}

} // namespace velmor
