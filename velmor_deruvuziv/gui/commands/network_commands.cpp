/*
 * Maps, unmaps and browses Windows network shares through the platform services, reporting each
 * outcome through the prompter and the window's status bar. Every command first checks that a
 * platform exists and has Windows networking. Connecting asks for the drive values through the
 * replaceable ask_drive and runs the mapping under a busy cursor with a time limit. If asked, it
 * saves the profile into the settings and the secret store, then signals on_drives_changed and
 * opens the new drive in the chosen pane. Share browsers are modeless dialogs held by guarded
 * pointers, so closed windows drop out of network_dialogs().
 */
#include "gui/commands/network_commands.h"

#include "core/app/prompter.h"
#include "core/app/user_error.h"
#include "gui/commands/workspace.h"
#include "gui/panes/pane_widget.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QCursor>

namespace velmor {
namespace {

// Time limits in milliseconds for the platform's net calls. The error messages below quote them as
// 20 and 15 seconds, so change each limit together with its message.
constexpr int NET_USE_LIMIT_MS = 20000;
constexpr int NET_DELETE_LIMIT_MS = 15000;

// Shows the busy cursor for the lifetime of the object and restores it in the destructor, also
// when an exception leaves the scope.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

NetworkCommands::NetworkCommands(Workspace& workspace, const AppContext& context, Prompter& prompter, Json& settings,
                                 std::function<void()> save_now)
    : workspace_(workspace), context_(context), prompter_(prompter), settings_(settings), save_now_(std::move(save_now))
{
    // The default ask_drive is a modal NetworkDriveDialog given the saved profiles, the drive
    // roots in use and the secret store. It returns nullopt when the dialog is not accepted. It
    // captures this, so it reads context_ and workspace_ when it is called.
    ask_drive = [this](const QList<NetworkDriveProfile>& profiles,
                       const QStringList& used) -> std::optional<NetworkDriveValues> {
        NetworkDriveDialog dialog(profiles, used, context_.secrets, workspace_.dialog_parent());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.values();
    };
}

PaneWidget* NetworkCommands::pane_or_active(PaneWidget* pane) const
{
    // An explicitly named pane wins, then the active pane, then the left pane; the result can
    // still be null.
    if (pane != nullptr)
        return pane;
    return workspace_.active_pane() != nullptr ? workspace_.active_pane() : workspace_.left();
}

QList<NetworkDriveProfile> NetworkCommands::_load_network_drive_profiles()
{
    // Without a secret store no profile can be read, so the dialog gets an empty list of saved
    // connections.
    if (context_.secrets == nullptr)
        return {};
    return load_network_drive_profiles(settings_, *context_.secrets);
}

void NetworkCommands::_save_network_drive_profile(const NetUseRequest& request)
{
    // connect_network_drive catches this in its failure dialog. The mapping already made is not
    // undone there, and on_drives_changed and the pane switch are skipped.
    if (context_.secrets == nullptr)
        throw UserError(QStringLiteral("비밀번호 보관소를 사용할 수 없어 연결을 저장하지 못했습니다."));
    save_network_drive_profile(settings_, *context_.secrets, request);
    if (save_now_)
        save_now_();
}

QString NetworkCommands::net_failure(const platform::NetResult& result, const QString& fallback)
{
    // Otherwise the result is the first non-blank text among stderr, stdout and the error field,
    // trimmed. For example, blank err and out "x" give "x", and all three blank give the fallback.
    if (result.timed_out)
        return QString();  // the caller words its own time-out
    QString text = result.err.trimmed();
    if (text.isEmpty())
        text = result.out.trimmed();
    if (text.isEmpty())
        text = result.error.trimmed();
    return text.isEmpty() ? fallback : text;
}

void NetworkCommands::connect_network_drive(PaneWidget* pane)
{
    platform::PlatformServices* platform = context_.platform;
    if (platform == nullptr || !platform->has_windows_network()) {
        prompter_.information(QStringLiteral("네트워크 디스크"), QStringLiteral("Windows 전용 기능입니다."));
        return;
    }
    const auto values = ask_drive(_load_network_drive_profiles(), platform->drive_roots_in_use());
    if (!values)
        return;
    const NetUseRequest& request = values->request;
    // The share is checked only after the dialog has closed; a bad value shows a warning and ends
    // the command without reopening the dialog.
    if (!is_valid_share_request(request.drive, request.unc)) {
        prompter_.warning(QStringLiteral("네트워크 디스크"),
                          QStringLiteral("공유 경로는 \\\\SERVER\\SHARE 형식으로 입력하세요."));
        return;
    }
    try {
        platform::NetResult result;
        {
            // The inner block ends the busy cursor before any error dialog below is shown.
            WaitCursor wait;
            result = platform->map_network_drive(request.drive, request.unc, request.user, request.password,
                                                 request.persistent, NET_USE_LIMIT_MS);
        }
        if (result.timed_out)
            throw UserError(QStringLiteral("20초 안에 네트워크 디스크 연결 응답이 없습니다. 네트워크와 공유 경로를 "
                                           "확인하세요."));
        // A process that did not start, or that exits with a nonzero code, counts as a failure
        // worded from the command's own output.
        if (!result.started || result.exit_code != 0)
            throw UserError(net_failure(result, QStringLiteral("네트워크 드라이브 연결 실패")));
        // The profile is stored only after a successful mapping, and only when the user asked for
        // it.
        if (values->remember)
            _save_network_drive_profile(request);
        if (on_drives_changed)
            on_drives_changed();
        PaneWidget* target = pane_or_active(pane);
        // A backslash is appended to request.drive to give the folder the pane opens.
        if (target != nullptr)
            target->switch_to_local(request.drive + QLatin1Char('\\'));
        workspace_.set_status_text(QStringLiteral("네트워크 디스크 연결 완료: ") + request.drive + QStringLiteral(" → ") +
                                   request.unc);
    } catch (const UserError& error) {
        prompter_.critical(QStringLiteral("네트워크 디스크 연결 실패"), error.message());
    }
}

void NetworkCommands::disconnect_network_drive(PaneWidget* pane)
{
    // The pane is not used; the command acts on whichever drive the user picks.
    Q_UNUSED(pane);
    platform::PlatformServices* platform = context_.platform;
    if (platform == nullptr || !platform->has_windows_network())
        return;
    const QStringList letters = platform->network_drive_letters();
    if (letters.isEmpty()) {
        prompter_.information(QStringLiteral("네트워크 디스크"), QStringLiteral("연결된 네트워크 드라이브가 없습니다."));
        return;
    }
    const auto drive =
        prompter_.choose_item(QStringLiteral("네트워크 디스크 연결 끊기"), QStringLiteral("드라이브:"), letters, 0);
    if (!drive)
        return;
    // The unmapping runs synchronously with no busy cursor, for up to NET_DELETE_LIMIT_MS.
    const platform::NetResult result = platform->run_net(net_delete_arguments(*drive), NET_DELETE_LIMIT_MS);
    if (result.timed_out) {
        prompter_.critical(QStringLiteral("네트워크 디스크"),
                           QStringLiteral("15초 안에 연결 끊기 응답이 없습니다."));
        return;
    }
    if (!result.started || result.exit_code != 0) {
        prompter_.critical(QStringLiteral("네트워크 디스크"), net_failure(result, QStringLiteral("연결 끊기 실패")));
        return;
    }
    if (on_drives_changed)
        on_drives_changed();
    workspace_.set_status_text(QStringLiteral("네트워크 디스크 연결 끊김: ") + *drive);
}

void NetworkCommands::open_windows_network(PaneWidget* pane)
{
    platform::PlatformServices* platform = context_.platform;
    if (platform == nullptr || !platform->has_windows_network()) {
        prompter_.information(QStringLiteral("네트워크 공유"),
                              QStringLiteral("Windows 전용 네트워크 공유 탐색 기능입니다."));
        return;
    }
    // The guarded pointer makes the share callback do nothing once the pane is destroyed, since
    // the dialog can outlive it.
    QPointer<PaneWidget> target(pane_or_active(pane));
    auto open_share = [this, target](const QString& unc) {
        if (!target)
            return;
        target->switch_to_local(unc);
        workspace_.set_active_pane(target);
    };
    // The platform pointer is captured as it is, so the platform services must outlive the dialog.
    auto run = [platform](const QStringList& args, int limit) { return platform->run_net(args, limit); };
    auto* dialog = new NetworkBrowserDialog(run, open_share, ui_colors(*platform), workspace_.dialog_parent());
    // Entries are never removed from dialogs_; network_dialogs() skips the ones whose dialog has
    // already been destroyed.
    dialogs_.append(dialog);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

QList<NetworkBrowserDialog*> NetworkCommands::network_dialogs() const
{
    QList<NetworkBrowserDialog*> open;
    for (const QPointer<NetworkBrowserDialog>& dialog : dialogs_)
        if (dialog)
            open.append(dialog);
    return open;
}

}  // namespace velmor
