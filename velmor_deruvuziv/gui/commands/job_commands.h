#pragma once

#include "core/app/json_io.h"
#include "gui/commands/workspace.h"

#include <QString>

#include <functional>

namespace velmor {

class Prompter;
class TransferCommands;
struct AppContext;

// Brings `pane` onto the saved SFTP server `profile` (an entry of
// sftp_profiles.json) the way the pane's own "연결" entry does, reporting its
// own failures. The window gives the one that goes through its shared
// connection cache.
using PaneSftpConnect = std::function<void(PaneWidget* pane, const Json& profile)>;

// Selection profiles (both panes' checks and places saved and restored) and
// saved jobs (a checked source, a destination and an operation, run again with
// F5). Owned by the window.
class JobCommands final {
public:
    JobCommands(Workspace& workspace, const AppContext& context, Prompter& prompter, TransferCommands& transfers);
    JobCommands(const JobCommands&) = delete;
    JobCommands& operator=(const JobCommands&) = delete;

    // Replaces the way panes reach saved servers; until then a pane connects on
    // its own, outside any shared cache.
    void set_sftp_connect(PaneSftpConnect connect) { sftp_connect_ = std::move(connect); }

    void save_selection_profile();
    void load_selection_profile();
    void save_repeat_job();
    void run_repeat_job();

    Json snapshot(const PaneWidget* pane) const;
    // False when the pane could not be brought to the snapshot's storage.
    bool apply_snapshot(PaneWidget* pane, const Json& snapshot);

private:
    void connect_pane(PaneWidget* pane, const Json& profile);
    void connect_directly(PaneWidget* pane, const Json& profile);
    void bring_to_backend(PaneWidget* pane, const Json& descriptor, const QString& local_folder, bool source);
    void restore_snapshot_visuals(PaneWidget* pane, const QStringList& expanded);
    void restore_rule_branches(PaneWidget* pane);
    PaneWidget* pane_by_side(const QString& side) const;

    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
    TransferCommands& transfers_;
    PaneSftpConnect sftp_connect_;
};

} // namespace velmor
