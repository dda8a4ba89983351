/*
 * Saves and restores pane states and repeatable transfer jobs as JSON files. Saving takes a
 * snapshot of each pane's backend, location, rules and expanded folders. Loading brings the pane
 * to the right backend (a local folder, a saved SFTP server, or an archive for jobs), then
 * replaces its rules, moves to the saved location and rebuilds the visible branches. Running a job
 * reads the file, brings both panes to their saved backends, builds a separate rule set and hands
 * it to a TransferEngine under one LongCommandScope.
 */
#include "gui/commands/job_commands.h"

#include "core/app/event_pump.h"
#include "core/app/format.h"
#include "core/app/prompter.h"
#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/backends/zip_backend.h"
#include "core/operations/job_file.h"
#include "core/remote/saved_sftp.h"
#include "core/selection/pane_snapshot.h"
#include "core/selection/selection_rules.h"
#include "gui/app/app_context.h"
#include "gui/commands/command_support.h"
#include "gui/commands/transfer_commands.h"
#include "gui/dialogs/transfer_dialogs.h"
#include "gui/panes/pane_widget.h"

#include <QDir>
#include <QFileInfo>

#include <tuple>

namespace velmor {
namespace {

const QString kJsonFilter = QStringLiteral("JSON 파일 (*.json)");
const QString kJobFilter = QStringLiteral("velmor Deruvuziv 작업 (*.json)");

// Anything but an array yields an empty list, and non-string entries are skipped, so a damaged
// list only loses entries.
QStringList string_list(const Json& value)
{
    QStringList list;
    if (value.is_array())
        for (const Json& item : value)
            if (item.is_string())
                list.append(QString::fromStdString(item.get<std::string>()));
    return list;
}

// Returns the first non-empty candidate: {"", "/data", "/"} gives "/data", and all-empty
// candidates give an empty QString.
QString first_of(std::initializer_list<QString> candidates)
{
    for (const QString& candidate : candidates)
        if (!candidate.isEmpty())
            return candidate;
    return QString();
}

// An empty path is never a folder. Any std::exception from the backend also counts as not a
// folder, so callers fall back to another target.
bool is_folder(const Backend& backend, const QString& path)
{
    try {
        return !path.isEmpty() && backend.is_dir(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool same_archive(const PaneWidget* pane, const QString& archive)
{
    const ZipBackend* zip = pane->zip_backend();
    if (zip == nullptr)
        return false;
    const QString open = zip->archive_path();
    // Absolute paths are compared, so a relative and an absolute form of the same archive match; a
    // pane without an open archive never matches.
    return QFileInfo(open).absoluteFilePath() == QFileInfo(archive).absoluteFilePath();
}

} // namespace

JobCommands::JobCommands(Workspace& workspace, const AppContext& context, Prompter& prompter,
                         TransferCommands& transfers)
    : workspace_(workspace), context_(context), ask_(prompter), transfers_(transfers)
{
}

PaneWidget* JobCommands::pane_by_side(const QString& side) const
{
    // Any side text other than "left" selects the right pane.
    return side == QLatin1String("left") ? workspace_.left() : workspace_.right();
}

Json JobCommands::snapshot(const PaneWidget* pane) const
{
    return make_pane_snapshot(pane->backend(), pane->current_path(), pane->rules(), pane->expanded_paths());
}

// ---- selection profiles ----------------------------------------------------

void JobCommands::save_selection_profile()
{
    if (workspace_.long_command_running())
        return;
    const auto file =
        ask_.get_save_file_name(QStringLiteral("선택 상태 저장"),
                                context_.paths.data_file(QStringLiteral("selection_profile.json")), kJsonFilter);
    if (!file)
        return;
    try {
        // Both panes are captured, left then right; any UserError from building or writing stops
        // before the status update.
        const Json profile =
            make_selection_profile(snapshot(workspace_.left()), snapshot(workspace_.right()), previous_object(*file));
        save_json(*file, profile);
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("저장 실패"), error.message());
        return;
    }
    workspace_.set_status_text(QStringLiteral("선택 상태 저장 완료: ") + QDir::toNativeSeparators(*file));
}

void JobCommands::load_selection_profile()
{
    if (workspace_.long_command_running())
        return;
    const auto file =
        ask_.get_open_file_name(QStringLiteral("선택 상태 불러오기"), context_.paths.app_dir, kJsonFilter);
    if (!file)
        return;
    try {
        const Json profile = read_selection_profile(*file);
        // A missing side becomes an empty object whose kind is neither local nor sftp, so
        // apply_snapshot returns false and the status shows waiting.
        const bool left = apply_snapshot(workspace_.left(), profile.value("left", Json::object()));
        const bool right = apply_snapshot(workspace_.right(), profile.value("right", Json::object()));
        const auto word = [](bool applied) { return applied ? QStringLiteral("OK") : QStringLiteral("대기"); };
        workspace_.set_status_text(
            QStringLiteral("선택 상태 불러오기: 왼쪽 %1, 오른쪽 %2").arg(word(left), word(right)));
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("불러오기 실패"), error.message());
    } catch (const std::exception& error) {
        ask_.critical(QStringLiteral("불러오기 실패"), QString::fromUtf8(error.what()));
    }
}

// Returns true only when the snapshot was applied; a non-object snapshot, an unlisted kind, or an
// SFTP server that is not reached all return false.
bool JobCommands::apply_snapshot(PaneWidget* pane, const Json& snap)
{
    if (!snap.is_object())
        return false;
    // Absent or non-object rules fall back to an empty object, so replace_rules still runs.
    const Json rules = snap.contains("rules") && snap["rules"].is_object() ? snap["rules"] : Json::object();
    const QStringList expanded = string_list(snap.value("expanded_paths", Json()));
    const Json descriptor = snap.value("backend", Json());
    const QString kind = json_string(descriptor, "kind");
    const QString current = json_string(snap, "current_path");
    const QString restore_root = json_string(snap, "restore_root_path");
    if (kind == QLatin1String("local")) {
        // The pane is switched only when it shows another backend, starting at the saved path or
        // else the pane's default root.
        if (!is_local(pane->backend()))
            pane->switch_to_local(first_of({current, pane->default_root()}));
        pane->replace_rules(rules);
        // The target is chosen in this order: restore root, then current path, then default root.
        // If the chosen path is not a folder now, the tree is only refreshed in place.
        const QString target = first_of({restore_root, current, pane->default_root()});
        if (is_folder(pane->backend(), target))
            pane->set_location(target);
        else
            pane->refresh_tree();
        restore_snapshot_visuals(pane, expanded);
        return true;
    }
    if (kind == QLatin1String("sftp")) {
        // When the pane is already on the same server, the connection is reused.
        if (!is_sftp_for(pane->backend(), descriptor)) {
            const auto profile = find_sftp_profile(context_.paths.sftp_profiles_file, sftp_profile_id_of(descriptor));
            if (!profile) {
                ask_.information(QStringLiteral("SFTP 연결 필요"),
                                 QStringLiteral("저장된 선택은 %1@%2 SFTP입니다.\n이 패널의 SFTP 메뉴에서 해당 "
                                                "서버를 먼저 등록하세요.")
                                     .arg(json_string(descriptor, "username"), json_string(descriptor, "host")));
                return false;
            }
            connect_pane(pane, *profile);
            // This is checked again because the connect attempt may not end on this server, for
            // example after a failed login or a refused host key.
            if (!is_sftp_for(pane->backend(), descriptor))
                return false;
        }
        pane->replace_rules(rules);
        QString target = first_of({restore_root, current, QStringLiteral("/")});
        // A saved path that no longer exists on the server falls back to the root "/".
        if (!is_folder(pane->backend(), target))
            target = QStringLiteral("/");
        pane->set_location(target);
        restore_snapshot_visuals(pane, expanded);
        return true;
    }
    // An archive's snapshot waits: the archive may have changed since.
    return false;
}

void JobCommands::restore_snapshot_visuals(PaneWidget* pane, const QStringList& expanded)
{
    // Rule branches are loaded first, then the saved expanded folders on top of them, and the
    // selection label last.
    restore_rule_branches(pane);
    if (!expanded.isEmpty()) {
        pane->restore_expanded(expanded);
        pane->refresh_all_visuals();
    }
    pane->update_selection_label();
}

void JobCommands::restore_rule_branches(PaneWidget* pane)
{
    const Backend& backend = pane->backend();
    // The local view builds every row it shows from the rules already.
    if (is_local(backend))
        return;
    const QString root = pane->current_path();
    QStringList rule_paths;
    // Collects the rule paths that lie under the current root, in the backend's normalized form;
    // the rule state itself plays no part here.
    for (const auto& [path, state] : pane->rules().rules()) {
        Q_UNUSED(state)
        if (backend.is_ancestor(root, path, false))
            rule_paths.append(backend.normalize(path));
    }
    // Shorter paths come first and ties are broken by path_key, so the order is deterministic and
    // parents come before their children.
    std::sort(rule_paths.begin(), rule_paths.end(), [&backend](const QString& a, const QString& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return backend.path_key(a) < backend.path_key(b);
    });
    QStringList folders;
    for (const QString& path : rule_paths) {
        QStringList chain;
        // Walks up from the rule's parent to the root and builds the chain top-down. Example: root
        // /srv and rule /srv/a/b/c.txt give the chain [/srv/a, /srv/a/b], and the loop stops with
        // reached set when step equals /srv.
        QString step = backend.dirname(path);
        bool reached = false;
        while (backend.is_ancestor(root, step, true)) {
            if (backend.path_key(step) == backend.path_key(root)) {
                reached = true;
                break;
            }
            chain.prepend(step);
            const QString up = backend.dirname(step);
            // When dirname returns its input, the top was hit without meeting root, and the loop
            // stops there instead of spinning.
            if (up == step)
                break;
            step = up;
        }
        // Only chains that reach the root are used. Folders shared by several rules are added
        // once, which keeps the parent-first order.
        if (reached)
            for (const QString& folder : chain)
                if (!folders.contains(folder))
                    folders.append(folder);
    }
    pane->load_folders(folders);
    pane->refresh_all_visuals();
}

// ---- reaching saved storage ------------------------------------------------

void JobCommands::connect_pane(PaneWidget* pane, const Json& profile)
{
    // When sftp_connect_ is set, it is used instead of the built-in direct connection.
    if (sftp_connect_)
        sftp_connect_(pane, profile);
    else
        connect_directly(pane, profile);
}

void JobCommands::connect_directly(PaneWidget* pane, const Json& profile)
{
    Prompter& ask = ask_;
    // This is passed to connect_sftp_profile as the host-key confirmation and returns the user's
    // yes or no.
    const HostKeyConfirm confirm = [&ask](const QString& host, int port, const QString& type, const QString& print) {
        return ask.question(QStringLiteral("SFTP 서버 키 확인"),
                            QStringLiteral("처음 접속하는 서버입니다: %1:%2\n%3 %4\n\n이 서버 키를 신뢰하고 "
                                           "접속할까요?")
                                .arg(host)
                                .arg(port)
                                .arg(type, print));
    };
    try {
        // The password comes from the saved profile and the secret store, with an empty default.
        const QString password = saved_sftp_password(profile, context_.secrets, QString());
        std::shared_ptr<Backend> backend = connect_sftp_profile(
            profile, password, SftpKnownHosts(context_.paths.data_file(QStringLiteral("sftp_known_hosts.json"))),
            confirm);
        // The new connection is shown at the server root.
        pane->show_backend(std::move(backend), QStringLiteral("/"));
    } catch (const UserError& error) {
        // Failure is only reported here; callers detect it by checking the pane's backend
        // afterwards.
        ask_.critical(QStringLiteral("SFTP 연결 실패"), error.message());
    }
}

void JobCommands::bring_to_backend(PaneWidget* pane, const Json& descriptor, const QString& local_folder, bool source)
{
    // The side word tags every error, so the user can tell whether the source or the destination
    // failed.
    const QString side = source ? QStringLiteral("원본") : QStringLiteral("대상");
    const QString kind = json_string(descriptor, "kind");
    if (kind == QLatin1String("local")) {
        if (!is_local(pane->backend()))
            pane->switch_to_local(first_of({local_folder, pane->default_root()}));
        return;
    }
    // An archive already open in this pane is kept. Otherwise the file must exist, the pane moves
    // to the local folder holding it, and the archive is entered and then verified.
    if (kind == QLatin1String("zip")) {
        const QString archive = json_string(descriptor, "archive_path");
        if (same_archive(pane, archive))
            return;
        if (!QFileInfo(archive).isFile())
            throw UserError(side + QStringLiteral(" ZIP 파일이 없습니다: ") + archive);
        if (!is_local(pane->backend()))
            pane->switch_to_local(QFileInfo(archive).absolutePath());
        pane->enter_archive(archive);
        if (!same_archive(pane, archive))
            throw UserError(side + QStringLiteral(" ZIP 파일을 열 수 없습니다: ") + archive);
        return;
    }
    // Any kind other than local or zip is handled as SFTP: a matching connection is reused, or
    // else the saved profile is connected and then verified.
    if (is_sftp_for(pane->backend(), descriptor))
        return;
    const auto profile = find_sftp_profile(context_.paths.sftp_profiles_file, sftp_profile_id_of(descriptor));
    if (!profile)
        throw UserError(side + QStringLiteral(" SFTP 접속 정보가 저장되어 있지 않습니다."));
    connect_pane(pane, *profile);
    if (!is_sftp_for(pane->backend(), descriptor))
        throw UserError(side + QStringLiteral(" SFTP 자동 연결에 실패했습니다."));
}

// ---- saved jobs -------------------------------------------------------------

void JobCommands::save_repeat_job()
{
    if (workspace_.long_command_running())
        return;
    PaneWidget* src = workspace_.active_pane();
    if (src == nullptr)
        return;
    PaneWidget* dst = workspace_.other_pane(src);
    // Only checked roots can be saved as a job; the cursor row alone is not enough.
    if (src->rules().selected_roots().isEmpty()) {
        ask_.information(QStringLiteral("선택 없음"),
                         QStringLiteral("작업으로 저장할 원본 파일/폴더를 먼저 체크하세요."));
        return;
    }
    // Any last operation other than Move is labelled as copy.
    const QString title = transfers_.last_operation() == TransferOperation::Move
                              ? QStringLiteral("작업 저장 - 최근 작업: 이동")
                              : QStringLiteral("작업 저장 - 최근 작업: 복사");
    const auto operation = ask_.choose_operation(title);
    if (!operation)
        return;
    const auto chosen =
        ask_.get_save_file_name(QStringLiteral("작업 파일 저장"),
                                QDir(context_.paths.jobs_dir).filePath(QStringLiteral("새작업.json")), kJobFilter);
    if (!chosen)
        return;
    const QString file = job_file_name(*chosen);
    // The destination is the folder the other pane has selected, stored together with that pane's
    // backend descriptor.
    const QString destination = dst->selected_destination_dir();
    try {
        save_json(file, make_job(src->side(), dst->side(), *operation, snapshot(src), dst->backend().descriptor(),
                                 destination, previous_object(file)));
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("작업 저장 실패"), error.message());
        return;
    }
    // The operation is remembered as the last one only after the file was written.
    transfers_.set_last_operation(*operation);
    workspace_.set_status_text(QStringLiteral("작업 저장 완료: %1 · %2 · %3")
                                   .arg(QFileInfo(file).fileName(), operation_word(*operation), destination));
}

void JobCommands::run_repeat_job()
{
    if (workspace_.long_command_running())
        return;
    const auto file =
        ask_.get_open_file_name(QStringLiteral("저장 작업 선택"), job_open_start_dir(context_.paths), kJobFilter);
    if (!file)
        return;
    // The scope is held from the first step, so the workspace stays busy through the questions as
    // well; every return and catch restores it.
    const LongCommandScope running(workspace_);
    try {
        const RepeatJob job = read_job_file(*file);
        PaneWidget* src = pane_by_side(job.source_side);
        PaneWidget* dst = pane_by_side(job.destination_side);
        // Each pane is brought to its saved backend before anything else, and a UserError here
        // aborts the whole run.
        bring_to_backend(src, job.source_backend, job.source_current_path, true);
        bring_to_backend(dst, job.destination_backend, job.destination_path, false);
        check_job_destination(dst->backend());
        // A rule set of its own: the panes' checks are neither used nor changed.
        const SelectionRules rules = SelectionRules::from_json(shared_backend(src), job.source_rules);
        const QStringList roots = rules.selected_roots();
        // Missing sources only produce a warning; the user still gets the confirmation and the
        // engine gets all roots.
        const QStringList missing = missing_roots(src->backend(), roots);
        if (!missing.isEmpty())
            ask_.warning(QStringLiteral("원본 일부 없음"), missing_roots_text(missing));
        if (!ask_.question(QStringLiteral("저장 작업 실행"),
                           job_confirmation_text(job, static_cast<int>(roots.size()))))
            return;
        const bool sftp = is_sftp(src->backend()) || is_sftp(dst->backend());
        // Input is held back when either side is SFTP.
        const std::unique_ptr<EventPump> pump = make_pump(context_, sftp);
        TransferProgressDialog progress(workspace_.dialog_parent());
        Prompter& ask = ask_;
        // Name conflicts go to the prompter's conflict dialog, and the progress dialog and the
        // pump are borrowed for the run.
        TransferEngine engine(
            shared_backend(src), shared_backend(dst), rules, job.operation, job.destination_path,
            [&ask](const QString& from, const QString& to) { return ask.resolve_conflict(from, to); }, &progress,
            pump.get());
        qint64 files = 0;
        qint64 bytes = 0;
        std::tie(files, bytes) = engine.run();
        workspace_.set_status_text(QStringLiteral("저장 작업 완료: %1 · %2 파일 · %3")
                                       .arg(job.file_name, group_thousands(files), human_size(bytes)) +
                                   skipped_special_note(engine.skipped().size()));
        // Both trees are refreshed only after a completed run.
        src->refresh_tree();
        dst->refresh_tree();
    } catch (const OperationCancelled&) {
        workspace_.set_status_text(QStringLiteral("저장 작업이 취소되었습니다."));
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("저장 작업 실행 실패"), error.message());
    } catch (const std::exception& error) {
        ask_.critical(QStringLiteral("저장 작업 실행 실패"), QString::fromUtf8(error.what()));
    }
}

} // namespace velmor
