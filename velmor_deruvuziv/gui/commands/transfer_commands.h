#pragma once

#include "gui/commands/workspace.h"

#include <memory>

namespace velmor {

class Prompter;
struct AppContext;

// Copying and moving between the panes (F4, F6, drops, extraction out of an
// open archive): asks, runs the transfer engine under its progress dialog and
// reports on the status line. Owned by the window.
class TransferCommands final {
public:
    TransferCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    TransferCommands(const TransferCommands&) = delete;
    TransferCommands& operator=(const TransferCommands&) = delete;

    void copy_current();
    void move_current();
    // A drop of pane rows onto the other pane: out of an archive it extracts
    // at once; otherwise the user picks copy or move first.
    void drop(PaneWidget* src, PaneWidget* dst, const QString& dest_path);
    void perform_transfer(const TransferRequest& request);
    void perform_transfer(PaneWidget* src, PaneWidget* dst, const QString& dest_path, TransferOperation operation,
                          std::shared_ptr<SelectionRules> rules_override = nullptr, bool confirm = true);

    // The operation of the last transfer that completed.
    TransferOperation last_operation() const { return last_operation_; }
    // Saving a job with an operation makes it the last one too.
    void set_last_operation(TransferOperation operation) { last_operation_ = operation; }

private:
    void transfer_current(TransferOperation operation);

    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
    TransferOperation last_operation_ = TransferOperation::Copy;
};

} // namespace velmor
