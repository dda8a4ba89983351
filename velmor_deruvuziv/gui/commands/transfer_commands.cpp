/*
 * Runs copy, move and extraction between the two panes. The keyboard commands and drops all end in
 * perform_transfer. It takes the checked roots, or the current row when nothing is checked, asks
 * for confirmation when asked to, and hands both backends and the rules to TransferEngine, which
 * runs under a progress dialog and an event pump. Afterwards it reports the result on the status
 * line, records the operation, clears the source pane's checks when its own rules were used, and
 * refreshes both trees. While a long command runs, a second transfer is ignored.
 */
#include "gui/commands/transfer_commands.h"

#include "core/app/event_pump.h"
#include "core/app/format.h"
#include "core/app/prompter.h"
#include "core/backends/backend.h"
#include "core/selection/selection_rules.h"
#include "gui/app/app_context.h"
#include "gui/commands/command_support.h"
#include "gui/dialogs/transfer_dialogs.h"
#include "gui/panes/pane_widget.h"

#include <tuple>

namespace velmor {
namespace {

// A source that is an archive is always named as extraction, whatever operation was asked for.
QString operation_word(const PaneWidget* src, TransferOperation operation)
{
    if (is_zip(src->backend()))
        return QStringLiteral("압축 해제");
    return operation == TransferOperation::Move ? QStringLiteral("이동") : QStringLiteral("복사");
}

// What a drag carries: a checked row drags the pane's own rules (cleared after
// success); an unchecked row drags a one-item set of its own.
std::shared_ptr<SelectionRules> dragged_rules(const PaneWidget* src)
{
    // The drag rules are compared by address. A separate drag set is copied into its own object,
    // so perform_transfer does not clear the pane's checks. The pane's own rules are shared, and
    // the same-object test after success clears them.
    if (&src->current_drag_rules() != &src->rules())
        return std::make_shared<SelectionRules>(src->current_drag_rules());
    return src->rules_ptr();
}

} // namespace

TransferCommands::TransferCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter)
{
}

void TransferCommands::copy_current()
{
    transfer_current(TransferOperation::Copy);
}

void TransferCommands::move_current()
{
    transfer_current(TransferOperation::Move);
}

void TransferCommands::transfer_current(TransferOperation operation)
{
    PaneWidget* src = workspace_.active_pane();
    if (src == nullptr)
        return;
    PaneWidget* destination = workspace_.other_pane(src);
    // The target folder is whatever the other pane marks as its destination.
    perform_transfer(src, destination, destination->selected_destination_dir(), operation);
}

void TransferCommands::drop(PaneWidget* src, PaneWidget* dst, const QString& dest_path)
{
    // An archive source skips the copy-or-move question and the confirmation, and always copies.
    if (src->zip_backend() != nullptr) {
        // Dragging out of an archive extracts at once, always as a copy.
        workspace_.set_active_pane(src);
        perform_transfer(src, dst, dest_path, TransferOperation::Copy, dragged_rules(src), false);
        return;
    }
    const auto choice = ask_.choose_operation(QStringLiteral("드래그 작업 선택"));
    // An empty choice means the user cancelled the operation dialog.
    if (!choice)
        return;
    workspace_.set_active_pane(src);
    perform_transfer(src, dst, dest_path, *choice, dragged_rules(src), false);
}

void TransferCommands::perform_transfer(const TransferRequest& request)
{
    perform_transfer(request.src, request.dst, request.dest_path, request.operation, request.rules, request.confirm);
}

void TransferCommands::perform_transfer(PaneWidget* src, PaneWidget* dst, const QString& dest_path,
                                        TransferOperation operation, std::shared_ptr<SelectionRules> rules_override,
                                        bool confirm)
{
    // This guard keeps a second transfer from starting while one is running, for example from a
    // drop made during the progress dialog's event loop; the scope object marks the workspace busy
    // until this call returns.
    if (workspace_.long_command_running())
        return;
    const LongCommandScope running(workspace_);
    const QString op = operation_word(src, operation);
    std::shared_ptr<SelectionRules> rules = rules_override ? rules_override : src->rules_ptr();
    QStringList roots = rules->selected_roots();
    bool single = false;
    // With nothing checked, the current row becomes a one-item set built on the same backend.
    // single switches the confirmation to show that item's name.
    if (roots.isEmpty()) {
        const QString current = src->current_item_path();
        if (!current.isEmpty()) {
            rules = std::make_shared<SelectionRules>(src->rules().backend_ptr());
            rules->set(current, true);
            roots = rules->selected_roots();
            single = true;
        }
    }
    if (roots.isEmpty()) {
        ask_.information(QStringLiteral("선택 없음"),
                         QStringLiteral("원본 패널에서 복사/이동할 파일 또는 폴더를 체크하거나 선택하세요."));
        return;
    }
    if (confirm) {
        QString text;
        if (single) {
            QString name = src->backend().basename(roots.first());
            // A root with no basename, such as a filesystem root, is shown by its full path.
            if (name.isEmpty())
                name = roots.first();
            text = QStringLiteral("선택한 항목을 다음 위치로 %1할까요?\n\n%2\n\n→ %3").arg(op, name, dest_path);
        } else {
            // The first arg fills %1 with the count, and the second fills %2 and %3 with the
            // operation word and destination.
            text = QStringLiteral("체크된 선택 항목 %1개를 다음 위치로 %2할까요?\n\n%3")
                       .arg(roots.size())
                       .arg(op, dest_path);
        }
        if (!ask_.question(op + QStringLiteral(" 확인"), text))
            return;
    }
    // An SFTP pane on either side picks the SFTP kind of event pump.
    const bool sftp = is_sftp(src->backend()) || is_sftp(dst->backend());
    const std::unique_ptr<EventPump> pump = make_pump(context_, sftp);
    TransferProgressDialog progress(workspace_.dialog_parent());
    // The conflict callback captures a plain reference to the prompter, so the engine can ask
    // about each clash while it runs.
    Prompter& ask = ask_;
    TransferEngine engine(
        shared_backend(src), shared_backend(dst), *rules, operation, dest_path,
        [&ask](const QString& from, const QString& to) { return ask.resolve_conflict(from, to); }, &progress,
        pump.get());
    qint64 files = 0;
    qint64 bytes = 0;
    try {
        std::tie(files, bytes) = engine.run();
    } catch (const OperationCancelled&) {
        workspace_.set_status_text(QStringLiteral("작업이 취소되었습니다."));
        for (PaneWidget* pane : {src, dst}) {
            try {
                pane->refresh_tree();
            } catch (const std::exception&) {
            }
        }
        return;
    } catch (const UserError& error) {
        ask_.critical(op + QStringLiteral(" 실패"), error.message());
        workspace_.set_status_text(op + QStringLiteral(" 실패: ") + error.message());
        return;
    } catch (const std::exception& error) {
        // Our own exceptions carry UTF-8, whatever the system's code page.
        const QString message = QString::fromUtf8(error.what());
        ask_.critical(op + QStringLiteral(" 실패"), message);
        workspace_.set_status_text(op + QStringLiteral(" 실패: ") + message);
        return;
    }
    // The operation is recorded only after a transfer completes, never after a failure or a
    // cancel.
    last_operation_ = operation;
    // FIFOs, sockets, devices: never opened, but named in the summary.
    workspace_.set_status_text(
        QStringLiteral("%1 완료: %2 파일 · %3").arg(op, group_thousands(files), human_size(bytes)) +
        skipped_special_note(engine.skipped().size()));
    // The checks are cleared only when the engine used the pane's own rules object; a copied drag
    // set or the one-item fallback leaves the pane's checks in place.
    if (rules.get() == src->rules_ptr().get()) {
        src->rules().clear();
        src->refresh_all_visuals();
        src->update_selection_label();
    }
    src->refresh_tree();
    dst->refresh_tree();
}

} // namespace velmor
