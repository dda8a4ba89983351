/*
 * Builds the program's main window: two file panes with a sidebar, a top bar of tool buttons, a
 * status line, function-key buttons and menus. Each control is wired to one of the command objects
 * that the constructor creates. The window holds the settings JSON handed to panes, commands and
 * sidebar, and writes it through _save_settings_now. That call does nothing until restore_settings
 * has finished at the end of construction. The active pane is tracked here and drives the status
 * line, the Tab switch and the mouse side buttons. Closing is refused while a long command runs;
 * otherwise it saves, stops the server and closes every backend.
 */
#include "gui/app/main_window.h"

#include "core/app/app_constants.h"
#include "core/app/settings_values.h"
#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/backends/zip_format.h"
#include "gui/commands/delete_commands.h"
#include "gui/commands/drop_router.h"
#include "core/remote/sftp_profiles.h"
#include "gui/commands/sftp_commands.h"
#include "gui/commands/job_commands.h"
#include "gui/commands/rename_commands.h"
#include "gui/commands/search_commands.h"
#include "gui/app/help_windows.h"
#include "gui/commands/navigation_commands.h"
#include "gui/commands/network_commands.h"
#include "gui/commands/tool_commands.h"
#include "gui/navigation/navigation_sidebar.h"
#include "gui/navigation/tool_box.h"
#include "gui/commands/transfer_commands.h"
#include "gui/commands/update_commands.h"
#include "gui/commands/view_commands.h"
#include "gui/commands/zip_commands.h"
#include "gui/commands/server_commands.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"

#include <QAction>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmor {
namespace {

// Returns the word for left when the pane is the given left pointer, and the word for right for
// any other pane, a null pointer included.
QString side_word(const PaneWidget* pane, const PaneWidget* left)
{
    return pane == left ? QStringLiteral("왼쪽") : QStringLiteral("오른쪽");
}

// A top-bar tool button whose command arrives with a later feature: it is shown
// as it will look, but disabled.
QToolButton* top_tool_button(QWidget* parent, const QString& object_name, const QString& tip, const QIcon& icon)
{
    // The button is 30×28 pixels with a 24-pixel icon; the caller connects it and places it in its
    // row.
    auto* button = new QToolButton(parent);
    button->setObjectName(object_name);
    button->setToolTip(tip);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(30, 28);
    return button;
}

}  // namespace

// The order of construction matters: the command objects come first, then the settings, the server
// commands, the top bar, the panes with their wiring, the menus and the restored state.
// _restoring_startup_state stays true until restore_settings returns. Signals fired while the
// window is still being built, such as sort changes or set_view_mode, therefore cannot write
// half-built settings to disk.
MainWindow::MainWindow(const AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context)
{
    _geometry_restored = false;
    _restoring_startup_state = true;
    // The filter is installed on the whole application, so Tab key presses are seen in every
    // widget of every window, dialogs included. The destructor removes it again.
    qApp->installEventFilter(this);

    setWindowTitle(APP_NAME + QLatin1Char(' ') + APP_VERSION);
    resize(1350, 720);
    setMinimumSize(1050, 520);

    // The prompter is dereferenced here, so context_.prompter must not be null when the window is
    // built.
    transfers_ = std::make_unique<TransferCommands>(*this, context_, *context_.prompter);
    zip_ = std::make_unique<ZipCommands>(*this, context_, *context_.prompter);
    views_ = std::make_unique<ViewCommands>(*this, context_, *context_.prompter);
    updates_ = std::make_unique<UpdateCommands>(*this, context_, *context_.prompter);
    // DropRouter and JobCommands take references to the transfer and zip commands, so those have
    // to be created before them.
    drops_ = std::make_unique<DropRouter>(*this, *transfers_, *zip_);
    jobs_ = std::make_unique<JobCommands>(*this, context_, *context_.prompter, *transfers_);
    searches_ = std::make_unique<SearchCommands>(*this, context_, *context_.prompter);
    renames_ = std::make_unique<RenameCommands>(*this, context_, *context_.prompter);
    deletes_ = std::make_unique<DeleteCommands>(*this, context_, *context_.prompter);

    // One shared save callback for the commands that change settings; it respects the start-up
    // guard like every other save.
    const auto save_now = [this] { _save_settings_now(); };
    navigation_ = std::make_unique<NavigationCommands>(*this, context_, *context_.prompter, settings, save_now);
    tools_ = std::make_unique<ToolCommands>(*this, context_, *context_.prompter, settings, save_now);
    network_ = std::make_unique<NetworkCommands>(*this, context_, *context_.prompter, settings, save_now);

    QString settings_notice;
    // Settings are loaded here, after the command objects above exist. A problem with the file
    // comes back in settings_notice, which is shown on the status line at the very end.
    settings = load_settings(context_.paths.settings_file, &settings_notice);
    // Archives from elsewhere than Korean systems may want another code page for
    // names stored without the UTF-8 flag.
    if (const auto it = settings.find("zip_name_encoding"); it != settings.end() && it->is_string())
        zip::set_zip_name_encoding(zip::zip_name_encoding_from_setting(QString::fromStdString(it->get<std::string>())));
    server_ = std::make_unique<ServerCommands>(*this, context_, settings, [this] { _save_settings_now(); });
    // Navigation and tool defaults are filled in before the sidebar and the tool row that display
    // them are built.
    navigation_->_ensure_navigation_settings();
    tools_->_ensure_default_external_tools();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(build_top_bar());

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    splitter_ = new QSplitter(Qt::Horizontal, central);
    left_ = new PaneWidget(QStringLiteral("left"), context_, settings, splitter_);
    right_ = new PaneWidget(QStringLiteral("right"), context_, settings, splitter_);
    // Each pane is given the other as its partner, so either side can reach the opposite one.
    left_->set_partner(right_);
    right_->set_partner(left_);
    for (PaneWidget* pane : {left_, right_}) {
        connect(pane, &PaneWidget::activated, this, &MainWindow::set_active_pane);
        connect(pane, &PaneWidget::dropped, this, &MainWindow::handle_drop);
        connect(pane, &PaneWidget::openRequested, this, &MainWindow::open_associated);
        // The status line names the active pane's place as it changes, not as it was when activated.
        connect(pane, &PaneWidget::locationChanged, this, [this](PaneWidget* moved) {
            if (moved == active_pane_)
                status_->setText(active_pane_text(moved));
        });
        // Only local folders enter the recent-folder list; places on SFTP or other backends are
        // left out.
        connect(pane, &PaneWidget::locationChanged, this, [this](PaneWidget* moved) {
            if (is_local(moved->backend()))
                navigation_->record_recent_directory(moved->side(), moved->current_path());
        });
        connect(pane, &PaneWidget::dropHover, this, [this](PaneWidget* target, const QString& destination) {
            // An empty destination means the drag has left every drop target, so the status line
            // goes back to the active pane's text.
            if (destination.isEmpty())
                clear_drop_target_status();
            else
                show_drop_target(target, destination);
        });
        connect(pane, &PaneWidget::searchRequested, searches_.get(), &SearchCommands::search_checked_items);
        // The pane's model calls back here for renames, passing the owning pane to RenameCommands.
        // The captured pane pointer is a child of the window and lives as long as the window.
        pane->view()->pane_model()->set_rename_handler([this, pane](const QString& path, const QString& name) {
            return renames_->rename_item(pane, path, name);
        });
        // A header click stores the sort under keys built from the pane's side, such as
        // left_sort_column and right_sort_order, and saves at once. During start-up the save is
        // skipped by the restoring flag.
        connect(pane, &PaneWidget::sortChanged, this, [this](PaneWidget* sorted, int column, Qt::SortOrder order) {
            settings[(sorted->side() + QStringLiteral("_sort_column")).toStdString()] = column;
            settings[(sorted->side() + QStringLiteral("_sort_order")).toStdString()] =
                order == Qt::DescendingOrder ? "desc" : "asc";
            _save_settings_now();
        });
    }
    // SftpCommands is created only after both panes exist, because attach takes each pane.
    sftp_ = std::make_unique<SftpCommands>(*this, context_, *context_.prompter);
    sftp_->attach(left_);
    sftp_->attach(right_);
    // The drive bar's network buttons: the share browser, and the menu of
    // mapping and unmapping a network drive.
    for (PaneWidget* pane : {left_, right_}) {
        connect(pane, &PaneWidget::networkSearchRequested, this, [this, pane] { network_->open_windows_network(pane); });
        // The menu is local and runs with exec at the given point. The call blocks until an entry
        // is chosen or the menu is dismissed, and the menu is destroyed on return.
        connect(pane, &PaneWidget::networkConnectRequested, this, [this, pane](QPoint at) {
            QMenu menu(this);
            menu.addAction(QStringLiteral("네트워크 디스크 연결..."), this,
                           [this, pane] { network_->connect_network_drive(pane); });
            menu.addAction(QStringLiteral("네트워크 디스크 연결 끊기..."), this,
                           [this, pane] { network_->disconnect_network_drive(pane); });
            menu.exec(at);
        });
    }
    // A change in network drives rebuilds the drive buttons of both panes, so a newly mapped drive
    // appears on either side.
    network_->on_drives_changed = [this] {
        left_->refresh_drive_buttons();
        right_->refresh_drive_buttons();
    };
    // Saved jobs and selections reach their servers through the same
    // connection cache as the SFTP menu.
    jobs_->set_sftp_connect([this](PaneWidget* pane, const Json& profile) {
        // A profile without a string id does nothing. Otherwise the saved profiles are reloaded
        // from the file with the secret store, and the first one with the same id is connected in
        // the given pane. An id that is not found is ignored without a message.
        const auto id = profile.find("id");
        if (id == profile.end() || !id->is_string())
            return;
        const QString wanted = QString::fromStdString(id->get<std::string>());
        for (const SftpProfile& saved : SftpProfiles(context_.paths.sftp_profiles_file, context_.secrets).load())
            if (saved.id == wanted) {
                sftp_->connect_saved_sftp(pane, saved);
                return;
            }
    });
    splitter_->addWidget(left_);
    splitter_->addWidget(right_);
    // Even starting sizes, which restore_settings may then replace with the saved ones.
    splitter_->setSizes({700, 700});
    // Colours are fetched through a callback, so the sidebar reads the current theme each time it
    // paints its entries.
    sidebar_ = new NavigationSidebar(*navigation_, [this] { return colors(); }, context_.paths.resource_dirs, central);
    // The top-bar settings button is visible exactly while the sidebar is hidden.
    // sidebar_toolbox_settings_btn_ was set in build_top_bar, which ran earlier in this
    // constructor.
    connect(sidebar_, &NavigationSidebar::shownChanged, sidebar_toolbox_settings_btn_,
            [this](bool shown) { sidebar_toolbox_settings_btn_->setVisible(!shown); });
    // Any change to favourites or recent folders rebuilds the sidebar; the explicit refresh that
    // follows fills it the first time.
    navigation_->on_changed = [this] { sidebar_->refresh(); };
    sidebar_->refresh();
    body->addWidget(sidebar_);
    body->addWidget(splitter_, 1);
    layout->addLayout(body, 1);

    const UiColors c = colors();
    // The status line starts with a placeholder text that set_active_pane replaces a few lines
    // further down.
    status_ = new QLabel(QStringLiteral("준비"), central);
    status_->setStyleSheet(QStringLiteral("QLabel { padding: 4px; border: 1px solid %1; background: %2; color: %3; }")
                               .arg(c.border, c.status, c.text));
    layout->addWidget(status_);
    layout->addWidget(build_function_keys());
    setCentralWidget(central);

    // The menus are built after the settings are loaded, because the view-mode entries are checked
    // from the saved mode.
    build_menus();
    _apply_style();
    // set_active_pane writes to status_, so the status line must exist before it is called.
    set_active_pane(left_);
    // After this call the restoring flag is false and saving is enabled.
    restore_settings();
    // A settings notice replaces the active-pane text so the user sees it first.
    if (!settings_notice.isEmpty())
        status_->setText(settings_notice);
}

MainWindow::~MainWindow()
{
    // The application object may already be gone when the window is destroyed, so the filter is
    // removed only while it still exists.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

UiColors MainWindow::colors() const
{
    // Colours come from the platform services, so context_.platform must not be null whenever they
    // are asked for.
    return ui_colors(*context_.platform);
}

QIcon MainWindow::_toolbar_icon(const QString& file_name, QStyle::StandardPixmap fallback) const
{
    // The icon is looked up under icons/ in the resource folders. A missing file or an icon that
    // cannot be read falls back to the style's standard pixmap.
    const auto path = resource_file(context_.paths.resource_dirs, {QStringLiteral("icons"), file_name});
    if (path) {
        const QIcon icon(*path);
        if (!icon.isNull())
            return icon;
    }
    return style()->standardIcon(fallback);
}

QWidget* MainWindow::build_top_bar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    // Commands that arrive with later features are present but disabled.
    QToolButton* compress = top_tool_button(bar, QStringLiteral("compress_btn"),
                                            QStringLiteral("압축 · 선택한 파일/폴더를 ZIP으로 압축"),
                                            _toolbar_icon(QStringLiteral("compress.png"), QStyle::SP_DialogSaveButton));
    QToolButton* extract = top_tool_button(
        bar, QStringLiteral("extract_btn"),
        QStringLiteral("압축 해제 · 선택한 ZIP 또는 ZIP 내부 선택 항목을 반대쪽 패널로 해제"),
        _toolbar_icon(QStringLiteral("extract.png"), QStyle::SP_DialogOpenButton));
    QToolButton* server = top_tool_button(bar, QStringLiteral("sftp_server_btn"),
                                          QStringLiteral("내장 SFTP 서버 · 시작/종료"),
                                          _toolbar_icon(QStringLiteral("sftp_server.png"), QStyle::SP_DriveNetIcon));
    // The server button is drawn flat with hover and press colours, and its menu arrow is hidden.
    server->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: 1px solid transparent; padding: 0; margin: 0; }"
        "QToolButton:hover { background: #e7f2fb; border: 1px solid #9bb7cf; }"
        "QToolButton:pressed { background: #c8e2f5; border: 1px solid #557a9c; }"
        "QToolButton::menu-indicator { image: none; width: 0px; }"));
    connect(compress, &QToolButton::clicked, this, [this] { zip_->compress_selected(); });
    connect(extract, &QToolButton::clicked, this, [this] { drops_->extract_selected(); });
    auto* server_menu = new QMenu(server);
    add_command(server_menu, QStringLiteral("SFTP 서버 시작..."), [this] { server_->start_sftp_server(); });
    add_command(server_menu, QStringLiteral("SFTP 서버 끝내기"), [this] { server_->stop_sftp_server(); });
    server->setMenu(server_menu);
    // InstantPopup opens the start/stop menu on a plain click instead of waiting for a
    // press-and-hold.
    server->setPopupMode(QToolButton::InstantPopup);
    // ServerCommands is given the button so that it can change the button's look while the server
    // runs.
    server_->set_button(server);
    for (QToolButton* button : {compress, extract, server})
        row->addWidget(button);

    tool_row_ = new ToolBoxRow(*tools_, context_.paths.resource_dirs, bar);
    tool_row_->setObjectName(QStringLiteral("tool_button_host"));
    // Adding or removing an external tool rebuilds the tool row's buttons.
    tools_->on_changed = [this] { tool_row_->_rebuild_tool_buttons(); };
    row->addWidget(tool_row_);

    auto* add_tool = new QToolButton(bar);
    add_tool->setText(QStringLiteral("+"));
    add_tool->setToolTip(QStringLiteral("Tool Box에 실행파일 추가"));
    add_tool->setFixedSize(28, 28);
    connect(add_tool, &QToolButton::clicked, this, [this] { tools_->add_external_tool(); });
    row->addWidget(add_tool);
    auto* sidebar_settings = new QToolButton(bar);
    sidebar_settings->setObjectName(QStringLiteral("sidebar_toolbox_settings_btn"));
    sidebar_settings->setText(QStringLiteral("⚙"));
    sidebar_settings->setToolTip(QStringLiteral("즐겨찾기 / 최근 폴더 설정"));
    sidebar_settings->setFixedSize(28, 28);
    // Shown only while the sidebar is hidden, so its settings stay reachable.
    sidebar_settings->setVisible(false);
    // A click opens the sidebar's settings menu anchored to this button, with false as the first
    // argument.
    connect(sidebar_settings, &QToolButton::clicked, this,
            [this, sidebar_settings] { sidebar_->_show_settings_menu(false, sidebar_settings); });
    sidebar_toolbox_settings_btn_ = sidebar_settings;
    row->addWidget(sidebar_settings);
    row->addStretch(1);
    // A table of button labels and JobCommands member functions, so each button is created and
    // wired by the same loop.
    const struct {
        const char* text;
        void (JobCommands::*command)();
    } job_buttons[] = {{"선택 저장", &JobCommands::save_selection_profile},
                       {"선택 불러오기", &JobCommands::load_selection_profile},
                       {"작업 저장", &JobCommands::save_repeat_job}};
    for (const auto& entry : job_buttons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), bar);
        // The member pointer is copied into the lambda and called on jobs_ when the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, command = entry.command] { (jobs_.get()->*command)(); });
        row->addWidget(button);
    }
    return bar;
}

// Each entry gets a button and a window shortcut that run the same command. An entry with an empty
// command would get a disabled button and shortcut. fn_buttons_ keeps the buttons in F1 to F8
// order.
QWidget* MainWindow::build_function_keys()
{
    auto* host = new QWidget(this);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const struct {
        Qt::Key key;
        const char* text;
        std::function<void()> command;  // empty: arrives with a later feature
    } keys[] = {{Qt::Key_F1, "F1 도움말", [this] { show_help(); }},
                {Qt::Key_F2, "F2 선택 저장", [this] { jobs_->save_selection_profile(); }},
                {Qt::Key_F3, "F3 보기", [this] { views_->view_current(); }},
                {Qt::Key_F4, "F4 복사", [this] { transfers_->copy_current(); }},
                {Qt::Key_F5, "F5 저장작업 실행", [this] { jobs_->run_repeat_job(); }},
                {Qt::Key_F6, "F6 이동", [this] { transfers_->move_current(); }},
                {Qt::Key_F7, "F7 새 폴더", [this] { views_->make_directory(); }},
                {Qt::Key_F8, "F8 삭제", [this] { deletes_->delete_checked(); }}};
    for (const auto& key : keys) {
        auto* button = new QPushButton(QString::fromUtf8(key.text), host);
        button->setObjectName(QStringLiteral("functionKeyButton"));
        button->setMinimumHeight(27);
        button->setMaximumHeight(29);
        // The shortcut belongs to the window, so the function keys work wherever the focus is
        // inside it.
        auto* shortcut = new QShortcut(QKeySequence(key.key), this);
        if (key.command) {
            connect(button, &QPushButton::clicked, this, key.command);
            connect(shortcut, &QShortcut::activated, this, key.command);
        } else {
            button->setEnabled(false);
            shortcut->setEnabled(false);
        }
        row->addWidget(button, 1);
        fn_buttons_.append(button);
    }
    auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), this);
    // Delete acts on the selection or on the checked items, which DeleteCommands chooses between;
    // F8 deletes only the checked items.
    connect(del, &QShortcut::activated, this, [this] { deletes_->delete_selected_or_checked(); });
    return host;
}

// An empty command gives a disabled action. The action is returned so callers can make it
// checkable or give it a shortcut.
QAction* MainWindow::add_command(QMenu* menu, const QString& text, const std::function<void()>& command)
{
    QAction* action = menu->addAction(text);
    if (command)
        connect(action, &QAction::triggered, this, command);
    else
        action->setEnabled(false);
    return action;
}

void MainWindow::build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("파일"));
    add_command(file, QStringLiteral("선택 저장..."), [this] { jobs_->save_selection_profile(); });
    add_command(file, QStringLiteral("선택 불러오기..."), [this] { jobs_->load_selection_profile(); });
    file->addSeparator();
    add_command(file, QStringLiteral("현재 작업을 파일로 저장"), [this] { jobs_->save_repeat_job(); });
    file->addSeparator();
    add_command(file, QStringLiteral("종료"), [this] { close(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("보기"));
    view_mode_group_ = new QActionGroup(this);
    view_mode_group_->setExclusive(true);
    // The saved mode is read before the group is filled, so the matching entry starts checked.
    const QString current = read_view_mode(settings);
    static const struct {
        const char* mode;
        const char* text;
    } modes[] = {{"large", "큰 아이콘"}, {"medium", "보통 아이콘"}, {"small", "작은 아이콘"}, {"list", "목록"},
                 {"details", "자세히"}};
    // The group is exclusive, so checking one mode unchecks the others. Each action keeps its mode
    // string in data().
    for (const auto& entry : modes) {
        const QString mode = QLatin1String(entry.mode);
        QAction* action = add_command(view, QString::fromUtf8(entry.text), [this, mode] { set_view_mode(mode); });
        action->setCheckable(true);
        action->setData(mode);
        action->setChecked(mode == current);
        view_mode_group_->addAction(action);
    }
    view->addSeparator();
    QAction* refresh = add_command(view, QStringLiteral("양쪽 새로고침"), [this] { refresh_both(); });
    // Ctrl+R with window context refreshes both panes wherever the focus is inside this window.
    refresh->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    refresh->setShortcutContext(Qt::WindowShortcut);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("도구"));
    add_command(tools, QStringLiteral("실행파일 등록..."), [this] { tools_->add_external_tool(); });
    add_command(tools, QStringLiteral("등록 실행파일 삭제..."), [this] { tools_->remove_external_tool(); });
    tools->addSeparator();
    add_command(tools, QStringLiteral("네트워크 디스크 연결..."), [this] { network_->connect_network_drive(); });
    add_command(tools, QStringLiteral("네트워크 디스크 연결 끊기..."), [this] { network_->disconnect_network_drive(); });
    add_command(tools, QStringLiteral("Windows 네트워크 검색..."), [this] { network_->open_windows_network(); });
    tools->addSeparator();
    add_command(tools, QStringLiteral("SFTP 서버 시작..."), [this] { server_->start_sftp_server(); });
    add_command(tools, QStringLiteral("SFTP 서버 끝내기"), [this] { server_->stop_sftp_server(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("도움말"));
    add_command(help, QStringLiteral("사용법"), [this] { show_help(); });
    add_command(help, QStringLiteral("프로그램 다운로드..."), [this] { updates_->download_latest_program_package(); });
    add_command(help, QStringLiteral("프로그램 정보"), [this] { show_about_window(); });
    help->addSeparator();
    // The two feedback entries differ only in the kind string given to submit_feedback.
    add_command(help, QStringLiteral("기능 요청하기..."), [this] { updates_->submit_feedback(QStringLiteral("feature")); });
    add_command(help, QStringLiteral("버그 신고하기..."), [this] { updates_->submit_feedback(QStringLiteral("bug")); });
}

void MainWindow::show_help()
{
    // No download command is passed, so the help window's download button is disabled; the package
    // download is reached from the Help menu instead.
    velmor::show_help(this, colors(), nullptr);
}

void MainWindow::show_about_window()
{
    // Runs the about window modally; exec returns once it is confirmed or closed.
    make_about_window(this, colors())->exec();
}

void MainWindow::_apply_style()
{
    // The style sheet is rebuilt from the colours as they are at the time of the call.
    setStyleSheet(main_style_sheet(colors()));
}

QString MainWindow::active_pane_text(const PaneWidget* pane) const
{
    // The text joins the side word, the backend's display name and the current path, separated by
    // middle dots.
    return QStringLiteral("활성 패널: %1 · %2 · %3")
        .arg(side_word(pane, left_), pane->backend().display_name(), pane->current_path());
}

void MainWindow::set_active_pane(PaneWidget* pane)
{
    // A null pane is ignored, so the previous active pane stays in place.
    if (pane == nullptr)
        return;
    active_pane_ = pane;
    // The other pane's selection is cleared, so only the active side shows selected rows. The null
    // checks cover calls made while a pane is not yet built.
    PaneWidget* other = pane == left_ ? right_ : left_;
    for (PaneWidget* each : {left_, right_})
        if (each != nullptr)
            each->update_active_selection_visual(each == pane);
    if (other != nullptr)
        other->view()->clearSelection();
    for (PaneWidget* each : {left_, right_})
        if (each != nullptr)
            each->set_active_visual(each == pane);
    status_->setText(active_pane_text(pane));
}

PaneWidget* MainWindow::pane_by_side(const QString& side) const
{
    // Only the exact strings "left" and "right" match; anything else gives a null pointer.
    if (side == QLatin1String("left"))
        return left_;
    if (side == QLatin1String("right"))
        return right_;
    return nullptr;
}

PaneWidget* MainWindow::other_pane(const PaneWidget* pane) const
{
    // Any pane other than left_ maps to left_. If that opposite pane is still null, a UserError
    // with a message for the user is thrown instead of returning null.
    PaneWidget* other = pane == left_ ? right_ : left_;
    if (other == nullptr)
        throw UserError(QStringLiteral("반대쪽 패널이 아직 초기화되지 않았습니다."));
    return other;
}

void MainWindow::show_drop_target(PaneWidget* pane, const QString& path)
{
    status_->setText(QStringLiteral("▶ 복사/이동 대상: %1 · %2").arg(side_word(pane, left_), path));
}

void MainWindow::clear_drop_target_status()
{
    // With no active pane yet, the status line shows the placeholder text again.
    status_->setText(active_pane_ == nullptr ? QStringLiteral("준비") : active_pane_text(active_pane_));
}

void MainWindow::set_view_mode(const QString& mode)
{
    // The mode is normalized before it is stored, so an unknown mode never reaches the settings or
    // the panes.
    const QString normalized = normalize_view_mode(mode);
    settings["view_mode"] = normalized.toStdString();
    left_->set_view_mode(normalized);
    right_->set_view_mode(normalized);
    _save_settings_now();
}

void MainWindow::refresh_both()
{
    left_->refresh_tree();
    right_->refresh_tree();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab with no Ctrl, Alt or Meta is consumed wherever the filter sees it. The panes switch
        // unless a long command is running, and returning true keeps the key from the target
        // widget in both cases.
        if (key->key() == Qt::Key_Tab &&
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
            // The filter sees the keys of the progress and conflict dialogs
            // too: while a long command runs, Tab is swallowed there and the
            // panes stay as they are.
            if (!long_command_running_)
                switch_active_pane_by_tab();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The same Tab rule for a key event that reaches the window itself.
    if (event->key() == Qt::Key_Tab &&
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
        switch_active_pane_by_tab();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::switch_active_pane_by_tab()
{
    // From the left pane the switch goes to the right one; from any other state, including no
    // active pane, it goes to the left pane.
    PaneWidget* target = active_pane_ == left_ ? right_ : left_;
    if (target == nullptr)
        return;
    set_active_pane(target);
    QWidget* view = target->current_view();
    view->setFocus(Qt::TabFocusReason);
    // If the view cannot take the focus, the pane widget is focused instead, so the keyboard still
    // lands on the new side.
    if (!view->hasFocus())
        target->setFocus(Qt::TabFocusReason);
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    // The mouse side buttons act on the active pane, or on the left pane before one is set; other
    // buttons go to QMainWindow.
    PaneWidget* pane = active_pane_ != nullptr ? active_pane_ : left_;
    if (event->button() == Qt::BackButton) {
        pane->go_up();
        event->accept();
        return;
    }
    if (event->button() == Qt::ForwardButton) {
        pane->go_forward();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::handle_drop(PaneWidget* src, PaneWidget* dst, const QString& dest_path)
{
    drops_->handle_drop(src, dst, dest_path);
}

void MainWindow::open_associated(PaneWidget* pane, const QString& path)
{
    views_->open_associated(pane, path);
}

QString MainWindow::status_text() const
{
    return status_->text();
}

void MainWindow::set_status_text(const QString& text)
{
    status_->setText(text);
}

void MainWindow::set_status_style(const QString& style_sheet)
{
    status_->setStyleSheet(style_sheet);
}

void MainWindow::show_normal_status()
{
    if (active_pane_ != nullptr)
        status_->setText(active_pane_text(active_pane_));
}

void MainWindow::restore_settings()
{
    // This guard clears _restoring_startup_state whenever the function leaves, through an
    // exception too, so saving cannot stay disabled.
    struct EndRestore {
        bool& flag;
        ~EndRestore() { flag = false; }
    } end_restore{_restoring_startup_state};

    try {
        // The geometry is stored as Base64. restoreGeometry's result says whether it was applied,
        // and a throw while reading it counts as not restored.
        const QString geometry = json_string(settings, "geometry");
        if (!geometry.isEmpty())
            _geometry_restored = restoreGeometry(QByteArray::fromBase64(geometry.toLatin1()));
    } catch (...) {
        _geometry_restored = false;
    }
    // The splitter sizes are applied only when the settings hold them; otherwise the even sizes
    // remain.
    if (const auto sizes = read_splitter_sizes(settings))
        splitter_->setSizes(*sizes);
    for (PaneWidget* pane : {left_, right_}) {
        const QString path = json_string(settings, (pane->side() + QStringLiteral("_path")).toStdString().c_str());
        // A saved path is reopened only while the pane is local and the folder still exists;
        // otherwise the pane stays where it started.
        if (!path.isEmpty() && is_local(pane->backend()) && pane->backend().is_dir(path))
            pane->switch_to_local(path);
    }
    const QString mode = read_view_mode(settings);
    left_->set_view_mode(mode);
    right_->set_view_mode(mode);
    left_->restore_sort_state();
    right_->restore_sort_state();
}

void MainWindow::_save_settings_now()
{
    if (_restoring_startup_state)
        return;
    // The new settings are built in a copy and assigned at the end. A settings value that is not
    // an object is replaced by an empty object.
    Json copy = settings.is_object() ? settings : Json::object();
    const QList<int> sizes = splitter_->sizes();
    // Exactly two sizes are always written; QList::value gives 0 for a missing entry.
    copy["splitter_sizes"] = Json::array({sizes.value(0), sizes.value(1)});
    const QByteArray geometry = saveGeometry();
    if (!geometry.isEmpty())
        copy["geometry"] = geometry.toBase64().toStdString();
    for (PaneWidget* pane : {left_, right_}) {
        // A pane on a non-local backend stores its last local folder, because restore_settings
        // reopens only local folders.
        const QString path =
            is_local(pane->backend()) ? pane->current_path() : pane->last_local_path();
        copy[(pane->side() + QStringLiteral("_path")).toStdString()] = path.toStdString();
    }
    for (PaneWidget* pane : {left_, right_}) {
        const QHeaderView* header = pane->current_header();
        copy[(pane->side() + QStringLiteral("_sort_column")).toStdString()] =
            std::clamp(header->sortIndicatorSection(), 0, SORT_COLUMN_COUNT - 1);
        copy[(pane->side() + QStringLiteral("_sort_order")).toStdString()] =
            header->sortIndicatorOrder() == Qt::DescendingOrder ? "desc" : "asc";
    }
    settings = copy;
    try {
        // save_json is the only step guarded here; other exceptions propagate to the caller, which
        // closeEvent catches.
        save_json(context_.paths.settings_file, settings);
    } catch (const UserError&) {
        // Not reported: the values stay in memory and the next save writes them.
    }
}

void MainWindow::center_on_screen()
{
    // The window's own screen is used, or the primary screen if it has none; with no screen at all
    // the window is not moved.
    QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (target == nullptr)
        return;
    // The frame geometry includes the title bar, so the whole window is centred on the screen's
    // available area.
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (long_command_running_) {
        // Closing would close the backends the running command still uses.
        event->ignore();
        return;
    }
    try {
        // Any save error is swallowed so that closing continues.
        _save_settings_now();
    } catch (...) {
    }
    // The built-in server is stopped first, then both panes' backends and the cached SFTP
    // connections are closed, and only then is the close accepted.
    server_->stop_at_exit();
    left_->close_backend();
    right_->close_backend();
    sftp_->close_all();
    event->accept();
}

}  // namespace velmor
