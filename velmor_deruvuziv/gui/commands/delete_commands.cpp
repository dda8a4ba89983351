/*
 * Runs the delete command on the active pane. It picks the checked roots or else the cursor row,
 * asks once how or whether to delete, then walks the items with DeletionWalk under a modal
 * progress dialog. The walk's hooks pump events, update the label and turn a cancel click into
 * OperationCancelled, which ends the walk and is caught below.
 */
#include "gui/commands/delete_commands.h"

#include "core/app/event_pump.h"
#include "core/app/prompter.h"
#include "core/backends/backend.h"
#include "core/operations/deletion.h"
#include "core/selection/selection_rules.h"
#include "gui/app/app_context.h"
#include "gui/commands/command_support.h"
#include "gui/panes/pane_widget.h"
#include "platform/platform_services.h"

#include <QProgressDialog>

namespace velmor {

DeleteCommands::DeleteCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter)
{
}

void DeleteCommands::delete_selected_or_checked()
{
    PaneWidget* pane = workspace_.active_pane();
    // The command is silently ignored while another long command runs.
    if (pane == nullptr || workspace_.long_command_running())
        return;
    const QStringList roots = pane->rules().selected_roots();
    if (!roots.isEmpty()) {
        // Checked roots pass the pane's own rule set, flagged as owned so its checks are cleared
        // after a successful delete.
        _delete_with_rules(pane, pane->rules_ptr(), roots, true);
        return;
    }
    const QString current = pane->current_item_path();
    if (current.isEmpty()) {
        ask_.information(QStringLiteral("선택 없음"), QStringLiteral("삭제할 파일/폴더를 체크하거나 선택하세요."));
        return;
    }
    auto single = std::make_shared<SelectionRules>(pane->rules().backend_ptr());
    single->set(current, true);
    // The cursor row gets a throwaway one-item rule set; own_rules false keeps the pane's rules
    // untouched.
    _delete_with_rules(pane, single, single->selected_roots(), false);
}

void DeleteCommands::_delete_with_rules(PaneWidget* pane, const std::shared_ptr<SelectionRules>& rules,
                                        const QStringList& roots, bool own_rules)
{
    const std::shared_ptr<Backend> backend = shared_backend(pane);
    platform::PlatformServices* platform = context_.platform;
    // The delete-mode dialog is offered only for a local backend on a platform with a trash. Every
    // other case gets a single yes/no question and deletes permanently.
    const bool recycle_bin = is_local(*backend) && platform != nullptr && platform->has_trash();
    const int count = static_cast<int>(roots.size());
    DeleteMode mode = DeleteMode::Permanent;
    if (recycle_bin) {
        const DeleteChoice choice = ask_.choose_delete_mode(count);
        if (choice == DeleteChoice::Cancel)
            return;
        mode = choice == DeleteChoice::Recycle ? DeleteMode::Recycle : DeleteMode::Permanent;
    } else if (!ask_.question(QStringLiteral("삭제 확인"),
                              QStringLiteral("선택한 %1개 항목을 삭제하시겠습니까?\n\n현재 위치는 휴지통을 사용할 수 "
                                             "없어 영구 삭제됩니다.")
                                  .arg(count))) {
        return;
    }
    // The scope is taken only after the questions, so cancelling them never marks the workspace
    // busy. The destructor restores the flag on every exit below, exceptions included.
    const LongCommandScope running(workspace_);
    const bool recycling = mode == DeleteMode::Recycle;
    // A range of 0..0 makes this a busy indicator with no percentage.
    QProgressDialog progress(recycling ? QStringLiteral("휴지통으로 이동 중...") : QStringLiteral("완전 삭제 중..."),
                             QStringLiteral("취소"), 0, 0, workspace_.dialog_parent());
    progress.setWindowModality(Qt::ApplicationModal);
    // This shows the dialog at once instead of after the default delay.
    progress.setMinimumDuration(0);
    progress.show();
    // With a server pane, user input waits: nothing may start requests on the
    // connection between two deletions.
    const bool remote = is_sftp(*backend);
    const std::unique_ptr<EventPump> pump = make_pump(context_, remote);

    DeletionWalk::Hooks hooks;
    hooks.step = [&](const QString& label) {
        pump->pump();
        if (remote)
            progress.repaint();
        if (progress.wasCanceled())
            throw OperationCancelled();
        progress.setLabelText(label);
    };
    if (recycling)
        hooks.to_trash = [platform](const QString& path) { return platform->move_to_trash(path); };
    hooks.ask_permanent = [this](const QString& path, const QString& reason) {
        return ask_.question(QStringLiteral("휴지통 이동 실패"),
                             QStringLiteral("다음 항목을 휴지통으로 이동할 수 없습니다.\n\n%1\n\n원인: %2\n\n영구 "
                                            "삭제하시겠습니까?")
                                 .arg(path, reason));
    };
    DeletionWalk walk(backend, *rules, mode, hooks);
    try {
        walk.run(roots);
        progress.close();
        // Checks are cleared only after success; a cancelled or failed walk leaves them in place
        // so the command can be run again.
        if (own_rules)
            rules->clear();
        pane->refresh_tree();
        workspace_.set_status_text(recycling ? QStringLiteral("휴지통으로 이동 완료") : QStringLiteral("완전 삭제 완료"));
    } catch (const OperationCancelled&) {
        progress.close();
        workspace_.set_status_text(QStringLiteral("삭제 취소"));
    } catch (const UserError& error) {
        progress.close();
        ask_.critical(QStringLiteral("삭제 실패"), error.message());
    }
}

}  // namespace velmor
