#pragma once

#include "core/app/json_io.h"
#include "core/navigation/external_tools.h"
#include "gui/app/app_context.h"

#include <functional>

class QMimeData;

namespace velmor {

class Prompter;
class Workspace;

// The tool box: the registered external programs in the settings, their
// defaults, and starting one with files. The buttons of the top bar call
// into this; it never touches them.
class ToolCommands final {
public:
    ToolCommands(Workspace& workspace, const AppContext& context, Prompter& prompter, Json& settings,
                 std::function<void()> save_now);
    ToolCommands(const ToolCommands&) = delete;
    ToolCommands& operator=(const ToolCommands&) = delete;

    // Called after a tool was added or removed, to rebuild the buttons.
    std::function<void()> on_changed;

    // Puts the five defaults back at their standard places, writing the
    // settings file at once when that changed anything (also during start-up).
    void _ensure_default_external_tools();
    QList<ToolRecord> tools() const;
    void add_external_tool();
    void remove_external_tool();
    void launch_tool(const ToolRecord& tool, const QStringList& paths);

    // The local files a drop on a tool button carries: a local pane's dragged
    // selection, or file URLs from another program. Empty for anything else.
    QStringList drop_paths(const QMimeData* data) const;
    // Why a tool cannot be started on this system at all; empty when it can be tried.
    QString unavailable_reason(const ToolRecord& tool) const;

private:
    Workspace& workspace_;
    AppContext context_;
    Prompter& prompter_;
    Json& settings_;
    std::function<void()> save_now_;
};

}  // namespace velmor
