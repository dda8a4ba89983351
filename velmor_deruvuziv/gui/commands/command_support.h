#pragma once

#include <QString>

#include <memory>

namespace velmor {

class Backend;
class EventPump;
class PaneWidget;
class SelectionRules;
class Workspace;
struct AppContext;

// Marks the workspace busy for the length of one long command and gives back
// the earlier state on the way out, however the command ends.
class LongCommandScope final {
public:
    explicit LongCommandScope(Workspace& workspace);
    ~LongCommandScope();
    LongCommandScope(const LongCommandScope&) = delete;
    LongCommandScope& operator=(const LongCommandScope&) = delete;

private:
    Workspace& workspace_;
    bool was_;
};

// The backend a pane shows, shared rather than borrowed: the engines keep it
// alive even when the pane switches to another one mid-run.
std::shared_ptr<Backend> shared_backend(const PaneWidget* pane);

// The pump a long command keeps the window alive through.
std::unique_ptr<EventPump> make_pump(const AppContext& context, bool input_excluded);

// What a command acts on: the pane's checks, or else the row under its cursor
// alone (an empty set when there is none).
std::shared_ptr<SelectionRules> action_rules(const PaneWidget* pane);

// The text a summary adds for FIFOs, sockets and devices a command left
// alone; empty when there were none.
QString skipped_special_note(qsizetype count);

} // namespace velmor
