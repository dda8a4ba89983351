/*
 * Declares the program's single top-level window, which is both a QMainWindow and the Workspace
 * that the command classes work through. It owns fourteen command families through unique_ptr,
 * reachable through references from the accessors. It holds plain pointers to the two panes, the
 * active pane, the status label, the splitter and the sidebar widgets. A JSON settings object is
 * written whole by _save_settings_now. run_application builds the window from an AppContext and
 * reads geometry_restored right after construction. When that is false it calls center_on_screen,
 * and then shows the window.
 */
#pragma once

#include "core/app/json_io.h"
#include "gui/app/app_context.h"
#include "gui/app/theme.h"
#include "gui/commands/workspace.h"

#include <QMainWindow>
#include <QStyle>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QPushButton;
class QSplitter;
class QToolButton;

namespace velmor {

class DeleteCommands;
class DropRouter;
class JobCommands;
class RenameCommands;
class SearchCommands;
class PaneWidget;
class SftpCommands;
class ServerCommands;
class NavigationCommands;
class NavigationSidebar;
class NetworkCommands;
class PaneWidget;
class ToolBoxRow;
class ToolCommands;
class TransferCommands;
class UpdateCommands;
class ViewCommands;
class ZipCommands;

// The file manager's one top-level window: owns both panes, the settings store
// and the status line, and wires every command to its button, key and menu entry.
class MainWindow final : public QMainWindow, public Workspace {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(const AppContext& context, QWidget* parent = nullptr);
    // Defined out of line because the unique_ptr members point to types that are only
    // forward-declared here, and unique_ptr needs the complete type wherever it is destroyed.
    ~MainWindow() override;

    // context_ is a member held by value, but the prompter, platform and secret store it points to
    // are owned by run_application. They are declared before the window there, so they outlive it.
    const AppContext& context() const { return context_; }
    UiColors colors() const;

    PaneWidget* left() const override { return left_; }
    PaneWidget* right() const override { return right_; }
    // Starts as nullptr, so callers must not dereference it before set_active_pane has run.
    PaneWidget* active_pane() const override { return active_pane_; }
    QLabel* status() const { return status_; }
    QSplitter* splitter() const { return splitter_; }
    const QList<QPushButton*>& fn_buttons() const { return fn_buttons_; }
    QActionGroup* view_mode_group() const { return view_mode_group_; }
    // run_application checks this after construction and centres the window only when it is false.
    bool geometry_restored() const { return _geometry_restored; }
    // Starts true, unlike the other two flags.
    bool restoring_startup_state() const { return _restoring_startup_state; }
    bool long_command_running() const override { return long_command_running_; }
    // A plain flag setter with no other effect; nothing here stops overlapping long commands
    // unless callers check long_command_running first.
    void set_long_command_running(bool running) override { long_command_running_ = running; }
    QString status_text() const override;
    void set_status_text(const QString& text) override;
    void set_status_style(const QString& style_sheet) override;
    void show_normal_status() override;
    // Dialogs opened through the Workspace interface are parented to this window.
    QWidget* dialog_parent() override { return this; }

    void set_active_pane(velmor::PaneWidget* pane) override;
    PaneWidget* pane_by_side(const QString& side) const;
    PaneWidget* other_pane(const PaneWidget* pane) const override;
    void show_drop_target(PaneWidget* pane, const QString& path);
    void clear_drop_target_status();
    void set_view_mode(const QString& mode);
    void refresh_both();
    // Takes a Qt standard pixmap as the fallback for when the named icon file gives no icon.
    QIcon _toolbar_icon(const QString& file_name, QStyle::StandardPixmap fallback) const;

    // The command families, for the keys, menus and tests.
    TransferCommands& transfers() const { return *transfers_; }
    // Each accessor dereferences its unique_ptr, so it must not be called before the member is set
    // or after destruction has begun.
    ZipCommands& zip() const { return *zip_; }
    ViewCommands& views() const { return *views_; }
    DropRouter& drops() const { return *drops_; }
    SftpCommands& sftp() const { return *sftp_; }
    JobCommands& jobs() const { return *jobs_; }
    ServerCommands& server() const { return *server_; }
    UpdateCommands& updates() const { return *updates_; }
    SearchCommands& searches() const { return *searches_; }
    RenameCommands& renames() const { return *renames_; }
    DeleteCommands& deletes() const { return *deletes_; }
    NavigationCommands& navigation() const { return *navigation_; }
    ToolCommands& tools() const { return *tools_; }
    // The drive bar's network buttons call these (with their pane).
    NetworkCommands& network() const { return *network_; }
    NavigationSidebar* sidebar() const { return sidebar_; }
    ToolBoxRow* tool_row() const { return tool_row_; }
    QToolButton* sidebar_toolbox_settings_btn() const { return sidebar_toolbox_settings_btn_; }
    void show_help();
    void show_about_window();
    // The panes' drop and open gestures land here.
    void handle_drop(velmor::PaneWidget* src, velmor::PaneWidget* dst, const QString& dest_path);
    void open_associated(PaneWidget* pane, const QString& path);

    void restore_settings();
    void _save_settings_now();
    void center_on_screen();

    // The settings store: one JSON object, written whole by _save_settings_now.
    Json settings;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_top_bar();
    QWidget* build_function_keys();
    void build_menus();
    void _apply_style();
    void switch_active_pane_by_tab();
    QString active_pane_text(const PaneWidget* pane) const;
    // Returns the created QAction so that callers can attach a shortcut or put it in a group such
    // as view_mode_group_.
    QAction* add_command(QMenu* menu, const QString& text, const std::function<void()>& command);

    AppContext context_;
    bool _geometry_restored = false;
    bool _restoring_startup_state = true;
    bool long_command_running_ = false;
    PaneWidget* active_pane_ = nullptr;
    PaneWidget* left_ = nullptr;
    PaneWidget* right_ = nullptr;
    QLabel* status_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QList<QPushButton*> fn_buttons_;
    QActionGroup* view_mode_group_ = nullptr;
    // Members are destroyed in reverse declaration order: network_ first, transfers_ last, and all
    // of them before context_.
    std::unique_ptr<TransferCommands> transfers_;
    std::unique_ptr<ZipCommands> zip_;
    std::unique_ptr<ViewCommands> views_;
    std::unique_ptr<DropRouter> drops_;
    std::unique_ptr<SftpCommands> sftp_;
    std::unique_ptr<JobCommands> jobs_;
    std::unique_ptr<ServerCommands> server_;
    std::unique_ptr<UpdateCommands> updates_;
    std::unique_ptr<SearchCommands> searches_;
    std::unique_ptr<RenameCommands> renames_;
    std::unique_ptr<DeleteCommands> deletes_;
    std::unique_ptr<NavigationCommands> navigation_;
    std::unique_ptr<ToolCommands> tools_;
    std::unique_ptr<NetworkCommands> network_;
    // Held as plain pointers, not owned through unique_ptr like the command families above.
    NavigationSidebar* sidebar_ = nullptr;
    ToolBoxRow* tool_row_ = nullptr;
    QToolButton* sidebar_toolbox_settings_btn_ = nullptr;
};

}  // namespace velmor
