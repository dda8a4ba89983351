#pragma once

#include <QPersistentModelIndex>
#include <QSet>
#include <QTimer>
#include <QTreeView>

#include <memory>
#include <optional>

namespace velmor {

class PaneModel;
struct PaneRow;
class PaneWidget;
class SelectionRules;

// The view of a pane over its PaneModel, for every backend. Check strokes with
// either mouse button, Shift-click ranges, Ctrl+A, the double-click rules, and
// the drag and drop between panes. Every check goes straight into the pane's
// rules (there are no items holding check states).
class PaneView final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneView)

public:
    static constexpr int CHECK_ZONE_WIDTH = 24;
    static constexpr int EDGE_SCROLL_MARGIN = 18;

    explicit PaneView(PaneWidget* pane, QWidget* parent = nullptr);
    ~PaneView() override;

    PaneModel* pane_model() const { return model_; }

    // The check-box zone of a row: 24 pixels from the left edge of its name
    // cell, which lies right of the indentation of its depth; none for "[..]",
    // placeholders and notes.
    bool in_check_zone(const QModelIndex& index, const QPoint& pos) const;
    QModelIndexList visible_indexes() const;
    void apply_shift_range(const QModelIndex& anchor, const QModelIndex& target);
    void open_index(const QModelIndex& index);
    void expand_current_root();
    QString current_path() const;
    const PaneRow* current_row_data() const;
    // Selects the row of `path`, expanding its folders; a row that is not
    // listed yet is selected when its folder's listing arrives.
    bool select_path(const QString& path, bool center = true);
    // Folders to expand as their rows arrive (used to keep expansions over a refresh).
    void expand_when_listed(const QStringList& paths);
    // Puts the list back at this scroll position once the folders wanted open
    // and the row wanted current have arrived (a refresh keeps the user's place).
    void restore_scroll_when_listed(int value);
    // Lists the folders at these paths as soon as their rows exist, leaving them closed.
    void load_when_listed(const QStringList& paths);
    QStringList expanded_paths() const;
    const SelectionRules& current_drag_rules() const;
    std::shared_ptr<SelectionRules> drag_rules_for(const QModelIndex& index) const;
    // The row to highlight (null for none) and the folder a drop at `pos` goes to.
    std::pair<const PaneRow*, QString> destination_at(const QPoint& pos) const;
    QModelIndex shift_anchor() const { return shift_anchor_; }
    bool right_auto_scroll_active() const { return right_auto_scroll_timer_.isActive(); }

Q_SIGNALS:
    // Any press into the view makes its pane the active one.
    void paneActivated(velmor::PaneWidget* pane);
    void paneDropped(velmor::PaneWidget* source, velmor::PaneWidget* target, const QString& destination);
    // A drag over the view would drop into `destination`; empty when it left.
    void dropHover(velmor::PaneWidget* pane, const QString& destination);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    const PaneRow* entry_row(const QModelIndex& index) const;
    bool start_left_stroke(QMouseEvent* event);
    void paint_left(const QModelIndex& index);
    void paint_right(const QModelIndex& index);
    void on_right_auto_scroll();
    void on_children_loaded(const QModelIndex& parent);
    void advance_pending_loads();
    void end_drop_hover();

    PaneWidget* pane_;
    PaneModel* model_;
    std::shared_ptr<SelectionRules> drag_rules_;
    bool left_stroke_active_ = false;
    bool left_stroke_state_ = true;
    QSet<QString> left_stroke_paths_;
    std::optional<QPoint> left_stroke_last_pos_;
    bool right_stroke_active_ = false;
    bool right_stroke_state_ = true;
    QSet<QString> right_stroke_paths_;
    std::optional<QPoint> right_stroke_last_pos_;
    QTimer right_auto_scroll_timer_;
    QPersistentModelIndex shift_anchor_;
    QString pending_select_;
    QSet<QString> pending_expand_;
    std::optional<int> pending_scroll_;
    QSet<QString> pending_load_;
    bool loading_pending_ = false;
};

}  // namespace velmor
