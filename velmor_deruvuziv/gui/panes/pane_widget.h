#pragma once

#include "core/backends/backend.h"
#include "core/selection/selection_rules.h"
#include "gui/panes/entry_icons.h"

#include <QFrame>
#include <QList>
#include <QPersistentModelIndex>
#include <QString>

#include <memory>
#include <vector>

class QAbstractItemView;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidgetItem;

namespace velmor {

class FastLocalTree;
class MainWindow;
class PaneTree;

// One of the two file panes. Owns its backend, current folder and browsing
// history, and shows the folder in its tree view, 50 entries at a time.
class PaneWidget final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneWidget)

public:
    static constexpr int ENTRY_BATCH_SIZE = 50;

    PaneWidget(const QString& side, MainWindow* main, QWidget* parent = nullptr);
    ~PaneWidget() override;

    const QString& side() const { return side_; }
    MainWindow* main_window() const { return main_; }
    SelectionRules& rules() const { return *rules_; }
    std::shared_ptr<SelectionRules> rules_ptr() const { return rules_; }
    QLabel* selection_label() const { return selection_label_; }
    QPushButton* check_all_button() const { return check_all_btn_; }
    QPushButton* clear_checks_button() const { return clear_checks_btn_; }
    Backend& backend() const { return *backend_; }
    const QString& current_path() const { return current_path_; }
    QString last_local_path() const { return _last_local_path; }
    QString view_mode() const { return view_mode_; }
    PaneTree* tree() const { return tree_; }
    FastLocalTree* fast_tree() const { return fast_tree_; }
    // The view the pane shows now: the fast view for a local folder, else the tree.
    QAbstractItemView* current_view() const;
    QHeaderView* current_header() const;
    QLabel* backend_label() const { return backend_label_; }
    QLabel* current_path_label() const { return current_path_label_; }
    QToolButton* back_button() const { return up_btn_; }
    QToolButton* forward_button() const { return forward_btn_; }
    const QStringList& nav_history() const { return _nav_history; }
    int nav_history_index() const { return _nav_history_index; }

    void set_location(const QString& path, bool record_history = true);
    void go_back();
    void go_forward();
    void go_up();
    void refresh_tree();
    void switch_to_local(const QString& path);
    void enter_archive(const QString& path);
    void leave_archive();
    // The open archive, when the pane shows one.
    class ZipBackend* zip_backend() const;
    // Makes `backend` current with an empty selection and a new history, and
    // shows `path` in it: the common step of opening an archive or a server.
    void show_backend(std::shared_ptr<Backend> backend, const QString& path);
    const SelectionRules& current_drag_rules() const;

    void load_children(QTreeWidgetItem* item);
    void on_item_expanded(QTreeWidgetItem* item);
    void on_item_double_clicked(QTreeWidgetItem* item, int column);

    QString current_item_path() const;
    QString selected_destination_dir() const;
    void select_visible_path(const QString& path);
    QTreeWidgetItem* view_root_item() const;
    QStringList expanded_paths() const;
    void restore_expanded(const QStringList& paths);
    void close_backend();
    QString default_root() const;
    Entry search_result_entry(const QString& path) const;
    bool _using_fast_local() const;

    // Check handling: the tree's check boxes are a cache of the rules.
    void on_item_changed(QTreeWidgetItem* item, int column);
    void _apply_visual_state(QTreeWidgetItem* item);
    void _set_loaded_descendants(QTreeWidgetItem* item, bool checked);
    void refresh_ancestor_visuals(QTreeWidgetItem* item);
    void refresh_all_visuals();
    void check_all_current();
    void clear_checks();
    void update_selection_label();

    void set_view_mode(const QString& mode);
    void update_active_selection_visual(bool active);
    void set_active_visual(bool active);

    void _restore_sort_state();
    void _on_sort_indicator_changed(const QString& source, int column, Qt::SortOrder order);
    void _on_tree_scroll_for_batch(int value);

    // Appends batches while the loaded rows do not fill the view, so a folder
    // never gets stuck with entries that no scroll could ask for.
    void schedule_fill_view();

    // Paging: how many entries of a folder are still waiting to be shown.
    bool has_paging_state(const QString& path) const;

private:
    struct PagingState {
        QString key;
        QTreeWidgetItem* item = nullptr;
        QList<Entry> entries;
        qsizetype next = 0;
    };

    void build_ui();
    void record_history(const QString& path);
    void reset_history();
    void update_nav_buttons();
    void replace_backend(std::shared_ptr<Backend> backend);
    QTreeWidgetItem* make_item(const Entry& entry, bool is_root);
    QTreeWidgetItem* make_parent_nav_item(const QString& parent_path);
    QTreeWidgetItem* make_placeholder();
    void append_entry_batch(PagingState* state);
    PagingState* paging_for_item(QTreeWidgetItem* item);
    PagingState* next_batch_target();
    void drop_paging_below(QTreeWidgetItem* item);
    void drop_paging(const QString& key);
    bool item_in_tree(QTreeWidgetItem* item) const;
    void fill_view();
    void apply_tree_style();
    void apply_fast_style();
    void apply_view_mode_to_current();
    bool showing_fast() const;
    void apply_check_colour(QTreeWidgetItem* item);
    void schedule_icon_pass();
    void fill_pending_icons();
    QTreeWidgetItem* find_child_by_path(QTreeWidgetItem* parent, const QString& key) const;

    QString side_;
    MainWindow* main_;
    std::shared_ptr<Backend> backend_;
    std::shared_ptr<SelectionRules> rules_;
    bool _programmatic_change = false;
    bool _handling_item_change = false;
    QString current_path_;
    QStringList _nav_history;
    int _nav_history_index = -1;
    QString _last_local_path;
    QString _archive_return_path;
    std::vector<PagingState> _paged_children;  // in the order the folders were listed
    bool _batch_loading = false;
    bool _restoring_sort_state = false;
    bool fill_scheduled_ = false;
    bool active_ = false;
    QString view_mode_ = QStringLiteral("details");
    QString mode_style_;
    QString fast_mode_style_;
    EntryIcons icons_;
    // Items still showing the generic file icon; their real icons are looked up
    // right after the rows are painted.
    QList<QPersistentModelIndex> pending_icons_;
    bool icon_pass_scheduled_ = false;

    QToolButton* up_btn_ = nullptr;
    QToolButton* forward_btn_ = nullptr;
    QToolButton* refresh_btn_ = nullptr;
    QLineEdit* search_edit_ = nullptr;
    QPushButton* search_btn_ = nullptr;
    QLabel* backend_label_ = nullptr;
    QLabel* current_path_label_ = nullptr;
    QStackedWidget* tree_stack_ = nullptr;
    PaneTree* tree_ = nullptr;
    FastLocalTree* fast_tree_ = nullptr;
    QLabel* selection_label_ = nullptr;
    QPushButton* check_all_btn_ = nullptr;
    QPushButton* clear_checks_btn_ = nullptr;
};

}  // namespace velmor
