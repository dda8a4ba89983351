#pragma once

#include <QPoint>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <optional>

namespace velmor {

class PaneWidget;
class SelectionRules;

// The tree view of a pane for folders shown item by item. Adds check strokes
// with either mouse button, Ctrl+A, and the drag and drop between panes.
class PaneTree final : public QTreeWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneTree)

public:
    static constexpr int CHECK_ZONE_WIDTH = 24;
    static constexpr int EDGE_SCROLL_MARGIN = 18;

    explicit PaneTree(PaneWidget* pane, QWidget* parent = nullptr);
    ~PaneTree() override;

    QModelIndex index_of(const QTreeWidgetItem* item) const { return indexFromItem(item); }
    QTreeWidgetItem* item_at(const QModelIndex& index) const { return itemFromIndex(index); }

    // The rules a drag from this view carries: the drag's own while one runs,
    // else the pane's.
    const SelectionRules& current_drag_rules() const;
    // What dragging `item` would carry: the row alone when it is unchecked, the
    // pane's whole selection when it is checked or partly checked.
    std::shared_ptr<SelectionRules> drag_rules_for(QTreeWidgetItem* item) const;
    // The row to highlight and the folder a drop at `pos` (viewport) goes to.
    std::pair<QTreeWidgetItem*, QString> _destination_at(const QPoint& pos) const;
    bool in_check_zone(QTreeWidgetItem* item, const QPoint& pos) const;
    bool right_auto_scroll_active() const { return _right_auto_scroll_timer.isActive(); }

Q_SIGNALS:
    // Any press into the view makes its pane the active one.
    void paneActivated(velmor::PaneWidget* pane);
    void paneDropped(velmor::PaneWidget* source, velmor::PaneWidget* target, const QString& destination);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool paintable(QTreeWidgetItem* item) const;
    bool start_left_stroke(QMouseEvent* event);
    void paint_left(QTreeWidgetItem* item);
    void paint_right(QTreeWidgetItem* item);
    void end_right_stroke();
    void on_right_auto_scroll();
    void set_drop_highlight(QTreeWidgetItem* item);

    PaneWidget* pane_;
    bool _check_painting = false;
    Qt::CheckState _check_paint_state = Qt::Checked;
    QSet<QString> _check_paint_paths;
    std::optional<QPoint> _check_paint_last_pos;
    bool _right_check_painting = false;
    Qt::CheckState _right_check_paint_state = Qt::Checked;
    QSet<QString> _right_check_paint_paths;
    std::optional<QPoint> _right_check_paint_last_pos;
    QTimer _right_auto_scroll_timer;
    QTreeWidgetItem* _drop_target_item = nullptr;
    std::shared_ptr<SelectionRules> _drag_rules;
};

}  // namespace velmor
