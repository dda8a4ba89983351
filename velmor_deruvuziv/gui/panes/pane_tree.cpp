/*
 * Turns a pane's rows into a four-column tree view that paints check marks with mouse strokes,
 * maps back and forward buttons and select-all to pane actions, and drags selections between
 * panes. A left stroke starts only inside a row's check zone and toggles rows through
 * setCheckState. A right stroke starts on any paintable row and writes into the selection rules
 * with signals blocked, so the pane's visuals catch up once, when the button is released. Each
 * stroke takes the opposite of its first row's state and remembers which rows it touched, so a row
 * flips at most once per stroke. A drag carries either the pane's whole rule set or a one-item
 * set, and a drop resolves a destination folder and emits paneDropped.
 */
#include "gui/panes/pane_tree.h"

#include "core/app/app_constants.h"
#include "core/backends/backend.h"
#include "core/selection/selection_rules.h"
#include "gui/app/main_window.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_drag.h"
#include "gui/panes/pane_widget.h"
#include "gui/panes/search_highlight_delegate.h"
#include "gui/panes/stroke_geometry.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>

namespace velmor {
namespace {

// Text colour given to every column of a row that a right stroke checks; unchecking restores the
// default brush.
const QColor kCheckedText(QStringLiteral("#ff0000"));
// Background of the row a drag currently points at, set and cleared by set_drop_highlight.
const QColor kDropHighlight(QStringLiteral("#bfe7eb"));

}  // namespace

// Columns are name, extension, size and date, with the extension column fixed at 38 pixels and the
// last column stretching; the view starts sorted by name, ascending.
PaneTree::PaneTree(PaneWidget* pane, QWidget* parent) : QTreeWidget(parent), pane_(pane)
{
    setColumnCount(4);
    setHeaderLabels({QStringLiteral("파일명"), QStringLiteral("확장자"), QStringLiteral("크기"),
                     QStringLiteral("수정일")});
    header()->setDefaultAlignment(Qt::AlignCenter);
    header()->setFixedHeight(20);
    header()->setSortIndicatorShown(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    header()->resizeSection(0, 300);
    header()->resizeSection(1, 38);
    header()->setSectionResizeMode(1, QHeaderView::Fixed);
    header()->resizeSection(2, 95);
    header()->resizeSection(3, 118);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // In-place editing starts only on a click on an item that is already selected.
    setEditTriggers(QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drops default to copy, and startDrag offers copy or move with copy as the default.
    setDefaultDropAction(Qt::CopyAction);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setItemDelegate(new SearchHighlightDelegate(this));

    // The timer is handed to right_stroke_move, and every 20 ms tick runs on_right_auto_scroll for
    // as long as it keeps running.
    _right_auto_scroll_timer.setParent(this);
    _right_auto_scroll_timer.setObjectName(QStringLiteral("right_auto_scroll_timer"));
    _right_auto_scroll_timer.setInterval(20);
    connect(&_right_auto_scroll_timer, &QTimer::timeout, this, &PaneTree::on_right_auto_scroll);
}

PaneTree::~PaneTree() = default;

// A row can take check paint only when it is a real entry: not the placeholder, not "[..]", and
// with a non-empty path.
bool PaneTree::paintable(QTreeWidgetItem* item) const
{
    return item != nullptr && !item->data(0, ROLE_PLACEHOLDER).toBool() && !item->data(0, ROLE_PARENT_NAV).toBool() &&
           !item->data(0, ROLE_PATH).toString().isEmpty();
}

// The zone is CHECK_ZONE_WIDTH pixels wide and starts one indentation per ancestor, plus one,
// right of column 0's left edge. For example, a row with one ancestor, an indentation of 20 and
// the section at 0 has a zone starting at x = 40.
bool PaneTree::in_check_zone(QTreeWidgetItem* item, const QPoint& pos) const
{
    if (item == nullptr || item->data(0, ROLE_PLACEHOLDER).toBool() || item->data(0, ROLE_PARENT_NAV).toBool())
        return false;
    int depth = 0;
    for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
        ++depth;
    const int left = header()->sectionViewportPosition(0) + (depth + 1) * indentation();
    return pos.x() >= left && pos.x() <= left + CHECK_ZONE_WIDTH;
}

void PaneTree::mousePressEvent(QMouseEvent* event)
{
    // Emitted on every press, whatever the button, so the pane becomes active before anything else
    // happens.
    Q_EMIT paneActivated(pane_);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::BackButton) {
        pane_->go_up();
        event->accept();
        return;
    }
    if (event->button() == Qt::ForwardButton) {
        pane_->go_forward();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && start_left_stroke(event))
        return;
    // A right press on a row that can't take paint falls through to the default handling.
    if (event->button() == Qt::RightButton) {
        QTreeWidgetItem* item = itemAt(pos);
        if (paintable(item)) {
            _right_check_painting = true;
            // The stroke's state is the opposite of its first row's state, so one stroke either
            // checks everything it crosses or unchecks everything.
            _right_check_paint_state = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
            _right_check_paint_paths.clear();
            _right_check_paint_last_pos = pos;
            setCurrentItem(item);
            paint_right(item);
            event->accept();
            return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

// Returns true when the press landed in a check zone and started a left stroke; the caller then
// skips the default handling.
bool PaneTree::start_left_stroke(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    if (!in_check_zone(item, pos))
        return false;
    setCurrentItem(item);
    _check_painting = true;
    _check_paint_state = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    _check_paint_paths.clear();
    _check_paint_last_pos = pos;
    paint_left(item);
    event->accept();
    return true;
}

void PaneTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click on a check box is another click on it, not "open".
    if (event->button() == Qt::LeftButton && start_left_stroke(event))
        return;
    QTreeWidget::mouseDoubleClickEvent(event);
}

void PaneTree::paint_left(QTreeWidgetItem* item)
{
    if (!paintable(item))
        return;
    const QString path = item->data(0, ROLE_PATH).toString();
    // A row crossed twice in one stroke, for instance when dragging back over it, keeps the state
    // the stroke gave it.
    if (_check_paint_paths.contains(path))
        return;
    _check_paint_paths.insert(path);
    item->setCheckState(0, _check_paint_state);  // reaches the pane through itemChanged
}

void PaneTree::paint_right(QTreeWidgetItem* item)
{
    if (!paintable(item))
        return;
    const QString path = item->data(0, ROLE_PATH).toString();
    // Rows are deduplicated by the backend's path key rather than the raw path, so two spellings
    // of one item count once.
    const QString key = pane_->backend().path_key(path);
    if (_right_check_paint_paths.contains(key))
        return;
    _right_check_paint_paths.insert(key);
    const bool checked = _right_check_paint_state == Qt::Checked;
    // Written straight into the rules. Blocking signals keeps itemChanged from sending the same
    // change through the pane again, and the full refresh is left to end_right_stroke.
    pane_->rules().set(path, checked, true);
    const bool blocked = blockSignals(true);
    item->setCheckState(0, _right_check_paint_state);
    for (int column = 0; column < columnCount(); ++column)
        item->setForeground(column, checked ? QBrush(kCheckedText) : QBrush());
    blockSignals(blocked);
    // Only this row is repainted now.
    viewport()->update(visualItemRect(item));
}

void PaneTree::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (_check_painting && (event->buttons() & Qt::LeftButton)) {
        QScrollBar* bar = verticalScrollBar();
        // The step is at least 1, so scrolling still moves even when the single step is zero.
        const int step = std::max(1, bar->singleStep());
        // Within EDGE_SCROLL_MARGIN of the top or bottom, each mouse move scrolls one step, so a
        // left stroke scrolls only while the mouse keeps moving.
        if (pos.y() < EDGE_SCROLL_MARGIN)
            bar->setValue(bar->value() - step);
        else if (pos.y() > viewport()->height() - EDGE_SCROLL_MARGIN)
            bar->setValue(bar->value() + step);
        // Samples from the previous point to the current one, so rows passed over between two fast
        // move events are painted too. On the first move there is no previous point, and pos
        // serves as both ends.
        sample_stroke(_check_paint_last_pos.value_or(pos), pos, false, viewport()->width(), viewport()->height(),
                      [this](const QPoint& at) { paint_left(itemAt(at)); });
        _check_paint_last_pos = pos;
        event->accept();
        return;
    }
    if (_right_check_painting && (event->buttons() & Qt::RightButton)) {
        right_stroke_move(_right_check_paint_last_pos.value_or(pos), pos, viewport()->width(), viewport()->height(),
                          _right_auto_scroll_timer, [this](const QPoint& at) { paint_right(itemAt(at)); });
        _right_check_paint_last_pos = pos;
        event->accept();
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

// The timer stops when the stroke has ended, when there is no position yet, or when
// right_stroke_tick returns false.
void PaneTree::on_right_auto_scroll()
{
    if (!_right_check_painting || !_right_check_paint_last_pos) {
        _right_auto_scroll_timer.stop();
        return;
    }
    if (!right_stroke_tick(verticalScrollBar(), *_right_check_paint_last_pos, viewport()->width(), viewport()->height(),
                           [this](const QPoint& at) { paint_right(itemAt(at)); }))
        _right_auto_scroll_timer.stop();
}

// The rows were painted with signals blocked, so the pane's visuals and its selection label catch
// up only here.
void PaneTree::end_right_stroke()
{
    _right_check_painting = false;
    _right_auto_scroll_timer.stop();
    _right_check_paint_paths.clear();
    _right_check_paint_last_pos.reset();
    pane_->refresh_all_visuals();
    pane_->update_selection_label();
}

void PaneTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (_check_painting && event->button() == Qt::LeftButton) {
        // Swallowed: the delegate would otherwise toggle the box a second time.
        _check_painting = false;
        _check_paint_paths.clear();
        _check_paint_last_pos.reset();
        event->accept();
        return;
    }
    if (_right_check_painting && event->button() == Qt::RightButton) {
        end_right_stroke();
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void PaneTree::keyPressEvent(QKeyEvent* event)
{
    // Select-all checks the rows of the current folder through the pane instead of selecting them,
    // since the view allows only one selected row.
    if (event->matches(QKeySequence::SelectAll)) {
        pane_->check_all_current();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void PaneTree::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    // A taller view may now show every loaded row with room to spare.
    pane_->schedule_fill_view();
}

// While a drag runs, this is the rule set the drag carries; otherwise it is the pane's own rules.
const SelectionRules& PaneTree::current_drag_rules() const
{
    return _drag_rules ? *_drag_rules : pane_->rules();
}

// Returns null for placeholder or pathless rows. An unchecked row drags only itself, through a new
// rule set holding just its path, while a checked row drags the pane's whole selection.
std::shared_ptr<SelectionRules> PaneTree::drag_rules_for(QTreeWidgetItem* item) const
{
    if (item == nullptr || item->data(0, ROLE_PLACEHOLDER).toBool() || item->data(0, ROLE_PATH).toString().isEmpty())
        return nullptr;
    if (item->checkState(0) == Qt::Unchecked) {
        auto single = std::make_shared<SelectionRules>(pane_->rules().backend_ptr());
        single->set(item->data(0, ROLE_PATH).toString(), true);
        return single;
    }
    return pane_->rules_ptr();
}

void PaneTree::startDrag(Qt::DropActions)
{
    // The rule set is kept for the whole drag so that current_drag_rules sees it. QDrag::exec
    // blocks until the drag ends, and only then is the set reset.
    _drag_rules = drag_rules_for(currentItem());
    if (!_drag_rules)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(make_pane_payload(pane_->side(), *_drag_rules).release());
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    _drag_rules.reset();
}

// A folder row is its own destination, or the current folder when it has no path. A file row
// inside a loaded folder drops into that folder, using the backend's dirname of the file's path.
// Anything else, including empty space, falls back to the view root and the current path.
std::pair<QTreeWidgetItem*, QString> PaneTree::_destination_at(const QPoint& pos) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (item != nullptr && !item->data(0, ROLE_PLACEHOLDER).toBool()) {
        const QString path = item->data(0, ROLE_PATH).toString();
        if (item->data(0, ROLE_IS_DIR).toBool())
            return {item, path.isEmpty() ? pane_->current_path() : path};
        QTreeWidgetItem* parent = item->parent();
        if (parent != nullptr && !parent->data(0, ROLE_PLACEHOLDER).toBool() && !path.isEmpty())
            return {parent, pane_->backend().dirname(path)};
    }
    return {pane_->view_root_item(), pane_->current_path()};
}

void PaneTree::set_drop_highlight(QTreeWidgetItem* item)
{
    if (item == _drop_target_item)
        return;
    const bool blocked = blockSignals(true);  // a highlight is no check change
    // The old target's background is cleared only while index_of still finds it in the view.
    if (_drop_target_item != nullptr && index_of(_drop_target_item).isValid())
        for (int column = 0; column < columnCount(); ++column)
            _drop_target_item->setBackground(column, QBrush());
    _drop_target_item = item;
    if (item != nullptr)
        for (int column = 0; column < columnCount(); ++column)
            item->setBackground(column, kDropHighlight);
    blockSignals(blocked);
}

void PaneTree::dragEnterEvent(QDragEnterEvent* event)
{
    // Only pane payloads are accepted; any other drag is refused at entry.
    if (event->mimeData()->hasFormat(MIME_PANE))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PaneTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(MIME_PANE)) {
        set_drop_highlight(nullptr);
        pane_->main_window()->clear_drop_target_status();
        event->ignore();
        return;
    }
    const auto [item, destination] = _destination_at(event->position().toPoint());
    set_drop_highlight(item);
    pane_->main_window()->show_drop_target(pane_, destination);
    event->acceptProposedAction();
}

void PaneTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    set_drop_highlight(nullptr);
    pane_->main_window()->clear_drop_target_status();
    event->accept();
}

void PaneTree::dropEvent(QDropEvent* event)
{
    // A null source means the payload names no pane, so the drop is ignored.
    PaneWidget* source = pane_drop_source(event->mimeData(), pane_);
    if (source == nullptr) {
        set_drop_highlight(nullptr);
        pane_->main_window()->clear_drop_target_status();
        event->ignore();
        return;
    }
    // The destination is worked out again at the drop point. Copying or moving is left to whoever
    // receives paneDropped.
    const QString destination = _destination_at(event->position().toPoint()).second;
    set_drop_highlight(nullptr);
    pane_->main_window()->clear_drop_target_status();
    Q_EMIT paneDropped(source, pane_, destination);
    event->acceptProposedAction();
}

}  // namespace velmor
