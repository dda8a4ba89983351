/*
 * Tree view over a pane's PaneModel that turns mouse and key input into changes of the pane's
 * SelectionRules and into navigation calls on the owning PaneWidget. Left and right check strokes
 * each keep an active flag, the state they paint, a set of path keys already visited and the last
 * pointer position: a press starts a stroke, moves paint the rows passed over, and the release
 * ends it. Requests to select, expand, list or scroll wait for the model's childrenLoaded signal,
 * and on_children_loaded serves them in that order. A drag carries a SelectionRules chosen by
 * drag_rules_for, and a drop is reported through paneDropped with the folder destination_at picks.
 */
#include "gui/panes/pane_view.h"

#include "core/app/app_constants.h"
#include "core/selection/selection_rules.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_drag.h"
#include "gui/panes/pane_model.h"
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

// The model has the view as its parent, and setModel comes first because the header has no
// sections to resize until a model supplies its columns.
PaneView::PaneView(PaneWidget* pane, QWidget* parent) : QTreeView(parent), pane_(pane), model_(new PaneModel(this))
{
    setModel(model_);
    setItemDelegate(new SearchHighlightDelegate(this));
    setRootIsDecorated(true);
    setItemsExpandable(true);
    // Double-clicks reach open_index through the connection below. If the built-in toggle were
    // also on, a double-click on the shown root would be toggled twice and end up unchanged.
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::SelectedClicked);
    setSortingEnabled(true);
    header()->setSortIndicatorShown(true);
    header()->setSectionsClickable(true);
    header()->setDefaultAlignment(Qt::AlignCenter);
    header()->setFixedHeight(20);
    header()->setStretchLastSection(true);
    // Column 0 starts at 300 px and the next three at fixed widths. Because stretchLastSection is
    // on, the last section also takes any spare width.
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
    connect(this, &QTreeView::doubleClicked, this, &PaneView::open_index);
    connect(model_, &PaneModel::childrenLoaded, this, &PaneView::on_children_loaded);
    // A reset invalidates every row. Dropping the Shift anchor means a Shift-click needs a plain
    // click first before it can make a range.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        shift_anchor_ = QPersistentModelIndex();
        pending_load_.clear();  // paths of the folder shown before
    });

    // The timer is a member but is also parented to the view. Every 20 ms while running it calls
    // on_right_auto_scroll; right_stroke_move starts it and the release or the tick stops it.
    right_auto_scroll_timer_.setParent(this);
    right_auto_scroll_timer_.setObjectName(QStringLiteral("right_auto_scroll_timer"));
    right_auto_scroll_timer_.setInterval(20);
    connect(&right_auto_scroll_timer_, &QTimer::timeout, this, &PaneView::on_right_auto_scroll);
}

PaneView::~PaneView() = default;

// Returns null unless the model's row passes is_entry(). The stroke, check-zone, drag and path
// helpers all go through this, so rows that are not entries are never checked or dragged.
const PaneRow* PaneView::entry_row(const QModelIndex& index) const
{
    const PaneRow* row = model_->_row(index);
    return row != nullptr && row->is_entry() ? row : nullptr;
}

// Depth is counted by walking parent links, and the extra step covers the root decoration column.
// For example, at depth 2 with indentation 20 and the name section at x=0, left = 3*20 = 60 and
// the zone spans x 60..84.
bool PaneView::in_check_zone(const QModelIndex& index, const QPoint& pos) const
{
    const PaneRow* row = entry_row(index);
    if (row == nullptr)
        return false;
    int depth = 0;
    for (const PaneRow* up = row->parent; up != nullptr; up = up->parent)
        ++depth;
    const int left = header()->sectionViewportPosition(0) + (depth + 1) * indentation();
    return pos.x() >= left && pos.x() <= left + CHECK_ZONE_WIDTH;
}

// A row is handled at most once per stroke, keyed by the backend's path_key, so paths the backend
// treats as equal count once. A row already showing the wanted state is skipped; any other row
// gets a full set() followed by a refresh of all checks and of the label.
void PaneView::paint_left(const QModelIndex& index)
{
    const PaneRow* row = entry_row(index);
    if (row == nullptr)
        return;
    const QString path = model_->row_path(*row);
    const QString key = pane_->backend().path_key(path);
    if (left_stroke_paths_.contains(key))
        return;
    left_stroke_paths_.insert(key);
    const Qt::CheckState wanted = left_stroke_state_ ? Qt::Checked : Qt::Unchecked;
    if (pane_->rules().visual_state(path) == wanted)
        return;
    pane_->rules().set(path, left_stroke_state_, true);
    model_->refresh_checks();
    pane_->update_selection_label();
}

// The row's own four columns are repainted through dataChanged. The selection label is left for
// the release handler to update once.
void PaneView::paint_right(const QModelIndex& index)
{
    const PaneRow* row = entry_row(index);
    if (row == nullptr)
        return;
    const QString path = model_->row_path(*row);
    const QString key = pane_->backend().path_key(path);
    if (right_stroke_paths_.contains(key))
        return;
    right_stroke_paths_.insert(key);
    // One assignment per row: a stroke over a huge folder must not scan the rules.
    pane_->rules().set_drag_fast(path, right_stroke_state_);
    Q_EMIT model_->dataChanged(model_->index_for_row(row, 0), model_->index_for_row(row, 3),
                               {Qt::CheckStateRole, Qt::ForegroundRole});
}

// Walks indexBelow from the first top row, so rows come in on-screen order. Only rows whose
// parents are expanded are included, whether or not they are scrolled into sight.
QModelIndexList PaneView::visible_indexes() const
{
    QModelIndexList rows;
    for (QModelIndex index = model_->index(0, 0); index.isValid(); index = indexBelow(index))
        rows.append(index.siblingAtColumn(0));
    return rows;
}

// The anchor and the target are found by PaneRow pointer among the visible rows, so both must be
// visible. For example, anchor at position 7 and a click at 3 checks positions 3 through 7
// (entries only); rows inside collapsed folders are not touched.
void PaneView::apply_shift_range(const QModelIndex& anchor, const QModelIndex& target)
{
    if (!anchor.isValid() || !target.isValid())
        return;
    const QModelIndexList rows = visible_indexes();
    const PaneRow* from_row = model_->_row(anchor);
    const PaneRow* to_row = model_->_row(target);
    qsizetype from = -1, to = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PaneRow* row = model_->_row(rows.at(i));
        if (row == from_row)
            from = i;
        if (row == to_row)
            to = i;
    }
    if (from < 0 || to < 0)
        return;
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i) {
        const PaneRow* row = model_->_row(rows.at(i));
        if (row->is_entry())
            pane_->rules().set(model_->row_path(*row), true, true);  // a range only ever checks
    }
    model_->refresh_checks();
    pane_->update_selection_label();
}

// Returns false outside the check zone so the caller falls through to normal handling. The stroke
// paints the inverse of the pressed row: a checked row starts an unchecking stroke, while an
// unchecked or partly checked row starts a checking one. The first row is painted at once.
bool PaneView::start_left_stroke(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!in_check_zone(index, pos))
        return false;
    setCurrentIndex(index.siblingAtColumn(0));
    left_stroke_state_ = pane_->rules().visual_state(model_->path_for_index(index)) != Qt::Checked;
    left_stroke_active_ = true;
    left_stroke_paths_.clear();
    left_stroke_last_pos_ = pos;
    paint_left(index);
    event->accept();
    return true;
}

void PaneView::mousePressEvent(QMouseEvent* event)
{
    // Emitted before any other handling, so even a press that starts a stroke or navigates
    // activates this pane.
    Q_EMIT paneActivated(pane_);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // The back side button goes to the parent folder rather than back in the history.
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
    // A row with a rule of its own flips that rule. A row checked only through an ancestor has no
    // direct state and gets the inverse of what it shows. A right press on a non-entry row falls
    // through to the base class.
    if (event->button() == Qt::RightButton && entry_row(index) != nullptr) {
        const QString path = model_->path_for_index(index);
        const auto direct = pane_->rules().direct_state(path);
        right_stroke_state_ = direct ? !*direct : pane_->rules().visual_state(path) != Qt::Checked;
        right_stroke_active_ = true;
        right_stroke_paths_.clear();
        right_stroke_last_pos_ = pos;
        setCurrentIndex(index.siblingAtColumn(0));
        paint_right(index);
        event->accept();
        return;
    }
    // Needs an anchor left by an earlier plain left click. Shift outside that case falls through
    // to the check zone or to the base class.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && index.isValid() &&
        shift_anchor_.isValid()) {
        apply_shift_range(shift_anchor_, index.siblingAtColumn(0));
        setCurrentIndex(index);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && start_left_stroke(event))
        return;
    QTreeView::mousePressEvent(event);
    // Only a left press that reached the base class moves the anchor, so check-zone presses never
    // do.
    if (event->button() == Qt::LeftButton && index.isValid())
        shift_anchor_ = index.siblingAtColumn(0);
}

void PaneView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click on a check box is another click on it, never "open".
    if (event->button() == Qt::LeftButton && start_left_stroke(event))
        return;
    QTreeView::mouseDoubleClickEvent(event);
}

void PaneView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (left_stroke_active_ && (event->buttons() & Qt::LeftButton)) {
        QScrollBar* bar = verticalScrollBar();
        // At least one unit, even when the bar's single step is 0. Scrolling happens only on move
        // events, so the left stroke scrolls only while the mouse keeps moving.
        const int step = std::max(1, bar->singleStep());
        if (pos.y() < EDGE_SCROLL_MARGIN)
            bar->setValue(bar->value() - step);
        else if (pos.y() > viewport()->height() - EDGE_SCROLL_MARGIN)
            bar->setValue(bar->value() + step);
        // Each point sample_stroke yields between the last and the current position is painted, so
        // a fast move that jumps over rows still reaches them.
        sample_stroke(left_stroke_last_pos_.value_or(pos), pos, false, viewport()->width(), viewport()->height(),
                      [this](const QPoint& at) { paint_left(indexAt(at)); });
        left_stroke_last_pos_ = pos;
        event->accept();
        return;
    }
    if (right_stroke_active_ && (event->buttons() & Qt::RightButton)) {
        // The timer is handed over so right_stroke_move can run edge scrolling without further
        // mouse movement.
        right_stroke_move(right_stroke_last_pos_.value_or(pos), pos, viewport()->width(), viewport()->height(),
                          right_auto_scroll_timer_, [this](const QPoint& at) { paint_right(indexAt(at)); });
        right_stroke_last_pos_ = pos;
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

// Stops itself once the stroke has ended or right_stroke_tick returns false. Each tick is given
// the last pointer position and paint_right.
void PaneView::on_right_auto_scroll()
{
    if (!right_stroke_active_ || !right_stroke_last_pos_) {
        right_auto_scroll_timer_.stop();
        return;
    }
    if (!right_stroke_tick(verticalScrollBar(), *right_stroke_last_pos_, viewport()->width(), viewport()->height(),
                           [this](const QPoint& at) { paint_right(indexAt(at)); }))
        right_auto_scroll_timer_.stop();
}

void PaneView::mouseReleaseEvent(QMouseEvent* event)
{
    if (left_stroke_active_ && event->button() == Qt::LeftButton) {
        // Swallowed: the delegate would otherwise toggle the box a second time.
        left_stroke_active_ = false;
        left_stroke_paths_.clear();
        left_stroke_last_pos_.reset();
        event->accept();
        return;
    }
    // paint_right did not touch the label during the stroke, so it is updated once here and the
    // whole viewport is repainted.
    if (right_stroke_active_ && event->button() == Qt::RightButton) {
        right_stroke_active_ = false;
        right_auto_scroll_timer_.stop();
        right_stroke_paths_.clear();
        right_stroke_last_pos_.reset();
        pane_->update_selection_label();
        viewport()->update();
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void PaneView::keyPressEvent(QKeyEvent* event)
{
    // With SingleSelection, Ctrl+A checks the shown folder through the pane instead of selecting
    // rows.
    if (event->matches(QKeySequence::SelectAll)) {
        pane_->check_all_current();
        event->accept();
        return;
    }
    // The keys of every file manager: Enter opens as a double-click does, Backspace
    // and Alt+Up go to the parent folder, Alt+Left / Alt+Right walk the history.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (currentIndex().isValid())
            open_index(currentIndex());
    } else if ((key == Qt::Key_Backspace && mods == Qt::NoModifier) || (key == Qt::Key_Up && mods == Qt::AltModifier)) {
        pane_->go_up();
    } else if (key == Qt::Key_Left && mods == Qt::AltModifier) {
        pane_->go_back();
    } else if (key == Qt::Key_Right && mods == Qt::AltModifier) {
        pane_->go_forward();
    } else {
        QTreeView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Placeholders and notes do nothing, and "[..]" goes up. The shown folder's own top row only
// toggles its expansion, other folders become the location, and files go to PaneWidget::open_file.
void PaneView::open_index(const QModelIndex& index)
{
    const PaneRow* row = model_->_row(index);
    if (row == nullptr || row->placeholder || row->note)
        return;
    if (row->parent_nav) {
        pane_->go_up();
        return;
    }
    const QString path = model_->row_path(*row);
    const QModelIndex first = index.siblingAtColumn(0);
    if (row->is_dir && row->parent == nullptr &&
        pane_->backend().path_key(path) == pane_->backend().path_key(model_->root_path())) {
        setExpanded(first, !isExpanded(first));
        return;
    }
    if (row->is_dir) {
        pane_->set_location(path);
        return;
    }
    pane_->open_file(path);
}

// Picks the first top row that is not "[..]" and whose own_path equals root_path as a string,
// expands it and makes it current.
void PaneView::expand_current_root()
{
    for (const auto& row : model_->root_rows()) {
        if (row->parent_nav || row->own_path != model_->root_path())
            continue;
        const QModelIndex index = model_->index_for_row(row, 0);
        expand(index);
        setCurrentIndex(index);
        return;
    }
}

QString PaneView::current_path() const
{
    const PaneRow* row = entry_row(currentIndex());
    return row == nullptr ? QString() : model_->row_path(*row);
}

const PaneRow* PaneView::current_row_data() const
{
    return model_->_row(currentIndex());
}

bool PaneView::select_path(const QString& path, bool center)
{
    const QModelIndex index = model_->index_for_path(path);
    if (!index.isValid()) {
        // Kept only while listings are in flight, so on_children_loaded can retry it. With nothing
        // in flight the row cannot arrive and the request is dropped.
        pending_select_ = model_->listings_in_flight() > 0 ? path : QString();
        return false;
    }
    pending_select_.clear();
    // Ancestors are prepended while walking up, so the expansion below runs from the top folder
    // down.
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

// Replaces any earlier set. The immediate pass with an invalid parent opens folders whose rows
// already exist.
void PaneView::expand_when_listed(const QStringList& paths)
{
    pending_expand_.clear();
    for (const QString& path : paths)
        pending_expand_.insert(pane_->backend().path_key(path));
    on_children_loaded(QModelIndex());
}

void PaneView::load_when_listed(const QStringList& paths)
{
    pending_load_.clear();
    for (const QString& path : paths)
        pending_load_.insert(pane_->backend().path_key(path));
    advance_pending_loads();
}

void PaneView::advance_pending_loads()
{
    // A listing that arrives at once (an archive) lands here again from
    // inside fetchMore; the outer pass picks up its rows on its next round.
    if (loading_pending_ || pending_load_.isEmpty())
        return;
    // Each round scans the whole tree, removes the keys it finds and fetches those folders. A
    // listing that fills in at once adds rows that the next round can match. For example, with
    // {/a, /a/b} pending, round 1 fetches /a and round 2 finds /a/b. A round with no match ends
    // the loop, and the rest waits for childrenLoaded.
    loading_pending_ = true;
    bool progressed = true;
    while (progressed && !pending_load_.isEmpty()) {
        progressed = false;
        std::vector<PaneRow*> wanted;
        std::vector<PaneRow*> stack(model_->root_rows().begin(), model_->root_rows().end());
        while (!stack.empty()) {
            PaneRow* row = stack.back();
            stack.pop_back();
            if (!row->is_entry() || !row->is_dir)
                continue;
            if (pending_load_.contains(pane_->backend().path_key(model_->row_path(*row))))
                wanted.push_back(row);
            stack.insert(stack.end(), row->children.begin(), row->children.end());
        }
        for (PaneRow* row : wanted) {
            pending_load_.remove(pane_->backend().path_key(model_->row_path(*row)));
            const QModelIndex index = model_->index_for_row(row, 0);
            // The key is removed and counts as progress even when nothing is left to fetch.
            if (model_->canFetchMore(index))
                model_->fetchMore(index);
            progressed = true;
        }
    }
    loading_pending_ = false;
}

QStringList PaneView::expanded_paths() const
{
    QStringList paths;
    for (const QModelIndex& index : visible_indexes()) {
        const PaneRow* row = entry_row(index);
        // Top rows are left out; set_location re-expands the shown root itself through
        // expand_current_root.
        if (row != nullptr && row->is_dir && row->parent != nullptr && isExpanded(index))
            paths.append(model_->row_path(*row));
    }
    return paths;
}

void PaneView::on_children_loaded(const QModelIndex& parent)
{
    // Folders wanted open are opened as their rows arrive; a slow backend
    // delivers them one listing at a time.
    if (!pending_expand_.isEmpty()) {
        std::vector<QModelIndex> queue;
        // With a valid parent only that folder's direct children are examined; otherwise every
        // visible row is.
        if (parent.isValid()) {
            for (int i = 0; i < model_->rowCount(parent); ++i)
                queue.push_back(model_->index(i, 0, parent));
        } else {
            for (const QModelIndex& index : visible_indexes())
                queue.push_back(index);
        }
        for (const QModelIndex& index : queue) {
            const PaneRow* row = entry_row(index);
            if (row == nullptr || !row->is_dir)
                continue;
            const QString key = pane_->backend().path_key(model_->row_path(*row));
            // remove() is true only for a pending key, so each folder is opened once. fetchMore is
            // also asked for while the model can still fetch.
            if (pending_expand_.remove(key)) {
                expand(index);
                if (model_->canFetchMore(index))
                    model_->fetchMore(index);
            }
        }
    }
    advance_pending_loads();
    if (!pending_select_.isEmpty())
        select_path(pending_select_, !pending_scroll_.has_value());
    // The scroll is restored only when nothing is left to expand, select or list, so later rows
    // cannot shift it.
    if (pending_scroll_ && pending_expand_.isEmpty() && pending_select_.isEmpty() &&
        model_->listings_in_flight() == 0) {
        verticalScrollBar()->setValue(*pending_scroll_);
        pending_scroll_.reset();
    }
}

void PaneView::restore_scroll_when_listed(int value)
{
    pending_scroll_ = value;
    on_children_loaded(QModelIndex());
}

// drag_rules_ is set only for the duration of startDrag, so outside a drag this returns the pane's
// rules.
const SelectionRules& PaneView::current_drag_rules() const
{
    return drag_rules_ ? *drag_rules_ : pane_->rules();
}

std::shared_ptr<SelectionRules> PaneView::drag_rules_for(const QModelIndex& index) const
{
    const PaneRow* row = entry_row(index);
    if (row == nullptr)
        return nullptr;
    const QString path = model_->row_path(*row);
    // An unchecked row drags alone in new rules on the same backend. A checked or partly checked
    // row drags the pane's shared rules object.
    if (pane_->rules().visual_state(path) == Qt::Unchecked) {
        auto single = std::make_shared<SelectionRules>(pane_->rules().backend_ptr());
        single->set(path, true);
        return single;
    }
    return pane_->rules_ptr();
}

void PaneView::startDrag(Qt::DropActions)
{
    // The supported actions are ignored. exec blocks until the drop ends, and the rules are
    // released right after it.
    drag_rules_ = drag_rules_for(currentIndex());
    if (!drag_rules_)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(make_pane_payload(pane_->side(), *drag_rules_).release());
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    drag_rules_.reset();
}

std::pair<const PaneRow*, QString> PaneView::destination_at(const QPoint& pos) const
{
    // The folder the pane shows is the last top row that is not "[..]"; it is used for drops on
    // empty space.
    const PaneRow* current = nullptr;
    for (const auto& row : model_->root_rows())
        if (!row->parent_nav)
            current = row;
    const PaneRow* row = entry_row(indexAt(pos));
    if (row == nullptr)  // "[..]", a placeholder or empty space: the folder the pane shows
        return {current, pane_->current_path()};
    const QString path = model_->row_path(*row);
    if (row->is_dir)
        return {row, path};
    // A file redirects the drop to its parent row and folder.
    return {row->parent, pane_->backend().dirname(path)};
}

void PaneView::end_drop_hover()
{
    model_->set_drop_target(nullptr);
    Q_EMIT dropHover(pane_, QString());
}

void PaneView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(MIME_PANE))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PaneView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(MIME_PANE)) {
        end_drop_hover();
        event->ignore();
        return;
    }
    const auto [row, destination] = destination_at(event->position().toPoint());
    model_->set_drop_target(row);
    Q_EMIT dropHover(pane_, destination);
    event->acceptProposedAction();
}

void PaneView::dragLeaveEvent(QDragLeaveEvent* event)
{
    end_drop_hover();
    event->accept();
}

void PaneView::dropEvent(QDropEvent* event)
{
    // The destination is taken and the hover cleared before checking the source, so a rejected
    // drop also ends the highlight.
    PaneWidget* source = pane_drop_source(event->mimeData(), pane_);
    const QString destination = destination_at(event->position().toPoint()).second;
    end_drop_hover();
    if (source == nullptr) {
        event->ignore();
        return;
    }
    Q_EMIT paneDropped(source, pane_, destination);
    event->acceptProposedAction();
}

}  // namespace velmor
