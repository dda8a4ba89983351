#pragma once

#include "gui/commands/workspace.h"

namespace velmor {

class Prompter;
struct AppContext;

// Renaming in place, for every kind of pane: refuses names no file system
// takes, asks when the new name is taken, replaces a taken name without ever
// losing the old item on a failure, and moves the pane's check rules with the
// renamed item. Owned by the window; the panes' models call it when an edit ends.
class RenameCommands final {
public:
    RenameCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    RenameCommands(const RenameCommands&) = delete;
    RenameCommands& operator=(const RenameCommands&) = delete;

    // Renames `old_path` of `pane` to the typed name; true when it was renamed
    // (the pane then reloads on the next turn of the event loop).
    bool rename_item(PaneWidget* pane, const QString& old_path, const QString& typed_name);

private:
    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
};

}  // namespace velmor
