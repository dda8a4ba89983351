#pragma once

#include "gui/commands/workspace.h"

#include <QStringList>

#include <memory>

namespace velmor {

class Prompter;
class SelectionRules;
struct AppContext;

// F8 and Delete: deletes what the active pane has checked (exceptions kept),
// or the row under its cursor when nothing is checked. Local items may go to
// the recycle bin; items it refuses are deleted permanently only after one
// question per command. Owned by the window.
class DeleteCommands final {
public:
    DeleteCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    DeleteCommands(const DeleteCommands&) = delete;
    DeleteCommands& operator=(const DeleteCommands&) = delete;

    void delete_selected_or_checked();
    void delete_checked() { delete_selected_or_checked(); }
    void _delete_with_rules(PaneWidget* pane, const std::shared_ptr<SelectionRules>& rules, const QStringList& roots,
                            bool own_rules);

private:
    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
};

}  // namespace velmor
