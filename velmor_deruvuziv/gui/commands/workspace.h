#pragma once

#include "core/operations/transfer_engine.h"

#include <QString>

#include <memory>

class QWidget;

namespace velmor {

class PaneWidget;
class SelectionRules;

// The part of the window a command may use: the two panes, which one is
// active, the status line and the long-command guard. The main window
// implements it; commands never see the window itself.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual PaneWidget* left() const = 0;
    virtual PaneWidget* right() const = 0;
    virtual PaneWidget* active_pane() const = 0;
    // The pane across from `pane`; UserError while the window has only one.
    virtual PaneWidget* other_pane(const PaneWidget* pane) const = 0;
    virtual void set_active_pane(PaneWidget* pane) = 0;

    virtual QString status_text() const = 0;
    virtual void set_status_text(const QString& text) = 0;
    // The status line's own look, for a text that must stand out (a running search).
    virtual void set_status_style(const QString& /*style_sheet*/) {}
    // The status line back to its usual text: the active pane's place.
    virtual void show_normal_status() {}

    // True while a transfer, compression or extraction runs: no other command
    // starts then, and the window takes no pane switching or closing.
    virtual bool long_command_running() const = 0;
    virtual void set_long_command_running(bool running) = 0;

    // The widget progress dialogs belong to.
    virtual QWidget* dialog_parent() = 0;
};

// A copy or move between the panes, as one command hands it to the transfer
// command (extracting from an open archive is a copy out of it).
struct TransferRequest {
    PaneWidget* src = nullptr;
    PaneWidget* dst = nullptr;
    QString dest_path;
    TransferOperation operation = TransferOperation::Copy;
    // Empty: the source pane's own checks.
    std::shared_ptr<SelectionRules> rules;
    bool confirm = true;
};

} // namespace velmor
