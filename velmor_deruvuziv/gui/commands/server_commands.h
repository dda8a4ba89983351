#pragma once

#include "core/app/json_io.h"
#include "core/remote/sftp_server.h"
#include "gui/dialogs/sftp_server_dialog.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QToolButton;

namespace velmor {

class Workspace;
struct AppContext;

// The built-in SFTP server's commands: start (settings dialog, settings kept
// before the start is tried), stop, the status line and the blinking server
// button. Owns the server controller; the window owns this and hands it the
// settings object, the way to write it, and the button.
class ServerCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerCommands)

public:
    // Shows the settings dialog; nothing when it is cancelled. Tests put in a scripted answer.
    using AskSettings = std::function<std::optional<SftpServerSettings>(const SftpServerSettings& defaults,
                                                                        const QString& root_path)>;

    ServerCommands(Workspace& workspace, const AppContext& context, Json& settings,
                   std::function<void()> save_settings, QObject* parent = nullptr);
    ~ServerCommands() override;

    void set_button(QToolButton* button);
    void set_ask_settings(AskSettings ask) { ask_settings_ = std::move(ask); }

    SftpServerController& sftp_server() { return *sftp_server_; }
    QTimer& blink_timer() { return blink_timer_; }
    bool blink_phase() const { return blink_phase_; }

    // The stored settings, with the password from the secret store (or a
    // plain one an earlier version left in the settings, moved into the store).
    SftpServerSettings stored_settings();

    void start_sftp_server();
    void stop_sftp_server();
    // At program exit: stops the server, ignoring every error.
    void stop_at_exit();

    void _on_sftp_server_status_changed(const QString& text);
    void _blink_sftp_server_button();
    void _set_sftp_server_button_visual(bool active_flash);

private:
    void migrate_plain_password();
    void store(const SftpServerSettings& values);
    void blink_off();

    Workspace& workspace_;
    const AppContext& context_;
    Json& settings_;
    std::function<void()> save_settings_;
    AskSettings ask_settings_;
    std::unique_ptr<SftpServerController> sftp_server_;
    QToolButton* button_ = nullptr;
    QTimer blink_timer_;
    bool blink_phase_ = false;
};

}  // namespace velmor
