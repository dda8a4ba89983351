/*
 * Shows a local pane as a tree over FastLocalModel, with checks kept in the pane's SelectionRules
 * rather than the view's selection. A left press on the checkbox strip starts a drag that gives
 * every row it crosses one state. A right press starts a stroke that paints one state and can
 * auto-scroll through a timer. Shift-click checks the visible range from the last plain left
 * click. Drags out carry either the checked set or the single pressed row as a pane payload, and
 * drops from panes are reported through paneDropped with the folder under the cursor.
 */
#include "gui/panes/fast_local_tree.h"

#include "core/app/app_constants.h"
#include "core/selection/selection_rules.h"
#include "gui/app/main_window.h"
#include "gui/panes/fast_local_model.h"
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

namespace velmor {

FastLocalTree::FastLocalTree(PaneWidget* pane, QWidget* parent)
    : QTreeView(parent), pane_(pane), fast_model_(new FastLocalModel(pane, this))
{
    setModel(fast_model_);
    setItemDelegate(new SearchHighlightDelegate(this));
    setRootIsDecorated(true);
    setItemsExpandable(true);
    // _double_clicked decides what a double click does, so Qt's own expand-on-double-click is off
    // to avoid toggling twice.
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Only the current row is ever selected; marking many items is done with check states in the
    // pane's rules.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::SelectedClicked);
    setSortingEnabled(true);
    header()->setSortIndicatorShown(true);
    header()->setSectionsClickable(true);
    header()->setDefaultAlignment(Qt::AlignCenter);
    header()->setFixedHeight(20);
    header()->setStretchLastSection(true);
    // Sets starting widths for the four columns; the last one then stretches to fill the view.
    header()->resizeSection(0, 300);
    header()->resizeSection(1, 52);
    header()->resizeSection(2, 95);
    header()->resizeSection(3, 118);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QTreeView::doubleClicked, this, &FastLocalTree::_double_clicked);

    // The timer is owned by the view and calls on_right_auto_scroll every 20 ms for as long as the
    // stroke helpers keep it running.
    _right_auto_scroll_timer.setParent(this);
    _right_auto_scroll_timer.setObjectName(QStringLiteral("right_auto_scroll_timer"));
    _right_auto_scroll_timer.setInterval(20);
    connect(&_right_auto_scroll_timer, &QTimer::timeout, this, &FastLocalTree::on_right_auto_scroll);
}

FastLocalTree::~FastLocalTree() = default;

// parent_nav rows lead up a level. They are never checked, painted, dragged or used as a drop
// folder.
bool FastLocalTree::is_parent_nav(const QModelIndex& index) const
{
    const FastLocalRow* row = fast_model_->_row(index);
    return row != nullptr && row->parent_nav;
}

// Only column 0 counts, and only presses from the cell's left edge to CHECK_HIT_WIDTH pixels past
// it, with both ends included.
bool FastLocalTree::_checkbox_hit(const QModelIndex& index, const QPoint& pos) const
{
    if (!index.isValid() || index.column() != 0 || is_parent_nav(index))
        return false;
    const QRect rect = visualRect(index);
    return pos.x() >= rect.left() && pos.x() <= rect.left() + CHECK_HIT_WIDTH;
}

void FastLocalTree::_set_check_for_index(const QModelIndex& index, bool checked)
{
    const FastLocalRow* row = fast_model_->_row(index);
    if (row == nullptr || row->parent_nav)
        return;
    const QString path = fast_model_->row_path(*row);
    const Qt::CheckState wanted = checked ? Qt::Checked : Qt::Unchecked;
    // Returns early when the row already shows the wanted state, so a left drag over rows already
    // in that state changes no rule and triggers no refresh.
    if (pane_->rules().visual_state(path) == wanted)
        return;
    pane_->rules().set(path, checked, true);
    pane_->update_selection_label();
    fast_model_->refresh_checks();
}

// Paints each row at most once per right stroke, tracked by backend path key. set_drag_fast
// applies the stroke's state, and only this row's four cells are announced as changed instead of a
// full refresh_checks.
void FastLocalTree::_right_paint_index(const QModelIndex& index)
{
    const FastLocalRow* row = fast_model_->_row(index);
    if (row == nullptr || row->parent_nav)
        return;
    const QString path = fast_model_->row_path(*row);
    const QString key = pane_->backend().path_key(path);
    if (_right_check_drag_paths.contains(key))
        return;
    _right_check_drag_paths.insert(key);
    pane_->rules().set_drag_fast(path, _right_check_drag_state);
    Q_EMIT fast_model_->dataChanged(fast_model_->index_for_row(row, 0), fast_model_->index_for_row(row, 3),
                                    {Qt::CheckStateRole, Qt::ForegroundRole});
}

// Walks indexBelow from the first top-level row. The result holds only rows visible through
// expanded parents, in screen order and in column 0.
QModelIndexList FastLocalTree::_visible_indexes() const
{
    QModelIndexList rows;
    for (QModelIndex index = fast_model_->index(0, 0); index.isValid(); index = indexBelow(index))
        rows.append(index.siblingAtColumn(0));
    return rows;
}

// Finds both ends by their row records rather than by index, so an anchor kept across a sort still
// matches its row. If either end is not currently visible, nothing changes. Every visible row
// between the ends is checked, in either direction, and parent_nav rows are skipped.
void FastLocalTree::_apply_shift_range(const QModelIndex& anchor, const QModelIndex& target)
{
    if (!anchor.isValid() || !target.isValid())
        return;
    const QModelIndexList rows = _visible_indexes();
    const FastLocalRow* from_row = fast_model_->_row(anchor);
    const FastLocalRow* to_row = fast_model_->_row(target);
    qsizetype from = -1, to = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FastLocalRow* row = fast_model_->_row(rows.at(i));
        if (row == from_row)
            from = i;
        if (row == to_row)
            to = i;
    }
    if (from < 0 || to < 0)
        return;
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i) {
        const FastLocalRow* row = fast_model_->_row(rows.at(i));
        if (!row->parent_nav)
            pane_->rules().set(fast_model_->row_path(*row), true, true);  // a range only ever checks
    }
    fast_model_->refresh_checks();
    pane_->update_selection_label();
}

// The cases are tried in order: back and forward buttons navigate; a right press on a real row
// starts a paint stroke; Shift-left with an anchor checks a range; a left press on the checkbox
// strip starts a check drag. Only the remaining presses reach QTreeView.
void FastLocalTree::mousePressEvent(QMouseEvent* event)
{
    // Activation is emitted first, for every button and position.
    Q_EMIT paneActivated(pane_);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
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
    if (event->button() == Qt::RightButton && index.isValid() && !is_parent_nav(index)) {
        const QString path = fast_model_->path_for_index(index);
        const auto direct = pane_->rules().direct_state(path);
        // The stroke's state is the opposite of the row's own rule when it has one. Without one,
        // any row not shown as fully checked makes the stroke check: a partly checked folder with
        // no rule of its own starts a checking stroke.
        _right_check_drag_state = direct ? !*direct : pane_->rules().visual_state(path) != Qt::Checked;
        _right_check_drag_active = true;
        _right_check_drag_paths.clear();
        _right_check_drag_last_pos = pos;
        setCurrentIndex(index.siblingAtColumn(0));
        _right_paint_index(index);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && index.isValid() &&
        _shift_anchor_index.isValid()) {
        _apply_shift_range(_shift_anchor_index, index.siblingAtColumn(0));
        setCurrentIndex(index);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && _checkbox_hit(index, pos)) {
        const QString path = fast_model_->path_for_index(index);
        // A left check drag likewise takes the opposite of what the pressed row shows, and every
        // row it crosses gets that same state.
        _check_drag_state = pane_->rules().visual_state(path) != Qt::Checked;
        _check_drag_active = true;
        _check_drag_last_path = path;
        _set_check_for_index(index, _check_drag_state);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
    // The anchor is set after the base handler, so it is the last plain left press on a row. Right
    // presses, checkbox hits and range clicks never move it.
    if (event->button() == Qt::LeftButton && index.isValid())
        _shift_anchor_index = index.siblingAtColumn(0);
}

void FastLocalTree::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Only column-0 cells of real rows count. A row is set only when the path under the cursor
    // changes, so moving within one row does not repeat the work.
    if (_check_drag_active && (event->buttons() & Qt::LeftButton)) {
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && index.column() == 0 && !is_parent_nav(index)) {
            const QString path = fast_model_->path_for_index(index);
            if (path != _check_drag_last_path) {
                _check_drag_last_path = path;
                _set_check_for_index(index, _check_drag_state);
            }
        }
        event->accept();
        return;
    }
    if (_right_check_drag_active && (event->buttons() & Qt::RightButton)) {
        // Passes the segment from the last seen point to the current one, together with the
        // viewport size and the timer, to right_stroke_move. The current point is then stored for
        // the next move and for timer ticks.
        right_stroke_move(_right_check_drag_last_pos.value_or(pos), pos, viewport()->width(), viewport()->height(),
                          _right_auto_scroll_timer, [this](const QPoint& at) { _right_paint_index(indexAt(at)); });
        _right_check_drag_last_pos = pos;
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void FastLocalTree::on_right_auto_scroll()
{
    // Stops the timer once the stroke has ended or has no stored point, and also when
    // right_stroke_tick returns false.
    if (!_right_check_drag_active || !_right_check_drag_last_pos) {
        _right_auto_scroll_timer.stop();
        return;
    }
    if (!right_stroke_tick(verticalScrollBar(), *_right_check_drag_last_pos, viewport()->width(), viewport()->height(),
                           [this](const QPoint& at) { _right_paint_index(indexAt(at)); }))
        _right_auto_scroll_timer.stop();
}

// A drag ends only on the button that started it. A right stroke updates the selection label once,
// at the end, because _right_paint_index never does, and then repaints the viewport.
void FastLocalTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (_check_drag_active && event->button() == Qt::LeftButton) {
        _check_drag_active = false;
        _check_drag_last_path.reset();
        event->accept();
        return;
    }
    if (_right_check_drag_active && event->button() == Qt::RightButton) {
        _right_check_drag_active = false;
        _right_auto_scroll_timer.stop();
        _right_check_drag_paths.clear();
        _right_check_drag_last_pos.reset();
        pane_->update_selection_label();
        viewport()->update();
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void FastLocalTree::keyPressEvent(QKeyEvent* event)
{
    // Select-all checks every item of the current folder through the pane instead of selecting
    // rows.
    if (event->matches(QKeySequence::SelectAll)) {
        pane_->check_all_current();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// A parent_nav row goes up. The top-level folder row that is the shown folder itself toggles its
// expansion instead of navigating into itself. Other folders become the location, .zip files (any
// case, such as Data.ZIP) open as archives, and other files go to the main window's associated
// opener.
void FastLocalTree::_double_clicked(const QModelIndex& index)
{
    const FastLocalRow* row = fast_model_->_row(index);
    if (row == nullptr)
        return;
    if (row->parent_nav) {
        pane_->go_up();
        return;
    }
    const QString path = fast_model_->row_path(*row);
    const QModelIndex first = index.siblingAtColumn(0);
    // The paths are compared by backend key, so different spellings of the shown folder still
    // match.
    if (row->is_dir && row->parent == nullptr &&
        pane_->backend().path_key(path) == pane_->backend().path_key(fast_model_->root_path())) {
        setExpanded(first, !isExpanded(first));
        return;
    }
    if (row->is_dir) {
        pane_->set_location(path);
        return;
    }
    if (path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        pane_->enter_archive(path);
    else
        pane_->main_window()->open_associated(pane_, path);
}

// Expands and selects the first top-level row whose own_path equals root_path exactly. Does
// nothing when there is no such row.
void FastLocalTree::expand_current_root()
{
    const auto& rows = fast_model_->root_rows();
    for (const auto& row : rows) {
        if (row->parent_nav || row->own_path != fast_model_->root_path())
            continue;
        const QModelIndex index = fast_model_->index_for_row(row, 0);
        expand(index);
        setCurrentIndex(index);
        return;
    }
}

QString FastLocalTree::current_path() const
{
    return fast_model_->path_for_index(currentIndex());
}

const FastLocalRow* FastLocalTree::current_row_data() const
{
    return fast_model_->_row(currentIndex());
}

// Returns false, changing nothing, when the model has no index for the path. Otherwise every
// ancestor is expanded from the top down before selecting, since a row under a collapsed parent
// cannot be shown or scrolled to.
bool FastLocalTree::select_path(const QString& path, bool center)
{
    const QModelIndex index = fast_model_->index_for_path(path);
    if (!index.isValid())
        return false;
    QModelIndexList chain;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        chain.prepend(up);
    for (const QModelIndex& up : chain)
        expand(up);
    setCurrentIndex(index);
    if (center)
        scrollTo(index, QAbstractItemView::PositionAtCenter);
    return true;
}

// While a drag started here is running, this returns the rules it carries; otherwise it returns
// the pane's own.
const SelectionRules& FastLocalTree::current_drag_rules() const
{
    return _drag_rules ? *_drag_rules : pane_->rules();
}

// An unchecked row drags a new rule set holding only that row, which leaves the pane's checks
// unchanged. A checked or partly checked row drags the pane's whole rule set. parent_nav rows and
// empty space drag nothing.
std::shared_ptr<SelectionRules> FastLocalTree::drag_rules_for(const QModelIndex& index) const
{
    const FastLocalRow* row = fast_model_->_row(index);
    if (row == nullptr || row->parent_nav)
        return nullptr;
    const QString path = fast_model_->row_path(*row);
    if (pane_->rules().visual_state(path) == Qt::Unchecked) {
        auto single = std::make_shared<SelectionRules>(pane_->rules().backend_ptr());
        single->set(path, true);
        return single;
    }
    return pane_->rules_ptr();
}

void FastLocalTree::startDrag(Qt::DropActions)
{
    _drag_rules = drag_rules_for(currentIndex());
    if (!_drag_rules)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(make_pane_payload(pane_->side(), *_drag_rules).release());
    // exec runs until the drag ends, so _drag_rules is set for exactly the drag's duration. Copy
    // is the default action.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    _drag_rules.reset();
}

// A drop onto a folder row goes into that folder; onto a file row, into the file's folder. A drop
// onto empty space or a parent_nav row goes into the pane's current folder.
QString FastLocalTree::_destination_at(const QPoint& pos) const
{
    const FastLocalRow* row = fast_model_->_row(indexAt(pos));
    if (row == nullptr || row->parent_nav)
        return pane_->current_path();
    const QString path = fast_model_->row_path(*row);
    return row->is_dir ? path : pane_->backend().dirname(path);
}

void FastLocalTree::dragEnterEvent(QDragEnterEvent* event)
{
    // Only pane payloads are accepted; URL drags from elsewhere are ignored by this view.
    if (event->mimeData()->hasFormat(MIME_PANE))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FastLocalTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(MIME_PANE)) {
        pane_->main_window()->clear_drop_target_status();
        event->ignore();
        return;
    }
    // The target shown in the status line is recomputed on every move, since the row under the
    // cursor may have changed.
    pane_->main_window()->show_drop_target(pane_, _destination_at(event->position().toPoint()));
    event->acceptProposedAction();
}

void FastLocalTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    pane_->main_window()->clear_drop_target_status();
    event->accept();
}

void FastLocalTree::dropEvent(QDropEvent* event)
{
    // pane_drop_source finds the pane that started the drag; without one the drop is refused. The
    // status line is cleared in either case.
    PaneWidget* source = pane_drop_source(event->mimeData(), pane_);
    pane_->main_window()->clear_drop_target_status();
    if (source == nullptr) {
        event->ignore();
        return;
    }
    Q_EMIT paneDropped(source, pane_, _destination_at(event->position().toPoint()));
    event->acceptProposedAction();
}

}  // namespace velmor
