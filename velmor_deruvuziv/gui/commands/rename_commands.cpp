/*
 * Renames one item of a pane through its backend. It checks the typed name and asks the user when
 * another item already has that name. It then moves the pane's check rules to the new path and
 * reloads the pane on a later event-loop turn. When the name clashes and the user wants another
 * name, a local pane reopens the row's inline editor, while other panes ask in a text dialog.
 * Backend failures arrive as UserError and are shown in a critical dialog.
 */
#include "gui/commands/rename_commands.h"

#include "core/app/prompter.h"
#include "core/backends/backend.h"
#include "core/operations/rename.h"
#include "core/selection/selection_rules.h"
#include "gui/commands/command_support.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"

#include <QPointer>
#include <QTimer>

namespace velmor {
namespace {

const QString kTitle = QStringLiteral("이름 변경");
const QString kInvalid = QStringLiteral("사용할 수 없는 파일/폴더 이름입니다.");

}  // namespace

RenameCommands::RenameCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter)
{
}

bool RenameCommands::rename_item(PaneWidget* pane, const QString& old_path, const QString& typed_name)
{
    const std::shared_ptr<Backend> backend = shared_backend(pane);
    const QString old_name = backend->basename(old_path);
    QString chosen = typed_name.trimmed();
    // A blank or unchanged name does nothing and returns false, with no message.
    if (chosen.isEmpty() || chosen == old_name)
        return false;
    if (!valid_item_name(chosen)) {
        ask_.warning(kTitle, kInvalid);
        return false;
    }
    try {
        const QString folder = backend->dirname(backend->normalize(old_path));
        QString new_path;
        bool replace = false;
        // The loop ends when the new path is free, when it is the old item itself, or when the
        // user chooses to overwrite.
        for (;;) {
            new_path = backend->join(folder, chosen);
            // same_item_path lets a path that names the old item pass, so the item does not clash
            // with itself.
            if (!backend->exists(new_path) || same_item_path(*backend, old_path, new_path))
                break;
            const RenameConflictChoice choice = ask_.resolve_rename_conflict(chosen);
            if (choice == RenameConflictChoice::Overwrite) {
                replace = true;
                break;
            }
            // Any answer other than Overwrite or Rename cancels the whole rename.
            if (choice != RenameConflictChoice::Rename)
                return false;
            if (is_local(*backend)) {
                // The user types another name in the same row's editor.
                QPointer<PaneWidget> shown(pane);
                const QString row_path = old_path;
                // Deferred to the next event-loop turn, so the editor opens after the edit that
                // called this has ended. The row is looked up again by path and skipped if it is
                // gone.
                QTimer::singleShot(0, pane, [shown, row_path] {
                    if (!shown)
                        return;
                    const QModelIndex index = shown->view()->pane_model()->index_for_path(row_path);
                    if (index.isValid())
                        shown->view()->edit(index);
                });
                return false;
            }
            for (;;) {
                const auto answer =
                    ask_.get_text(QStringLiteral("다른 이름으로 변경"), QStringLiteral("새 이름:"), chosen);
                if (!answer)
                    return false;
                const QString next = answer->trimmed();
                if (next.isEmpty())
                    break;  // the same name again: the conflict is asked about once more
                if (!valid_item_name(next)) {
                    ask_.warning(kTitle, kInvalid);
                    continue;
                }
                chosen = next;
                break;
            }
        }
        // The returned text names an original target that could not be removed after a replacing
        // rename; it is empty when nothing was left over.
        const QString leftover = rename_replacing(*backend, old_path, new_path, replace);
        SelectionRules& rules = pane->rules();
        // The rule set is rebuilt on the same backend, with moved_rules moving rules that refer to
        // the old path over to the new one.
        rules = SelectionRules(rules.backend_ptr(), moved_rules(*backend, rules.rules(), old_path, new_path));
        // Old search highlights are cleared, since they may name the old path.
        pane->view()->pane_model()->set_search_matches({});
        workspace_.set_status_text(QStringLiteral("이름 변경: %1 → %2").arg(old_name, chosen));
        QPointer<PaneWidget> shown(pane);
        // The reload is deferred and guarded, so it is skipped if the pane is destroyed first.
        QTimer::singleShot(0, pane, [shown] {
            if (shown)
                shown->refresh_tree();
        });
        if (!leftover.isEmpty())
            ask_.warning(kTitle, QStringLiteral("이름은 바꿨지만 원래 대상을 지우지 못했습니다:\n%1").arg(leftover));
        return true;
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("이름 변경 실패"), error.message());
        return false;
    }
}

}  // namespace velmor
