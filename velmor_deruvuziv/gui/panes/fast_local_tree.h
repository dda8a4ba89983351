/*
 * Declares the tree view that shows a local pane's FastLocalModel and overrides the mouse, key and
 * drag handlers of QTreeView. It holds the state of two kinds of check drag: a left-button drag,
 * and a right-button paint drag that has its own auto-scroll timer. It also holds a persistent
 * anchor for Shift ranges. It reports to other code only through the paneActivated and paneDropped
 * signals.
 */
#pragma once

#include <QPersistentModelIndex>
#include <QSet>
#include <QTimer>
#include <QTreeView>

#include <memory>
#include <optional>

namespace velmor {

class FastLocalModel;
struct FastLocalRow;
class PaneWidget;
class SelectionRules;

// The view of a local pane over its FastLocalModel. Same gestures as PaneTree,
// but every check goes straight into the pane's rules (there are no items to
// hold check states), plus Shift-click ranges and its own double-click rules.
class FastLocalTree final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FastLocalTree)

public:
    static constexpr int CHECK_HIT_WIDTH = 28;

    explicit FastLocalTree(PaneWidget* pane, QWidget* parent = nullptr);
    ~FastLocalTree() override;

    FastLocalModel* fast_model() const { return fast_model_; }

    bool _checkbox_hit(const QModelIndex& index, const QPoint& pos) const;
    void _set_check_for_index(const QModelIndex& index, bool checked);
    void _right_paint_index(const QModelIndex& index);
    QModelIndexList _visible_indexes() const;
    void _apply_shift_range(const QModelIndex& anchor, const QModelIndex& target);
    void _double_clicked(const QModelIndex& index);
    void expand_current_root();
    QString current_path() const;
    const FastLocalRow* current_row_data() const;
    bool select_path(const QString& path, bool center = true);
    const SelectionRules& current_drag_rules() const;
    std::shared_ptr<SelectionRules> drag_rules_for(const QModelIndex& index) const;
    QString _destination_at(const QPoint& pos) const;
    // The plain index comes from the persistent one, so it is invalid once the anchor row has left
    // the model.
    QModelIndex shift_anchor() const { return _shift_anchor_index; }

Q_SIGNALS:
    void paneActivated(velmor::PaneWidget* pane);
    void paneDropped(velmor::PaneWidget* source, velmor::PaneWidget* target, const QString& destination);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool is_parent_nav(const QModelIndex& index) const;
    void on_right_auto_scroll();

    PaneWidget* pane_;
    FastLocalModel* fast_model_;
    std::shared_ptr<SelectionRules> _drag_rules;
    bool _check_drag_active = false;
    bool _check_drag_state = true;
    // An empty optional tells "no path yet" apart from any path, including an empty text.
    std::optional<QString> _check_drag_last_path;
    bool _right_check_drag_active = false;
    bool _right_check_drag_state = true;
    QSet<QString> _right_check_drag_paths;
    // Empty until a position is recorded, so the first position of a drag is not mistaken for a
    // previous one.
    std::optional<QPoint> _right_check_drag_last_pos;
    QTimer _right_auto_scroll_timer;
    // A persistent index follows its row through sorts and layout changes, which a plain
    // QModelIndex would not survive.
    QPersistentModelIndex _shift_anchor_index;
};

}  // namespace velmor
