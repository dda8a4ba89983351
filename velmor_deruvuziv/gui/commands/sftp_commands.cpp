/*
 * Connects panes to SFTP servers and keeps one shared connection per profile id in
 * SftpConnectionCache, so both panes can show the same server through one connection. attach wires
 * a pane's signals to these commands. Connecting goes through _activate_sftp, which reuses a live
 * cached connection or opens one on a worker thread in open_connection; show_connection then puts
 * it in the pane at the folder and rules remembered for that id. Per-pane state keeps the last
 * profile id, the last login defaults and one view per id, recorded whenever the pane leaves a
 * server. Disconnecting closes a connection only when the other pane does not show it.
 */
#include "gui/commands/sftp_commands.h"

#include "core/app/secret_store.h"
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/backends/sftp_backend.h"
#include "core/backends/sftp_known_hosts.h"
#include "gui/app/app_context.h"
#include "gui/commands/command_support.h"
#include "gui/panes/pane_widget.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QThread>

#include <exception>

namespace velmor {
namespace {

// Keeps the wait cursor up for the length of a connect, however it ends.
class WaitCursor final {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Null when the pane is not showing SFTP or its backend is not an SftpBackend; the pane itself
// must not be null.
SftpBackend* sftp_of(const PaneWidget* pane)
{
    return pane->shows_sftp() ? dynamic_cast<SftpBackend*>(&pane->backend()) : nullptr;
}

}  // namespace

// An empty result means the pane shows no SFTP server, and callers test for that.
QString shown_sftp_profile_id(const PaneWidget* pane)
{
    const SftpBackend* sftp = sftp_of(pane);
    return sftp == nullptr ? QString() : sftp_profile_id(sftp->host(), sftp->port(), sftp->username());
}

// Linear search in insertion order; an unknown id gives null.
std::shared_ptr<SftpBackend> SftpConnectionCache::get(const QString& id) const
{
    for (const auto& entry : entries_)
        if (entry.first == id)
            return entry.second;
    return nullptr;
}

// A known id is replaced in place, so ids() keeps first-insertion order.
void SftpConnectionCache::put(const QString& id, std::shared_ptr<SftpBackend> connection)
{
    for (auto& entry : entries_) {
        if (entry.first == id) {
            entry.second = std::move(connection);
            return;
        }
    }
    entries_.append({id, std::move(connection)});
}

// Hands the removed connection back so the caller decides whether to close it; null when the id is
// absent.
std::shared_ptr<SftpBackend> SftpConnectionCache::take(const QString& id)
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == id) {
            auto connection = entries_[i].second;
            entries_.removeAt(i);
            return connection;
        }
    }
    return nullptr;
}

QStringList SftpConnectionCache::ids() const
{
    QStringList found;
    for (const auto& entry : entries_)
        found.append(entry.first);
    return found;
}

SftpCommands::SftpCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter),
      profiles_(context.paths.sftp_profiles_file, context.secrets)
{
}

SftpCommands::~SftpCommands() = default;

const SftpCommands::PaneState& SftpCommands::state(const PaneWidget* pane) const
{
    // The static default serves panes never attached, so a const lookup never inserts into
    // states_.
    static const PaneState none;
    const auto it = states_.constFind(pane);
    return it == states_.constEnd() ? none : *it;
}

void SftpCommands::attach(PaneWidget* pane)
{
    // Resets any earlier state of the pane, dropping its remembered views and last profile.
    states_[pane] = PaneState{};
    connect(pane, &PaneWidget::sftpActivateRequested, this, [this, pane] { activate_last_sftp(pane); });
    connect(pane, &PaneWidget::sftpDisconnectRequested, this, [this, pane] { disconnect_sftp(pane); });
    connect(pane, &PaneWidget::sftpMenuRequested, this, [this, pane](QMenu* menu) { _populate_sftp_menu(pane, menu); });
    // However the pane leaves a server (a drive button, a network drive,
    // another server), it finds the same folder and checks when it returns.
    connect(pane, &PaneWidget::backendLeaving, this, [this](PaneWidget* leaving) { _remember_active_sftp_view(leaving); });
    pane->rebuild_sftp_menu();
}

void SftpCommands::_populate_sftp_menu(PaneWidget* pane, QMenu* menu)
{
    QList<SftpProfile> saved;
    try {
        saved = profiles_.load();
    } catch (const UserError&) {
        // An unreadable file reads as no profiles; load() itself does not raise.
    }
    for (const SftpProfile& profile : saved) {
        // The submenu is parented to menu and goes away with it on a rebuild; each lambda holds
        // its own copy of profile, so it outlives the loop.
        QMenu* sub = new QMenu(profile.id, menu);
        menu->addMenu(sub);
        // Queued: a command may rebuild this very menu, which must not delete
        // the action that is still being triggered.
        connect(sub->addAction(QStringLiteral("연결")), &QAction::triggered, this,
                [this, pane, profile] { connect_saved_sftp(pane, profile); }, Qt::QueuedConnection);
        sub->addSeparator();
        connect(sub->addAction(QStringLiteral("수정...")), &QAction::triggered, this,
                [this, pane, profile] { edit_saved_sftp(pane, profile); }, Qt::QueuedConnection);
        connect(sub->addAction(QStringLiteral("삭제")), &QAction::triggered, this,
                [this, pane, profile] { delete_saved_sftp(pane, profile); }, Qt::QueuedConnection);
    }
    if (!saved.isEmpty())
        menu->addSeparator();
    connect(menu->addAction(QStringLiteral("새 SFTP 연결...")), &QAction::triggered, this,
            [this, pane] { connect_sftp(pane); }, Qt::QueuedConnection);
    if (pane->shows_sftp()) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("현재 SFTP 연결 끊기")), &QAction::triggered, this,
                [this, pane] { disconnect_sftp(pane); }, Qt::QueuedConnection);
    }
}

// Refreshes the drive buttons so they match what the pane really shows after a failed or cancelled
// attempt.
void SftpCommands::fail(PaneWidget* pane, const QString& title, const QString& text)
{
    ask_.critical(title, text);
    pane->_update_drive_button_states();
}

void SftpCommands::connect_sftp(PaneWidget* pane)
{
    if (workspace_.long_command_running())
        return;
    // The password is cleared so the login dialog is never prefilled with one.
    SftpLoginForm defaults = state(pane).last_defaults;
    defaults.password.clear();
    const auto form = ask_.ask_sftp_login(QStringLiteral("SFTP 연결"), defaults);
    if (!form) {
        pane->_update_drive_button_states();
        return;
    }
    try {
        const QString host = form->host.trimmed();
        const QString user = form->username.trimmed();
        const int port = parse_sftp_port(form->port);
        if (host.isEmpty() || user.isEmpty())
            throw UserError(QStringLiteral("서버와 사용자를 입력하세요."));
        if (form->password.isEmpty())
            throw UserError(QStringLiteral("비밀번호를 입력하세요."));
        // true saves the profile, but only after open_connection succeeds, so a failed connect
        // saves nothing.
        _activate_sftp(pane, host, port, user, form->password, true);
    } catch (const UserError& error) {
        fail(pane, QStringLiteral("SFTP 연결 실패"), error.message());
    }
}

void SftpCommands::connect_saved_sftp(PaneWidget* pane, const SftpProfile& profile)
{
    if (workspace_.long_command_running())
        return;
    try {
        const QString host = profile.host.trimmed();
        const QString user = profile.username.trimmed();
        const QString password = profiles_.profile_password(profile);
        if (host.isEmpty() || user.isEmpty() || password.isEmpty())
            throw UserError(
                QStringLiteral("저장된 접속 정보가 완전하지 않습니다. '새 SFTP 연결...'로 다시 저장하세요."));
        _activate_sftp(pane, host, profile.port, user, password, false);
    } catch (const UserError& error) {
        fail(pane, QStringLiteral("SFTP 연결 실패"), error.message());
    }
}

void SftpCommands::_activate_sftp(PaneWidget* pane, const QString& host, int port, const QString& username,
                                  const QString& password, bool save_profile)
{
    // The id depends only on host, port and user, so the same triple reaches the same cached
    // connection from either pane.
    const QString id = sftp_profile_id(host, port, username);
    // Set before connecting, so even a failed attempt leaves activate_last_sftp pointed at this
    // profile.
    states_[pane].last_profile_id = id;
    std::shared_ptr<SftpBackend> connection = cache_.get(id);
    // A dead cached connection is dropped and closed unless a pane still shows it, and a fresh one
    // is opened below.
    if (connection && !connection->is_alive()) {
        cache_.take(id);
        close_unless_shown(connection);
        connection.reset();
    }
    if (!connection) {
        // An exception from the worker propagates from here, skipping both the cache put and the
        // profile save.
        connection = open_connection(host, port, username, password);
        cache_.put(id, connection);
    }
    if (save_profile)
        profiles_.save_profile(host, port, username, password);
    show_connection(pane, id, connection);
}

bool SftpCommands::ask_host_key(const QString& host, int port, const QString& key_type, const QString& fingerprint)
{
    // The question is not something to wait on: the wait cursor goes while it is up.
    QApplication::restoreOverrideCursor();
    // Runs on the GUI thread, called from the worker's confirm; the restore and set around the
    // question keep the override-cursor stack balanced for WaitCursor's own restore.
    const bool yes = ask_.question(
        QStringLiteral("SFTP 서버 확인"),
        QStringLiteral("처음 접속하는 서버입니다.\n\n서버: %1:%2\n키 종류: %3\n지문: %4\n\n"
                       "이 서버의 키를 신뢰하고 저장한 뒤 접속할까요?")
            .arg(host)
            .arg(port)
            .arg(key_type, fingerprint));
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    return yes;
}

std::shared_ptr<SftpBackend> SftpCommands::open_connection(const QString& host, int port, const QString& username,
                                                           const QString& password)
{
    // The handshake can take seconds (up to its time limits); it runs on a
    // worker while this thread keeps painting. Input waits, so nothing can
    // start another command meanwhile.
    LongCommandScope busy(workspace_);
    WaitCursor wait;
    const SftpKnownHosts known_hosts(context_.paths.data_file(QStringLiteral("sftp_known_hosts.json")));
    std::shared_ptr<SftpBackend> connection;
    std::exception_ptr failure;
    // Runs on the worker during the handshake; BlockingQueuedConnection executes the question on
    // this object's thread and blocks the worker until it is answered, which is why capturing
    // accepted by reference holds.
    const HostKeyConfirm confirm = [this](const QString& h, int p, const QString& type, const QString& fingerprint) {
        bool accepted = false;
        QMetaObject::invokeMethod(
            this, [&] { accepted = ask_host_key(h, p, type, fingerprint); }, Qt::BlockingQueuedConnection);
        return accepted;
    };
    QEventLoop loop;
    // The captured locals stay valid because worker->wait() below returns before they leave scope.
    QThread* worker = QThread::create([&] {
        try {
            connection = std::make_shared<SftpBackend>(host, port, username, password, known_hosts, confirm);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // The nested loop keeps painting and delivers the queued host-key question but drops user
    // input; it quits when the worker finishes.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The thread is fully ended before it is deleted and before connection or failure is read.
    worker->wait();
    delete worker;
    // The worker's exception is rethrown here on the GUI thread with its original type.
    if (failure)
        std::rethrow_exception(failure);
    return connection;
}

void SftpCommands::show_connection(PaneWidget* pane, const QString& id, const std::shared_ptr<SftpBackend>& connection)
{
    PaneState& pane_state = states_[pane];
    pane_state.last_profile_id = id;
    // value() gives an empty ViewState for an id never remembered, so target stays "/".
    const ViewState remembered = pane_state.view_states.value(id);
    QString target = QStringLiteral("/");
    if (!remembered.path.isEmpty()) {
        try {
            // A remembered folder that is no longer a directory falls back to "/".
            if (connection->is_dir(remembered.path))
                target = remembered.path;
        } catch (const std::exception&) {
            // A folder that cannot even be asked about is not returned to.
        }
    }
    // With an empty password, so the next connect_sftp dialog is prefilled with this server but
    // never a password.
    pane_state.last_defaults = {connection->host(), QString::number(connection->port()), connection->username(), {}};
    pane->show_backend_with_rules(connection, remembered.rules, target);
    pane->rebuild_sftp_menu();
}

void SftpCommands::_remember_active_sftp_view(PaneWidget* pane)
{
    const QString id = shown_sftp_profile_id(pane);
    if (id.isEmpty())
        return;
    // One view per pane and id; a later leave overwrites the earlier view of the same server.
    states_[pane].view_states.insert(id, {pane->current_path(), pane->rules().to_json()});
}

void SftpCommands::close_unless_shown(const std::shared_ptr<SftpBackend>& connection)
{
    if (!connection)
        return;
    // Compares backend addresses, so a connection still visible in either pane stays open even
    // after it is taken from the cache.
    for (const PaneWidget* pane : {workspace_.left(), workspace_.right()})
        if (pane != nullptr && &pane->backend() == connection.get())
            return;
    connection->close();
}

void SftpCommands::disconnect_sftp(PaneWidget* pane)
{
    if (workspace_.long_command_running() || !pane->shows_sftp())
        return;
    _remember_active_sftp_view(pane);
    const QString id = shown_sftp_profile_id(pane);
    const std::shared_ptr<Backend> connection = shared_backend(pane);
    PaneWidget* other = workspace_.other_pane(pane);
    // When the other pane shows the same connection, it stays open and cached, and only this pane
    // switches to local.
    const bool other_shows_it = &other->backend() == connection.get();

    QString target = pane->last_local_path();
    const LocalBackend local;
    // Falls back to the pane's default root when the last local folder is unknown or no longer a
    // directory.
    if (target.isEmpty() || !local.is_dir(target))
        target = pane->default_root();
    pane->switch_to_local(target);
    if (!other_shows_it) {
        // The cache entry is dropped only when it is this very connection, so a newer connection
        // stored under the same id survives.
        if (cache_.get(id).get() == connection.get())
            cache_.take(id);
        if (auto* sftp = dynamic_cast<SftpBackend*>(connection.get()))
            sftp->close();
    }
    pane->rebuild_sftp_menu();
    workspace_.set_status_text(QStringLiteral("SFTP 연결 끊김 · %1").arg(pane->current_path()));
}

void SftpCommands::activate_last_sftp(PaneWidget* pane)
{
    if (pane->shows_sftp()) {
        pane->_update_drive_button_states();
        return;
    }
    if (workspace_.long_command_running())
        return;
    PaneState& pane_state = states_[pane];
    // Order of choice: this pane's last profile, then the server the other pane shows, then the
    // first live connection in cache order; e.g. a pane that never used SFTP while the other shows
    // id X opens X on the shared connection.
    QString id = pane_state.last_profile_id;
    if (id.isEmpty())
        id = shown_sftp_profile_id(workspace_.other_pane(pane));
    if (id.isEmpty()) {
        for (const QString& cached : cache_.ids()) {
            if (cache_.get(cached)->is_alive()) {
                id = cached;
                break;
            }
        }
    }
    if (!id.isEmpty())
        pane_state.last_profile_id = id;
    const std::shared_ptr<SftpBackend> connection = id.isEmpty() ? nullptr : cache_.get(id);
    if (connection && connection->is_alive()) {
        show_connection(pane, id, connection);
        return;
    }
    // With no live connection, the menu opens so the user can pick or make one.
    pane->_update_drive_button_states();
    pane->open_sftp_menu();
}

void SftpCommands::edit_saved_sftp(PaneWidget* pane, const SftpProfile& profile)
{
    if (workspace_.long_command_running())
        return;
    try {
        // Unlike connect_sftp, the dialog is prefilled with the stored password.
        const SftpLoginForm defaults{profile.host, QString::number(profile.port), profile.username,
                                     profiles_.profile_password(profile)};
        const auto form = ask_.ask_sftp_login(QStringLiteral("SFTP 연결 정보 수정"), defaults);
        if (!form)
            return;
        const QString host = form->host.trimmed();
        const QString user = form->username.trimmed();
        const int port = parse_sftp_port(form->port);
        if (host.isEmpty() || user.isEmpty())
            throw UserError(QStringLiteral("서버와 사용자를 입력하세요."));
        const SftpProfile edited = profiles_.edit_profile(profile.id, host, port, user, form->password);
        // A changed host, port or user gives a new id: the old cached connection is taken and
        // closed unless shown, its remembered view dropped, and the pane's last id repointed.
        if (edited.id != profile.id) {
            PaneState& pane_state = states_[pane];
            close_unless_shown(cache_.take(profile.id));
            pane_state.view_states.remove(profile.id);
            if (pane_state.last_profile_id == profile.id)
                pane_state.last_profile_id = edited.id;
        }
        pane->rebuild_sftp_menu();
        workspace_.set_status_text(QStringLiteral("SFTP 접속 정보 수정 완료: %1").arg(edited.id));
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("SFTP 정보 수정 실패"), error.message());
    }
}

void SftpCommands::delete_saved_sftp(PaneWidget* pane, const SftpProfile& profile)
{
    if (workspace_.long_command_running())
        return;
    if (!ask_.question(QStringLiteral("SFTP 접속 정보 삭제"),
                       QStringLiteral("저장된 SFTP 접속 정보를 삭제할까요?\n\n%1").arg(profile.id)))
        return;
    try {
        // A failed removal returns before the cache or pane state is touched.
        profiles_.remove_profile(profile.id);
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("SFTP 접속 정보 삭제"), error.message());
        return;
    }
    PaneState& pane_state = states_[pane];
    const std::shared_ptr<SftpBackend> removed = cache_.take(profile.id);
    pane_state.view_states.remove(profile.id);
    if (pane_state.last_profile_id == profile.id)
        pane_state.last_profile_id.clear();
    // The cache entry is already taken, so disconnect_sftp switches the pane to local and closes
    // the connection unless the other pane shows it.
    if (shown_sftp_profile_id(pane) == profile.id)
        disconnect_sftp(pane);
    else
        close_unless_shown(removed);
    pane->rebuild_sftp_menu();
    workspace_.set_status_text(QStringLiteral("SFTP 접속 정보 삭제 완료: %1").arg(profile.id));
}

void SftpCommands::close_all()
{
    QList<SftpBackend*> closed;
    // The closed list makes a connection held both by the cache and by a pane close once.
    const auto close_once = [&closed](SftpBackend* connection) {
        if (connection == nullptr || closed.contains(connection))
            return;
        closed.append(connection);
        connection->close();
    };
    for (const QString& id : cache_.ids())
        close_once(cache_.get(id).get());
    for (const PaneWidget* pane : {workspace_.left(), workspace_.right()})
        if (pane != nullptr)
            close_once(sftp_of(pane));
    // Every entry is dropped after closing, leaving the cache empty.
    while (!cache_.empty())
        cache_.take(cache_.ids().constFirst());
}

}  // namespace velmor
