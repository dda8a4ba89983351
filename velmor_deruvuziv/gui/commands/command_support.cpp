/*
 * Holds small helpers shared by the command classes: a busy-flag guard, backend and rule-set
 * lookups on a pane, a pump factory and a summary note.
 */
#include "gui/commands/command_support.h"

#include "core/app/event_pump.h"
#include "core/selection/selection_rules.h"
#include "gui/app/app_context.h"
#include "gui/commands/workspace.h"
#include "gui/panes/pane_widget.h"

namespace velmor {

LongCommandScope::LongCommandScope(Workspace& workspace) : workspace_(workspace), was_(workspace.long_command_running())
{
    workspace_.set_long_command_running(true);
}

LongCommandScope::~LongCommandScope()
{
    // This restores the earlier value rather than false, so a nested scope leaves an outer command
    // still marked busy.
    workspace_.set_long_command_running(was_);
}

std::shared_ptr<Backend> shared_backend(const PaneWidget* pane)
{
    // The pane's rule set always holds the pane's current backend, and the
    // pane created it writable, so dropping the const is sound.
    std::shared_ptr<const Backend> held = pane->rules().backend_ptr();
    Q_ASSERT(held.get() == &pane->backend());
    return std::const_pointer_cast<Backend>(held);
}

std::unique_ptr<EventPump> make_pump(const AppContext& context, bool input_excluded)
{
    // A factory supplied by the context takes precedence; otherwise a QtEventPump is built.
    if (context.make_pump)
        return context.make_pump(input_excluded);
    return std::make_unique<QtEventPump>(input_excluded);
}

std::shared_ptr<SelectionRules> action_rules(const PaneWidget* pane)
{
    if (!pane->rules().selected_roots().isEmpty())
        return pane->rules_ptr();
    auto single = std::make_shared<SelectionRules>(pane->rules().backend_ptr());
    const QString current = pane->current_item_path();
    // With no cursor row the fresh rule set stays empty; the pane's own rules are never touched
    // here.
    if (!current.isEmpty())
        single->set(current, true);
    return single;
}

QString skipped_special_note(qsizetype count)
{
    if (count == 0)
        return QString();
    return QStringLiteral(" · 일반 파일이 아닌 항목 %1개 건너뜀").arg(count);
}

} // namespace velmor
