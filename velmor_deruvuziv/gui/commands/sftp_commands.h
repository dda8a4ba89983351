#pragma once

#include "core/app/json_io.h"
#include "core/app/prompter.h"
#include "core/remote/sftp_profiles.h"
#include "gui/commands/workspace.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>

#include <memory>

class QMenu;

namespace velmor {

class PaneWidget;
class SftpBackend;
struct AppContext;

// The live SFTP connections by profile id, in the order they were made. Both
// panes take their connection from here, so one server is one connection
// however many panes show it.
class SftpConnectionCache final {
public:
    std::shared_ptr<SftpBackend> get(const QString& id) const;
    void put(const QString& id, std::shared_ptr<SftpBackend> connection);
    // Removes the id and hands its connection back (null when there was none).
    std::shared_ptr<SftpBackend> take(const QString& id);
    QStringList ids() const;
    bool empty() const { return entries_.isEmpty(); }

private:
    QList<QPair<QString, std::shared_ptr<SftpBackend>>> entries_;
};

// The SFTP commands of the panes: the SFTP menu, new, saved, edited and
// deleted servers, connecting, disconnecting, and the way back to a local
// folder. Remembers per pane and per server the folder and checks shown, so a
// pane that returns to a server finds it as it left it. Owned by the window.
class SftpCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SftpCommands)

public:
    struct ViewState {
        QString path;
        Json rules;
    };
    // What a pane remembers of its servers, for this run only.
    struct PaneState {
        QHash<QString, ViewState> view_states;  // _sftp_view_states
        QString last_profile_id;                // _last_sftp_profile_id
        SftpLoginForm last_defaults;            // _last_sftp_defaults (no password)
    };

    SftpCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    ~SftpCommands() override;

    // Wires the pane's SFTP button, its menu and its disconnect button here.
    void attach(PaneWidget* pane);

    void connect_sftp(PaneWidget* pane);
    void connect_saved_sftp(PaneWidget* pane, const SftpProfile& profile);
    void edit_saved_sftp(PaneWidget* pane, const SftpProfile& profile);
    void delete_saved_sftp(PaneWidget* pane, const SftpProfile& profile);
    void disconnect_sftp(PaneWidget* pane);
    void activate_last_sftp(PaneWidget* pane);
    // Connects (or reuses the cached connection) and shows the server in the
    // pane; raises UserError when that fails, with the pane unchanged.
    void _activate_sftp(PaneWidget* pane, const QString& host, int port, const QString& username,
                        const QString& password, bool save_profile);
    void _populate_sftp_menu(PaneWidget* pane, QMenu* menu);
    void _remember_active_sftp_view(PaneWidget* pane);
    // Closes every connection, cached or shown, once (at exit).
    void close_all();

    SftpProfiles& profiles() { return profiles_; }
    SftpConnectionCache& cache() { return cache_; }
    const PaneState& state(const PaneWidget* pane) const;

private:
    std::shared_ptr<SftpBackend> open_connection(const QString& host, int port, const QString& username,
                                                 const QString& password);
    bool ask_host_key(const QString& host, int port, const QString& key_type, const QString& fingerprint);
    void show_connection(PaneWidget* pane, const QString& id, const std::shared_ptr<SftpBackend>& connection);
    // Closes a connection dropped from the cache unless a pane still shows it.
    void close_unless_shown(const std::shared_ptr<SftpBackend>& connection);
    void fail(PaneWidget* pane, const QString& title, const QString& text);

    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
    SftpProfiles profiles_;
    SftpConnectionCache cache_;
    QHash<const PaneWidget*, PaneState> states_;
};

// The profile id of the server a pane shows; empty when it shows none.
QString shown_sftp_profile_id(const PaneWidget* pane);

}  // namespace velmor
