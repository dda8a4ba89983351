/*
 * Runs the built-in SFTP server's start and stop commands and keeps the server button blinking
 * while the controller reports the server running. Start seeds the settings dialog from
 * stored_settings, writes the answer with store, and only then calls the controller and starts the
 * 500 ms blink timer. Status changes from the controller arrive queued on the GUI thread, where
 * they either keep the blink going or call blink_off. Root, port and username live under
 * "sftp_server" in the shared Json, while the password goes only to the secret store;
 * migrate_plain_password moves a plain password out of the Json at construction and again before
 * each read.
 */
#include "gui/commands/server_commands.h"

#include "core/app/prompter.h"
#include "core/app/secret_store.h"
#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "gui/app/app_context.h"
#include "gui/app/theme.h"
#include "gui/commands/workspace.h"
#include "gui/panes/pane_widget.h"

#include <QDir>
#include <QToolButton>

namespace velmor {

namespace {

// Secret-store key for the server password, shared by store, stored_settings and the migration, so
// changing it orphans a password already saved.
const QString PASSWORD_KEY = QStringLiteral("sftp_server:password");

// %1 fills the resting background and %2 the border, while the hover and pressed looks stay fixed;
// the menu indicator gets no image and zero size.
QString button_style(const QString& background, const QString& border)
{
    return QStringLiteral(
               "QToolButton{border:1px solid %2;background:%1;padding:0;margin:0;border-radius:3px;}"
               "QToolButton:hover{background:#e7f2fb;border:1px solid #9bb7cf;}"
               "QToolButton:pressed{background:#c8e2f5;border:1px solid #557a9c;}"
               "QToolButton::menu-indicator{image:none;width:0px;height:0px;subcontrol-position:none;}")
        .arg(background, border);
}

}  // namespace

ServerCommands::ServerCommands(Workspace& workspace, const AppContext& context, Json& settings,
                               std::function<void()> save_settings, QObject* parent)
    : QObject(parent)
    , workspace_(workspace)
    , context_(context)
    , settings_(settings)
    , save_settings_(std::move(save_settings))
    , sftp_server_(std::make_unique<SftpServerController>(context.paths.data_file(QStringLiteral("sftp_server_host_key.pem"))))
{
    // Default asker, which tests replace through set_ask_settings; nullopt means cancel, which
    // start_sftp_server treats as doing nothing, and the subtext colour stays empty when there is
    // no platform.
    ask_settings_ = [this](const SftpServerSettings& defaults, const QString& root_path) -> std::optional<SftpServerSettings> {
        const QString subtext = context_.platform != nullptr ? ui_colors(*context_.platform).subtext : QString();
        SftpServerSettingsDialog dialog(workspace_.dialog_parent(), defaults, root_path, subtext);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.values();
    };
    // One phase flip per tick, so the button shows one filled and one clear phase each second.
    blink_timer_.setInterval(500);
    connect(&blink_timer_, &QTimer::timeout, this, &ServerCommands::_blink_sftp_server_button);
    // Emitted on the accept thread; the slot runs on this object's (the GUI) thread.
    connect(sftp_server_.get(), &SftpServerController::statusChanged, this,
            &ServerCommands::_on_sftp_server_status_changed, Qt::QueuedConnection);
    // Runs before any settings read, so a plain password is moved into the secret store at the
    // earliest chance.
    migrate_plain_password();
}

ServerCommands::~ServerCommands()
{
    // stop_at_exit swallows every exception from the controller, so destruction does not throw.
    stop_at_exit();
}

void ServerCommands::set_button(QToolButton* button)
{
    // Not owned; a null button turns every later visual update into a no-op.
    button_ = button;
    _set_sftp_server_button_visual(false);
}

// Cases: no "sftp_server" object or no "password" key returns at once; a non-empty string is put
// into the store and then erased; with no store, or a put that throws, the key stays in place; an
// empty or non-string value is erased without storing. Only the in-memory Json changes here.
void ServerCommands::migrate_plain_password()
{
    auto server = settings_.find("sftp_server");
    if (server == settings_.end() || !server->is_object() || !server->contains("password"))
        return;
    const Json& plain = (*server)["password"];
    if (plain.is_string() && !plain.get<std::string>().empty()) {
        if (context_.secrets == nullptr)
            return;
        try {
            context_.secrets->put(PASSWORD_KEY, QString::fromStdString(plain.get<std::string>()));
        } catch (const UserError&) {
            return;  // kept where it is rather than lost; moved at a later start
        }
    }
    server->erase("password");
}

SftpServerSettings ServerCommands::stored_settings()
{
    migrate_plain_password();
    SftpServerSettings stored;
    // Stays 0 unless an integer port is stored, so a port saved as the string "22" reads back as
    // 0.
    stored.port = 0;
    const auto server = settings_.find("sftp_server");
    if (server != settings_.end() && server->is_object()) {
        stored.root = json_string(*server, "root");
        stored.username = json_string(*server, "username");
        const auto port = server->find("port");
        if (port != server->end() && port->is_number_integer())
            stored.port = port->get<int>();
    }
    if (context_.secrets != nullptr) {
        try {
            // The password is empty when there is no store or nothing stored under the key.
            stored.password = context_.secrets->get(PASSWORD_KEY).value_or(QString());
        } catch (const UserError&) {
            // The dialog then simply asks for it.
        }
    }
    return stored;
}

void ServerCommands::store(const SftpServerSettings& values)
{
    // Replaces the whole object, so any other key under "sftp_server" is dropped, and the password
    // never reaches the Json; the Json is saved before the secret put, so a put that throws still
    // leaves root, port and username written.
    settings_["sftp_server"] = Json{{"root", values.root.toStdString()},
                                    {"port", values.port},
                                    {"username", values.username.toStdString()}};
    save_settings_();
    if (context_.secrets != nullptr)
        context_.secrets->put(PASSWORD_KEY, values.password);
}

void ServerCommands::start_sftp_server()
{
    PaneWidget* pane = workspace_.active_pane();
    // The dialog's suggested root: the active pane's folder when it is local, otherwise the home
    // directory.
    const QString root_path =
        pane != nullptr && is_local(pane->backend()) ? pane->current_path() : QDir::homePath();
    try {
        const auto values = ask_settings_(stored_settings(), root_path);
        if (!values)
            return;
        // Kept before the start is tried, so a failed start loses nothing typed.
        store(*values);
        sftp_server_->start(values->root, values->port, values->username, values->password);
        // The isActive check keeps a running timer from being restarted and losing its current
        // interval.
        if (!blink_timer_.isActive())
            blink_timer_.start();
        // An immediate flip, so the button changes on start instead of 500 ms later.
        _blink_sftp_server_button();
    } catch (const UserError& error) {
        context_.prompter->critical(QStringLiteral("SFTP 서버 시작 실패"), error.message());
    }
}

void ServerCommands::stop_sftp_server()
{
    if (!sftp_server_->running()) {
        context_.prompter->information(QStringLiteral("SFTP 서버"), QStringLiteral("실행 중인 SFTP 서버가 없습니다."));
        return;
    }
    sftp_server_->stop();
    blink_off();
    workspace_.set_status_text(QStringLiteral("SFTP 서버를 끝냈습니다."));
}

void ServerCommands::stop_at_exit()
{
    try {
        sftp_server_->stop();
    } catch (...) {
    }
    blink_timer_.stop();
}

void ServerCommands::_on_sftp_server_status_changed(const QString& text)
{
    workspace_.set_status_text(text);
    // running() is read when the queued slot runs, not when the signal was emitted, so the blink
    // follows the controller's state at that moment.
    if (sftp_server_->running()) {
        if (!blink_timer_.isActive())
            blink_timer_.start();
        _blink_sftp_server_button();
    } else {
        blink_off();
    }
}

void ServerCommands::_blink_sftp_server_button()
{
    if (!sftp_server_->running()) {
        blink_off();
        return;
    }
    // Ticks alternate between the filled style (phase true) and the transparent one.
    blink_phase_ = !blink_phase_;
    _set_sftp_server_button_visual(blink_phase_);
}

void ServerCommands::_set_sftp_server_button_visual(bool active_flash)
{
    if (button_ == nullptr)
        return;
    button_->setStyleSheet(active_flash ? button_style(QStringLiteral("#59d66f"), QStringLiteral("#16812f"))
                                        : button_style(QStringLiteral("transparent"), QStringLiteral("transparent")));
}

void ServerCommands::blink_off()
{
    blink_timer_.stop();
    // The phase is reset so the first flip after the next start always shows the filled style.
    blink_phase_ = false;
    _set_sftp_server_button_visual(false);
}

}  // namespace velmor
