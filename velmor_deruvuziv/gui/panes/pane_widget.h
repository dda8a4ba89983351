#pragma once

#include "core/app/json_io.h"
#include "core/backends/backend.h"
#include "core/selection/selection_rules.h"
#include "gui/app/app_context.h"
#include "platform/platform_services.h"

#include <QFrame>
#include <QPoint>
#include <QString>

#include <memory>

class QAbstractItemView;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QPushButton;
class QToolButton;

namespace velmor {

class PaneView;
class ZipBackend;

// One of the two file panes. Owns its backend, current folder and browsing
// history, and shows the folder in its PaneView. What it cannot do itself
// (open a file with its program, transfer a drop, show a drop target, store
// its sort) it asks of the window through its signals.
class PaneWidget final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneWidget)

public:
    // `settings` is the window's settings store, read for the pane's sort.
    PaneWidget(const QString& side, const AppContext& context, const Json& settings, QWidget* parent = nullptr);
    ~PaneWidget() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    const QString& side() const { return side_; }
    // The other pane of the window, the only one a drop can come from.
    PaneWidget* partner() const { return partner_; }
    void set_partner(PaneWidget* partner) { partner_ = partner; }
    SelectionRules& rules() const { return *rules_; }
    std::shared_ptr<SelectionRules> rules_ptr() const { return rules_; }
    QLabel* selection_label() const { return selection_label_; }
    QPushButton* check_all_button() const { return check_all_btn_; }
    QPushButton* clear_checks_button() const { return clear_checks_btn_; }
    Backend& backend() const { return *backend_; }
    const QString& current_path() const { return current_path_; }
    QString last_local_path() const { return last_local_path_; }
    QString view_mode() const { return view_mode_; }
    PaneView* view() const { return view_; }
    QAbstractItemView* current_view() const;
    QHeaderView* current_header() const;
    QLabel* backend_label() const { return backend_label_; }
    // The path line above the list: shows the folder, and takes a typed path
    // (Enter goes there, Esc puts the shown folder back).
    QLineEdit* current_path_label() const { return current_path_label_; }
    // Goes to a typed path: a folder opens, a ZIP file opens as an archive,
    // another file opens its folder with the file current. False (after saying
    // why) when there is no such place.
    bool go_to_typed_path(const QString& typed);
    QToolButton* back_button() const { return up_btn_; }
    QToolButton* forward_button() const { return forward_btn_; }
    const QStringList& nav_history() const { return nav_history_; }
    QLineEdit* search_edit() const { return search_edit_; }
    QPushButton* search_button() const { return search_btn_; }
    int nav_history_index() const { return nav_history_index_; }

    void set_location(const QString& path, bool record_history = true);
    void go_back();
    void go_forward();
    void go_up();
    // Lists the folder again keeping expanded folders, the current row and the
    // scroll position; `make_current` (a new item) becomes the current row instead.
    void refresh_tree(const QString& make_current = QString());
    void switch_to_local(const QString& path);
    void enter_archive(const QString& path);
    void leave_archive();
    // The open archive, when the pane shows one.
    ZipBackend* zip_backend() const;
    // Makes `backend` current with an empty selection and a new history, and
    // shows `path` in it: the common step of opening an archive or a server.
    void show_backend(std::shared_ptr<Backend> backend, const QString& path);
    const SelectionRules& current_drag_rules() const;
    // A file row was opened: a local ZIP file is entered, anything else goes
    // to the window as openRequested.
    void open_file(const QString& path);

    QString current_item_path() const;
    QString selected_destination_dir() const;
    void select_visible_path(const QString& path);
    QStringList expanded_paths() const;
    void restore_expanded(const QStringList& paths);
    void close_backend();
    QString default_root() const;
    Entry search_result_entry(const QString& path) const;

    // Replaces the checks by a saved rule map over the pane's current backend.
    void replace_rules(const Json& map);
    // Lists these folders as their parents arrive, without opening them, so
    // rows deep below the shown folder exist with their checks.
    void load_folders(const QStringList& paths);
    void refresh_all_visuals();
    void check_all_current();
    void clear_checks();
    void update_selection_label();

    void set_view_mode(const QString& mode);
    void update_active_selection_visual(bool active);
    void set_active_visual(bool active);
    void restore_sort_state();

    // The drive bar at the top: one button per drive, then the network share
    // browser, the network drive button, the SFTP button and its disconnect
    // button; wrapped onto a second row when the pane is narrow.
    struct DriveButton {
        QString path;
        platform::DriveKind kind;
        QToolButton* button;
    };
    QWidget* drive_host() const { return drive_host_; }
    QWidget* drive_row_host(int row) const { return drive_row_hosts_[row]; }
    const QList<DriveButton>& drive_buttons() const { return drive_buttons_; }
    const QList<QWidget*>& drive_widgets() const { return drive_widgets_; }
    QTimer* drive_watch_timer() const { return drive_watch_timer_; }
    // Rebuilt with the bar: look them up each time.
    QToolButton* sftp_button() const { return sftp_btn_; }
    QToolButton* sftp_disconnect_button() const { return sftp_disconnect_btn_; }
    QToolButton* network_search_button() const { return network_search_btn_; }
    QToolButton* network_connect_button() const { return network_connect_btn_; }
    QMenu* sftp_menu() const { return sftp_menu_; }
    QList<platform::Drive> local_drives() const;
    void refresh_drive_buttons();
    void _layout_drive_buttons();
    void _poll_drive_changes();
    void _update_drive_button_states();
    // Asks for the SFTP menu's entries again (sftpMenuRequested).
    void rebuild_sftp_menu();
    // Opens the SFTP menu under its button without waiting for it to close.
    void open_sftp_menu();
    bool shows_sftp() const;
    void set_last_local_path(const QString& path) { last_local_path_ = path; }
    // Makes `backend` current with `rules` (a saved JSON form; empty for none)
    // and a new history, and shows `path` in it.
    void show_backend_with_rules(std::shared_ptr<Backend> backend, const Json& rules, const QString& path);

Q_SIGNALS:
    void activated(velmor::PaneWidget* pane);
    void dropped(velmor::PaneWidget* source, velmor::PaneWidget* target, const QString& destination);
    // A drag over the pane would drop into `destination`; empty when it left.
    void dropHover(velmor::PaneWidget* pane, const QString& destination);
    void openRequested(velmor::PaneWidget* pane, const QString& path);
    // The pane shows another folder or another storage place.
    void locationChanged(velmor::PaneWidget* pane);
    // The user chose another sort for the pane.
    void sortChanged(velmor::PaneWidget* pane, int column, Qt::SortOrder order);
    // The pane is about to give up the storage place it shows for another one.
    void backendLeaving(velmor::PaneWidget* pane);
    // The drive bar's buttons whose commands live outside the pane.
    void networkSearchRequested();
    void networkConnectRequested(QPoint global_pos);
    void sftpActivateRequested();
    void sftpDisconnectRequested();
    // The SFTP menu is to be filled (it is cleared first).
    void sftpMenuRequested(QMenu* menu);
    // Enter in the search box or its button: search the checked range for `query`.
    void searchRequested(velmor::PaneWidget* pane, const QString& query);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_ui();
    void record_history(const QString& path);
    void reset_history();
    void update_nav_buttons();
    void replace_backend(std::shared_ptr<Backend> backend);
    void apply_view_mode();
    void apply_view_style();
    void on_sort_indicator_changed(int column, Qt::SortOrder order);
    QIcon toolbar_icon(const QString& file_name, int fallback) const;
    QIcon _drive_icon(platform::DriveKind kind, bool active) const;
    QToolButton* make_drive_button(const platform::Drive& drive);
    void add_bar_buttons();

    QString side_;
    const Backend* shown_backend_ = nullptr;  // the backend of the folder last shown, to tell a move from a reload
    AppContext context_;
    const Json& settings_;
    PaneWidget* partner_ = nullptr;
    std::shared_ptr<Backend> backend_;
    std::shared_ptr<SelectionRules> rules_;
    QString current_path_;
    QStringList nav_history_;
    int nav_history_index_ = -1;
    QString last_local_path_;
    QString archive_return_path_;
    bool restoring_sort_state_ = false;
    bool active_ = false;
    QString view_mode_ = QStringLiteral("details");
    QString mode_style_;

    QToolButton* up_btn_ = nullptr;
    QToolButton* forward_btn_ = nullptr;
    QToolButton* refresh_btn_ = nullptr;
    QLineEdit* search_edit_ = nullptr;
    QPushButton* search_btn_ = nullptr;
    QLabel* backend_label_ = nullptr;
    QLineEdit* current_path_label_ = nullptr;
    // Column widths of the details mode, kept while another mode shows.
    QList<int> detail_widths_;
    PaneView* view_ = nullptr;
    QLabel* selection_label_ = nullptr;
    QPushButton* check_all_btn_ = nullptr;
    QPushButton* clear_checks_btn_ = nullptr;

    QWidget* drive_host_ = nullptr;
    QWidget* drive_row_hosts_[2] = {nullptr, nullptr};
    QList<DriveButton> drive_buttons_;
    QList<QWidget*> drive_widgets_;
    QStringList known_drives_;
    QTimer* drive_watch_timer_ = nullptr;
    QToolButton* network_search_btn_ = nullptr;
    QToolButton* network_connect_btn_ = nullptr;
    QToolButton* sftp_btn_ = nullptr;
    QToolButton* sftp_disconnect_btn_ = nullptr;
    QMenu* sftp_menu_ = nullptr;
};

}  // namespace velmor
