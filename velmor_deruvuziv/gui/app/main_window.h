#pragma once

#include "core/app/json_io.h"
#include "gui/app/app_context.h"
#include "gui/app/theme.h"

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

class EventPump;
class PaneWidget;
class SelectionRules;

// The file manager's one top-level window: owns both panes, the settings store
// and the status line, and wires every command to its button, key and menu entry.
class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(const AppContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    const AppContext& context() const { return context_; }
    UiColors colors() const;

    PaneWidget* left() const { return left_; }
    PaneWidget* right() const { return right_; }
    PaneWidget* active_pane() const { return active_pane_; }
    QLabel* status() const { return status_; }
    QSplitter* splitter() const { return splitter_; }
    const QList<QPushButton*>& fn_buttons() const { return fn_buttons_; }
    QActionGroup* view_mode_group() const { return view_mode_group_; }
    bool geometry_restored() const { return _geometry_restored; }
    bool restoring_startup_state() const { return _restoring_startup_state; }
    // True while a transfer, compression or extraction runs: the window then
    // starts no other command and takes no pane switching or closing.
    bool long_command_running() const { return long_command_running_; }

    void set_active_pane(velmor::PaneWidget* pane);
    PaneWidget* pane_by_side(const QString& side) const;
    PaneWidget* other_pane(const PaneWidget* pane) const;
    void show_drop_target(PaneWidget* pane, const QString& path);
    void clear_drop_target_status();
    void set_view_mode(const QString& mode);
    void refresh_both();
    QIcon _toolbar_icon(const QString& file_name, QStyle::StandardPixmap fallback) const;

    // Transfers between the panes.
    std::shared_ptr<SelectionRules> _action_rules(PaneWidget* pane) const;
    void copy_current();
    void move_current();
    void handle_drop(velmor::PaneWidget* src, velmor::PaneWidget* dst, const QString& dest_path);
    void perform_transfer(PaneWidget* src, PaneWidget* dst, const QString& dest_path, const QString& operation,
                          std::shared_ptr<SelectionRules> rules_override = nullptr, bool confirm = true);

    // ZIP commands.
    void compress_selected();
    void extract_selected();
    void _safe_extract_zip(const QString& archive, const QString& dest_dir);
    void _drop_single_file_into_zip(PaneWidget* src, PaneWidget* dst, const QString& dest_path);

    // Viewing, opening and new folders.
    static constexpr qint64 VIEW_LIMIT = 2097152;
    void view_current();
    void view_file(PaneWidget* pane, const QString& path);
    void open_associated(PaneWidget* pane, const QString& path);
    void make_directory();

    void restore_settings();
    void _save_settings_now();
    void center_on_screen();

    // The settings store: one JSON object, written whole by _save_settings_now.
    Json settings;
    QString last_operation = QStringLiteral("copy");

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
    QString operation_word(const PaneWidget* src, const QString& operation) const;
    QAction* add_command(QMenu* menu, const QString& text, const std::function<void()>& command);
    std::unique_ptr<EventPump> make_pump(bool input_excluded) const;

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
};

}  // namespace velmor
