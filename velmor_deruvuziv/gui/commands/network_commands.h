#pragma once

#include "core/app/json_io.h"
#include "gui/app/app_context.h"
#include "gui/remote/network_dialogs.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

namespace velmor {

class PaneWidget;
class Prompter;
class Workspace;

// Windows network drives and the share browser, for the pane whose drive bar
// asked (the active pane when none is named). Where the system has no Windows
// network the commands say so and do nothing.
class NetworkCommands final {
public:
    NetworkCommands(Workspace& workspace, const AppContext& context, Prompter& prompter, Json& settings,
                    std::function<void()> save_now);
    NetworkCommands(const NetworkCommands&) = delete;
    NetworkCommands& operator=(const NetworkCommands&) = delete;

    void connect_network_drive(PaneWidget* pane = nullptr);
    void disconnect_network_drive(PaneWidget* pane = nullptr);
    void open_windows_network(PaneWidget* pane = nullptr);

    // Shows the drive dialog; replaced by tests. The default is NetworkDriveDialog.
    std::function<std::optional<NetworkDriveValues>(const QList<NetworkDriveProfile>&, const QStringList&)> ask_drive;
    // Called after a drive was mapped or unmapped, so drive buttons can be redrawn.
    std::function<void()> on_drives_changed;

    QList<NetworkDriveProfile> _load_network_drive_profiles();
    void _save_network_drive_profile(const NetUseRequest& request);
    // The open share-browser windows.
    QList<NetworkBrowserDialog*> network_dialogs() const;

private:
    PaneWidget* pane_or_active(PaneWidget* pane) const;
    static QString net_failure(const platform::NetResult& result, const QString& fallback);

    Workspace& workspace_;
    AppContext context_;
    Prompter& prompter_;
    Json& settings_;
    std::function<void()> save_now_;
    QList<QPointer<NetworkBrowserDialog>> dialogs_;
};

}  // namespace velmor
