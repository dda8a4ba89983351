#include "gui/panes/pane_widget.h"

#include "core/app/format.h"
#include "core/app/prompter.h"
#include "core/app/settings_values.h"
#include "core/backends/fs_path.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/app/prompter.h"
#include "gui/app/main_window.h"
#include "gui/app/theme.h"
#include "gui/panes/fast_local_model.h"
#include "gui/panes/fast_local_tree.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_tree.h"
#include "gui/panes/sortable_tree_widget_item.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velmor {
namespace {

const QString kPlaceholderText = QStringLiteral("불러오는 중...");

QString extension_text(const Entry& entry)
{
    if (entry.is_dir)
        return QString();
    const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : entry.name.mid(dot + 1);
}

struct ModeLayout {
    int icon;
    int row;
};

ModeLayout fast_mode_layout(const QString& mode)
{
    if (mode == QLatin1String("large"))
        return {32, 38};
    if (mode == QLatin1String("medium"))
        return {24, 30};
    return {16, 22};
}

ModeLayout tree_mode_layout(const QString& mode)
{
    if (mode == QLatin1String("large"))
        return {48, 54};
    if (mode == QLatin1String("medium"))
        return {32, 38};
    if (mode == QLatin1String("small") || mode == QLatin1String("list"))
        return {16, 20};
    return {16, 18};
}

}  // namespace

PaneWidget::PaneWidget(const QString& side, MainWindow* main, QWidget* parent)
    : QFrame(parent), side_(side), main_(main), backend_(std::make_shared<LocalBackend>()),
      rules_(std::make_shared<SelectionRules>(backend_))
{
    current_path_ = default_root();
    _last_local_path = current_path_;
    build_ui();
    connect(tree_, &PaneTree::paneActivated, main_, &MainWindow::set_active_pane);
    connect(fast_tree_, &FastLocalTree::paneActivated, main_, &MainWindow::set_active_pane);
    connect(tree_, &PaneTree::paneDropped, main_, &MainWindow::handle_drop);
    connect(fast_tree_, &FastLocalTree::paneDropped, main_, &MainWindow::handle_drop);
    connect(fast_tree_->header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { _on_sort_indicator_changed(QStringLiteral("fast"), column, order); });
    connect(tree_, &QTreeWidget::itemExpanded, this, &PaneWidget::on_item_expanded);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, &PaneWidget::on_item_double_clicked);
    connect(tree_, &QTreeWidget::itemChanged, this, &PaneWidget::on_item_changed);
    connect(check_all_btn_, &QPushButton::clicked, this, &PaneWidget::check_all_current);
    connect(clear_checks_btn_, &QPushButton::clicked, this, &PaneWidget::clear_checks);
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PaneWidget::_on_tree_scroll_for_batch);
    connect(tree_->header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { _on_sort_indicator_changed(QStringLiteral("legacy"), column, order); });
    _restore_sort_state();
    set_location(current_path_);
}

PaneWidget::~PaneWidget() = default;

void PaneWidget::build_ui()
{
    const UiColors c = main_->colors();
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("pane_") + side_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    // The drive bar fills this host; it keeps its height from the start so the
    // pane does not jump when the buttons arrive.
    auto* drive_host = new QWidget(this);
    drive_host->setObjectName(QStringLiteral("driveHost"));
    drive_host->setFixedHeight(28);
    layout->addWidget(drive_host);

    auto* nav = new QHBoxLayout();
    const auto nav_button = [this](const QString& tip, const QString& file, QStyle::StandardPixmap fallback) {
        auto* button = new QToolButton(this);
        button->setToolTip(tip);
        button->setIcon(main_->_toolbar_icon(file, fallback));
        button->setFixedSize(26, 24);
        button->setIconSize(QSize(18, 18));
        return button;
    };
    up_btn_ = nav_button(QStringLiteral("이전 디렉토리"), QStringLiteral("Previouse.png"), QStyle::SP_ArrowBack);
    forward_btn_ = nav_button(QStringLiteral("앞 디렉토리"), QStringLiteral("forward.png"), QStyle::SP_ArrowForward);
    refresh_btn_ = nav_button(QStringLiteral("새로고침"), QStringLiteral("refresh.png"), QStyle::SP_BrowserReload);
    connect(up_btn_, &QToolButton::clicked, this, &PaneWidget::go_back);
    connect(forward_btn_, &QToolButton::clicked, this, &PaneWidget::go_forward);
    connect(refresh_btn_, &QToolButton::clicked, this, &PaneWidget::refresh_tree);
    nav->addWidget(up_btn_);
    nav->addWidget(forward_btn_);
    nav->addWidget(refresh_btn_);

    search_edit_ = new QLineEdit(this);
    search_edit_->setPlaceholderText(QStringLiteral("체크한 범위 내 키워드 검색"));
    search_edit_->setClearButtonEnabled(true);
    search_edit_->setToolTip(QStringLiteral("검색어 입력 후 Enter 또는 검색 버튼 · 공백 위치는 무시합니다"));
    search_btn_ = new QPushButton(QStringLiteral("검색"), this);
    search_btn_->setToolTip(QStringLiteral("체크된 파일에서 검색"));
    search_edit_->setFixedHeight(search_btn_->sizeHint().height());
    // The search itself arrives with the checked-range search.
    search_edit_->setEnabled(false);
    search_btn_->setEnabled(false);
    nav->addWidget(search_edit_, 1);
    nav->addWidget(search_btn_);

    backend_label_ = new QLabel(QStringLiteral("LOCAL"), this);
    backend_label_->setAlignment(Qt::AlignCenter);
    backend_label_->setMinimumWidth(120);
    backend_label_->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; background: %1; color: %2; "
                                                 "border: 1px solid %3; padding: 3px; }")
                                      .arg(c[QStringLiteral("header")], c[QStringLiteral("header_text")],
                                           c[QStringLiteral("border")]));
    nav->addWidget(backend_label_);
    layout->addLayout(nav);

    current_path_label_ = new QLabel(this);
    current_path_label_->setObjectName(QStringLiteral("currentPathLabel"));
    current_path_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    current_path_label_->setMinimumHeight(20);
    current_path_label_->setContentsMargins(4, 0, 4, 0);
    current_path_label_->setStyleSheet(QStringLiteral("QLabel#currentPathLabel { background: %1; color: %2; "
                                                      "border: 1px solid %3; padding: 1px 4px; }")
                                           .arg(c[QStringLiteral("input")], c[QStringLiteral("text")],
                                                c[QStringLiteral("border")]));
    layout->addWidget(current_path_label_);

    tree_stack_ = new QStackedWidget(this);
    fast_tree_ = new FastLocalTree(this, tree_stack_);
    tree_stack_->addWidget(fast_tree_);
    tree_ = new PaneTree(this, tree_stack_);
    tree_stack_->addWidget(tree_);
    layout->addWidget(tree_stack_, 1);

    auto* info = new QHBoxLayout();
    selection_label_ = new QLabel(QStringLiteral("용량: 0 B / 0 B    파일: 0 / 0    폴더: 0 / 0"), this);
    check_all_btn_ = new QPushButton(QStringLiteral("전체 체크"), this);
    clear_checks_btn_ = new QPushButton(QStringLiteral("체크 해제"), this);
    info->addWidget(selection_label_);
    info->addStretch(1);
    info->addWidget(check_all_btn_);
    info->addWidget(clear_checks_btn_);
    layout->addLayout(info);
    apply_tree_style();
    apply_fast_style();
}

QString PaneWidget::default_root() const
{
    const LocalBackend local;
    if (local.sep() == QLatin1Char('\\')) {
        const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
        if (cwd.size() >= 2 && cwd.at(1) == QLatin1Char(':'))
            return cwd.left(2) + QLatin1Char('\\');
        return QStringLiteral("C:\\");
    }
    return QStringLiteral("/");
}

bool PaneWidget::_using_fast_local() const
{
    return backend_->kind() == QLatin1String("local");
}

void PaneWidget::set_location(const QString& path, bool record)
{
    QString normalized;
    try {
        normalized = backend_->normalize(path);
    } catch (const std::exception&) {
        return;
    }
    if (normalized.isEmpty())
        return;
    current_path_ = normalized;
    current_path_label_->setText(normalized);
    current_path_label_->setToolTip(normalized);
    if (record)
        record_history(normalized);
    else
        update_nav_buttons();

    _paged_children.clear();
    pending_icons_.clear();
    _batch_loading = false;

    if (_using_fast_local()) {
        const bool switched = tree_stack_->currentWidget() != fast_tree_;
        tree_stack_->setCurrentWidget(fast_tree_);
        if (switched)
            apply_view_mode_to_current();
        fast_tree_->fast_model()->set_directory(normalized);
        QTimer::singleShot(0, fast_tree_, [this] { fast_tree_->expand_current_root(); });
        update_selection_label();
        return;
    }
    if (tree_stack_->currentWidget() != tree_) {
        tree_stack_->setCurrentWidget(tree_);
        apply_view_mode_to_current();
    }
    tree_->clear();
    const QString parent = backend_->dirname(normalized);
    if (zip_backend() != nullptr && normalized == QLatin1String("/"))
        tree_->addTopLevelItem(make_parent_nav_item(QStringLiteral("/")));  // leads out of the archive
    else if (parent != normalized)
        tree_->addTopLevelItem(make_parent_nav_item(parent));
    Entry root;
    root.name = backend_->basename(normalized);
    root.path = normalized;
    root.is_dir = true;
    QTreeWidgetItem* root_item = make_item(root, true);
    root_item->addChild(make_placeholder());
    tree_->addTopLevelItem(root_item);
    _apply_visual_state(root_item);
    apply_check_colour(root_item);
    root_item->setExpanded(true);  // lists it at once through on_item_expanded
    tree_->setCurrentItem(root_item);
    update_selection_label();
}

void PaneWidget::record_history(const QString& path)
{
    const QString normalized = backend_->normalize(path);
    if (_nav_history_index >= 0 && _nav_history_index < _nav_history.size() &&
        _nav_history.at(_nav_history_index) == normalized) {
        update_nav_buttons();
        return;
    }
    while (_nav_history.size() > _nav_history_index + 1)
        _nav_history.removeLast();
    _nav_history.append(normalized);
    _nav_history_index = static_cast<int>(_nav_history.size()) - 1;
    update_nav_buttons();
}

void PaneWidget::reset_history()
{
    _nav_history.clear();
    _nav_history_index = -1;
    update_nav_buttons();
}

void PaneWidget::update_nav_buttons()
{
    up_btn_->setEnabled(_nav_history_index > 0);
    forward_btn_->setEnabled(_nav_history_index + 1 < _nav_history.size());
}

void PaneWidget::go_back()
{
    if (_nav_history_index <= 0)
        return;
    --_nav_history_index;
    set_location(_nav_history.at(_nav_history_index), false);
}

void PaneWidget::go_forward()
{
    if (_nav_history_index + 1 >= _nav_history.size())
        return;
    ++_nav_history_index;
    set_location(_nav_history.at(_nav_history_index), false);
}

void PaneWidget::go_up()
{
    if (zip_backend() != nullptr && current_path_ == QLatin1String("/")) {
        leave_archive();
        return;
    }
    const QString parent = backend_->dirname(current_path_);
    if (parent == current_path_)
        return;
    set_location(parent);
}

ZipBackend* PaneWidget::zip_backend() const
{
    return dynamic_cast<ZipBackend*>(backend_.get());
}

void PaneWidget::enter_archive(const QString& path)
{
    if (!_using_fast_local())
        return;
    const QString archive = backend_->normalize(path);
    _archive_return_path = backend_->dirname(archive);
    std::shared_ptr<ZipBackend> zip;
    try {
        zip = std::make_shared<ZipBackend>(archive);
    } catch (const UserError& error) {
        main_->context().prompter->critical(QStringLiteral("압축파일 열기 실패"), error.message());
        _archive_return_path.clear();
        return;
    }
    _last_local_path = current_path_;
    show_backend(zip, QStringLiteral("/"));
}

void PaneWidget::leave_archive()
{
    ZipBackend* zip = zip_backend();
    if (zip == nullptr)
        return;
    const QString archive = zip->archive_path();
    const QString back = _archive_return_path.isEmpty() ? LocalBackend().dirname(archive) : _archive_return_path;
    zip->close();
    _archive_return_path.clear();
    show_backend(std::make_shared<LocalBackend>(), back);
    QTimer::singleShot(0, this, [this, archive] { select_visible_path(archive); });
}

void PaneWidget::replace_backend(std::shared_ptr<Backend> backend)
{
    backend_ = std::move(backend);
    rules_ = std::make_shared<SelectionRules>(backend_);
    backend_label_->setText(backend_->display_name());
    reset_history();
}

bool PaneWidget::showing_fast() const
{
    return tree_stack_->currentWidget() == fast_tree_;
}

QAbstractItemView* PaneWidget::current_view() const
{
    return showing_fast() ? static_cast<QAbstractItemView*>(fast_tree_) : static_cast<QAbstractItemView*>(tree_);
}

QHeaderView* PaneWidget::current_header() const
{
    return showing_fast() ? fast_tree_->header() : tree_->header();
}

const SelectionRules& PaneWidget::current_drag_rules() const
{
    return showing_fast() ? fast_tree_->current_drag_rules() : tree_->current_drag_rules();
}

void PaneWidget::show_backend(std::shared_ptr<Backend> backend, const QString& path)
{
    replace_backend(std::move(backend));
    set_location(path);
}

void PaneWidget::switch_to_local(const QString& path)
{
    if (ZipBackend* zip = zip_backend())
        zip->close();
    _archive_return_path.clear();
    auto local = std::make_shared<LocalBackend>();
    const QString target = local->normalize(path);
    replace_backend(local);
    _last_local_path = target;
    set_location(target);
}

void PaneWidget::refresh_tree()
{
    if (showing_fast() && _using_fast_local()) {
        const QString current = fast_tree_->current_path();
        set_location(current_path_, false);
        QTimer::singleShot(0, this, [this, current] {
            if (!current.isEmpty())
                select_visible_path(current);
        });
        return;
    }
    const QStringList expanded = expanded_paths();
    set_location(current_path_, false);
    QTimer::singleShot(0, this, [this, expanded] { restore_expanded(expanded); });
}

QTreeWidgetItem* PaneWidget::make_placeholder()
{
    auto* placeholder = new SortableTreeWidgetItem();
    placeholder->setText(COLUMN_NAME, kPlaceholderText);
    placeholder->setData(0, ROLE_PLACEHOLDER, true);
    placeholder->setFlags(Qt::ItemIsEnabled);
    return placeholder;
}

QTreeWidgetItem* PaneWidget::make_item(const Entry& entry, bool is_root)
{
    auto* item = new SortableTreeWidgetItem();
    item->setText(COLUMN_NAME, entry.name);
    item->setText(COLUMN_EXTENSION, extension_text(entry));
    item->setText(COLUMN_SIZE, entry.is_dir || entry.size < 0 ? QString() : group_thousands(entry.size));
    item->setText(COLUMN_MODIFIED, format_mtime(entry.mtime));
    item->setTextAlignment(COLUMN_SIZE, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, ROLE_PATH, entry.path);
    item->setData(0, ROLE_IS_DIR, entry.is_dir);
    item->setData(0, ROLE_LOADED, false);
    item->setData(0, ROLE_PLACEHOLDER, false);
    item->setData(0, ROLE_PARENT_NAV, false);
    item->setData(0, ROLE_ORIGINAL_NAME, entry.name);
    item->setData(COLUMN_NAME, ROLE_SORT, entry.name.toCaseFolded());
    item->setData(COLUMN_EXTENSION, ROLE_SORT, extension_text(entry).toCaseFolded());
    item->setData(COLUMN_SIZE, ROLE_SORT, entry.is_dir ? qint64(-1) : entry.size);
    item->setData(COLUMN_MODIFIED, ROLE_SORT, entry.mtime);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled |
                          Qt::ItemIsDropEnabled;
    if (!is_root)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    {
        const bool previous = std::exchange(_programmatic_change, true);
        item->setCheckState(COLUMN_NAME, rules_->visual_state(entry.path));
        _programmatic_change = previous;
    }
    apply_check_colour(item);
    if (const auto icon = icons_.cheap_icon(entry, *backend_))
        item->setIcon(COLUMN_NAME, *icon);
    else
        item->setIcon(COLUMN_NAME, style()->standardIcon(QStyle::SP_FileIcon));
    return item;
}

QTreeWidgetItem* PaneWidget::make_parent_nav_item(const QString& parent_path)
{
    auto* item = new SortableTreeWidgetItem();
    item->setText(COLUMN_NAME, QStringLiteral("[..]"));
    item->setData(0, ROLE_PATH, backend_->normalize(parent_path));
    item->setData(0, ROLE_IS_DIR, true);
    item->setData(0, ROLE_LOADED, true);
    item->setData(0, ROLE_PLACEHOLDER, false);
    item->setData(0, ROLE_PARENT_NAV, true);
    item->setData(COLUMN_NAME, ROLE_SORT, QString());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setIcon(COLUMN_NAME, main_->_toolbar_icon(QStringLiteral("Previouse.png"), QStyle::SP_FileDialogToParent));
    return item;
}

void PaneWidget::on_item_expanded(QTreeWidgetItem* item)
{
    if (item != nullptr && item->data(0, ROLE_IS_DIR).toBool() && !item->data(0, ROLE_PARENT_NAV).toBool())
        load_children(item);
}

void PaneWidget::load_children(QTreeWidgetItem* item)
{
    if (item == nullptr || item->data(0, ROLE_LOADED).toBool())
        return;
    drop_paging_below(item);
    qDeleteAll(item->takeChildren());
    const QString path = item->data(0, ROLE_PATH).toString();
    QList<Entry> entries;
    try {
        entries = backend_->list_entries(path);
    } catch (const BackendError& error) {
        auto* note = new SortableTreeWidgetItem();
        note->setText(COLUMN_NAME, error.kind() == BackendError::Kind::PermissionDenied
                                       ? QStringLiteral("[접근 권한 없음]")
                                       : QStringLiteral("[읽기 실패: %1]").arg(error.message()));
        note->setFlags(Qt::ItemIsEnabled);
        const bool blocked = tree_->blockSignals(true);
        item->addChild(note);
        item->setData(0, ROLE_LOADED, true);
        tree_->blockSignals(blocked);
        return;
    } catch (const std::exception& error) {
        auto* note = new SortableTreeWidgetItem();
        note->setText(COLUMN_NAME, QStringLiteral("[읽기 실패: %1]").arg(QString::fromLocal8Bit(error.what())));
        note->setFlags(Qt::ItemIsEnabled);
        const bool blocked = tree_->blockSignals(true);
        item->addChild(note);
        item->setData(0, ROLE_LOADED, true);
        tree_->blockSignals(blocked);
        return;
    }
    _paged_children.push_back(PagingState{backend_->path_key(path), item, std::move(entries), 0});
    {
        const bool blocked = tree_->blockSignals(true);
        item->setData(0, ROLE_LOADED, true);
        tree_->blockSignals(blocked);
    }
    _apply_visual_state(item);
    apply_check_colour(item);
    append_entry_batch(&_paged_children.back());
    schedule_fill_view();
}

PaneWidget::PagingState* PaneWidget::paging_for_item(QTreeWidgetItem* item)
{
    for (PagingState& state : _paged_children)
        if (state.item == item)
            return &state;
    return nullptr;
}

bool PaneWidget::has_paging_state(const QString& path) const
{
    const QString key = backend_->path_key(path);
    return std::any_of(_paged_children.begin(), _paged_children.end(),
                       [&](const PagingState& s) { return s.key == key; });
}

void PaneWidget::drop_paging(const QString& key)
{
    _paged_children.erase(std::remove_if(_paged_children.begin(), _paged_children.end(),
                                         [&](const PagingState& s) { return s.key == key; }),
                          _paged_children.end());
}

void PaneWidget::drop_paging_below(QTreeWidgetItem* item)
{
    // The item's children are about to be deleted: no paging state may keep
    // pointing at one of them (or at the item's own old listing).
    const QString path = item->data(0, ROLE_PATH).toString();
    _paged_children.erase(std::remove_if(_paged_children.begin(), _paged_children.end(),
                                         [&](const PagingState& s) { return backend_->is_ancestor(path, s.key); }),
                          _paged_children.end());
}

bool PaneWidget::item_in_tree(QTreeWidgetItem* item) const
{
    return item != nullptr && item->treeWidget() == tree_;
}

void PaneWidget::append_entry_batch(PagingState* state)
{
    if (state == nullptr || _batch_loading)
        return;
    if (!item_in_tree(state->item) || state->next >= state->entries.size()) {
        drop_paging(state->key);
        return;
    }
    _batch_loading = true;
    const bool sorting = tree_->isSortingEnabled();
    tree_->setUpdatesEnabled(false);
    tree_->setSortingEnabled(false);
    const bool blocked = tree_->blockSignals(true);
    const qsizetype end = std::min<qsizetype>(state->next + ENTRY_BATCH_SIZE, state->entries.size());
    QList<QTreeWidgetItem*> items;
    items.reserve(end - state->next);
    for (qsizetype i = state->next; i < end; ++i) {
        const Entry& entry = state->entries.at(i);
        QTreeWidgetItem* child = make_item(entry, false);
        if (entry.is_dir)
            child->addChild(make_placeholder());
        items.append(child);
    }
    state->item->addChildren(items);
    for (QTreeWidgetItem* child : items)
        if (!child->data(0, ROLE_IS_DIR).toBool())
            pending_icons_.append(QPersistentModelIndex(tree_->index_of(child)));
    schedule_icon_pass();
    update_selection_label();
    tree_->blockSignals(blocked);
    state->next = end;
    const bool finished = state->next >= state->entries.size();
    if (finished)
        drop_paging(state->key);
    if (sorting) {
        tree_->setSortingEnabled(true);
        tree_->sortItems(tree_->header()->sortIndicatorSection(), tree_->header()->sortIndicatorOrder());
    }
    tree_->setUpdatesEnabled(true);
    _batch_loading = false;
}

void PaneWidget::_on_tree_scroll_for_batch(int value)
{
    if (_batch_loading || _paged_children.empty())
        return;
    const int maximum = tree_->verticalScrollBar()->maximum();
    if (maximum <= 0 || value < static_cast<int>(maximum * 0.7))
        return;
    if (PagingState* target = next_batch_target())
        append_entry_batch(target);
}

PaneWidget::PagingState* PaneWidget::next_batch_target()
{
    // The current folder first, else the first paged folder still shown open.
    if (PagingState* state = paging_for_item(view_root_item()))
        return state;
    for (PagingState& state : _paged_children)
        if (item_in_tree(state.item) && state.item->isExpanded())
            return &state;
    return nullptr;
}

void PaneWidget::schedule_icon_pass()
{
    if (icon_pass_scheduled_ || pending_icons_.isEmpty())
        return;
    icon_pass_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        icon_pass_scheduled_ = false;
        fill_pending_icons();
    });
}

void PaneWidget::fill_pending_icons()
{
    const QList<QPersistentModelIndex> pending = std::exchange(pending_icons_, {});
    for (const QPersistentModelIndex& index : pending) {
        QTreeWidgetItem* item = index.isValid() ? tree_->item_at(index) : nullptr;
        if (item == nullptr)
            continue;  // the row went with a folder change or a reload
        Entry entry;
        entry.name = item->data(0, ROLE_ORIGINAL_NAME).toString();
        entry.path = item->data(0, ROLE_PATH).toString();
        const bool blocked = tree_->blockSignals(true);
        item->setIcon(COLUMN_NAME, icons_.icon(entry, *backend_));
        tree_->blockSignals(blocked);
    }
}

void PaneWidget::schedule_fill_view()
{
    if (fill_scheduled_ || _paged_children.empty())
        return;
    fill_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        fill_scheduled_ = false;
        fill_view();
    });
}

void PaneWidget::fill_view()
{
    if (_batch_loading || _paged_children.empty() || !tree_->isVisible())
        return;
    tree_->doItemsLayout();
    if (tree_->verticalScrollBar()->maximum() > 0)
        return;
    PagingState* target = next_batch_target();
    if (target == nullptr)
        return;
    append_entry_batch(target);
    schedule_fill_view();
}

QTreeWidgetItem* PaneWidget::view_root_item() const
{
    if (showing_fast())
        return nullptr;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (!item->data(0, ROLE_PARENT_NAV).toBool())
            return item;
    }
    return nullptr;
}

void PaneWidget::on_item_double_clicked(QTreeWidgetItem* item, int)
{
    if (item == nullptr || item->data(0, ROLE_PLACEHOLDER).toBool())
        return;
    if (item->data(0, ROLE_PARENT_NAV).toBool()) {
        go_up();
        return;
    }
    const QString path = item->data(0, ROLE_PATH).toString();
    if (path.isEmpty())
        return;
    if (item->data(0, ROLE_IS_DIR).toBool())
        set_location(path);
    else if (_using_fast_local() && path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        enter_archive(path);
    else
        main_->open_associated(this, path);
}

QString PaneWidget::current_item_path() const
{
    if (showing_fast()) {
        const FastLocalRow* row = fast_tree_->current_row_data();
        return row == nullptr || row->parent_nav ? QString() : fast_tree_->fast_model()->row_path(*row);
    }
    const QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr || item->data(0, ROLE_PLACEHOLDER).toBool() || item->data(0, ROLE_PARENT_NAV).toBool())
        return QString();
    return item->data(0, ROLE_PATH).toString();
}

QString PaneWidget::selected_destination_dir() const
{
    if (showing_fast()) {
        const FastLocalRow* row = fast_tree_->current_row_data();
        if (row == nullptr || row->parent_nav)
            return current_path_;
        const QString path = fast_tree_->fast_model()->row_path(*row);
        return row->is_dir ? path : backend_->dirname(path);
    }
    const QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr || item->data(0, ROLE_PLACEHOLDER).toBool())
        return current_path_;
    const QString path = item->data(0, ROLE_PATH).toString();
    if (path.isEmpty())
        return current_path_;
    if (item->data(0, ROLE_PARENT_NAV).toBool())
        return current_path_;
    return item->data(0, ROLE_IS_DIR).toBool() ? path : backend_->dirname(path);
}

QTreeWidgetItem* PaneWidget::find_child_by_path(QTreeWidgetItem* parent, const QString& key) const
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        const QString path = child->data(0, ROLE_PATH).toString();
        if (!path.isEmpty() && backend_->path_key(path) == key)
            return child;
    }
    return nullptr;
}

void PaneWidget::select_visible_path(const QString& path)
{
    if (showing_fast()) {
        fast_tree_->select_path(backend_->normalize(path));
        return;
    }
    QTreeWidgetItem* root = view_root_item();
    if (root == nullptr)
        return;
    load_children(root);
    if (QTreeWidgetItem* item = find_child_by_path(root, backend_->path_key(path))) {
        tree_->setCurrentItem(item);
        tree_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    }
}

QStringList PaneWidget::expanded_paths() const
{
    QStringList paths;
    if (showing_fast())
        return paths;
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        stack.push_back(tree_->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (item->data(0, ROLE_PLACEHOLDER).toBool() || item->data(0, ROLE_PARENT_NAV).toBool())
            continue;
        if (item->isExpanded() && item->data(0, ROLE_IS_DIR).toBool())
            paths.append(item->data(0, ROLE_PATH).toString());
        for (int i = 0; i < item->childCount(); ++i)
            stack.push_back(item->child(i));
    }
    return paths;
}

void PaneWidget::restore_expanded(const QStringList& paths)
{
    QSet<QString> wanted;
    for (const QString& path : paths)
        wanted.insert(backend_->path_key(path));
    std::vector<QTreeWidgetItem*> queue;
    if (QTreeWidgetItem* root = view_root_item())
        queue.push_back(root);
    for (size_t i = 0; i < queue.size(); ++i) {
        QTreeWidgetItem* item = queue[i];
        const QString path = item->data(0, ROLE_PATH).toString();
        if (item->data(0, ROLE_IS_DIR).toBool() && wanted.contains(backend_->path_key(path))) {
            load_children(item);
            item->setExpanded(true);
        }
        for (int c = 0; c < item->childCount(); ++c) {
            QTreeWidgetItem* child = item->child(c);
            if (!child->data(0, ROLE_PLACEHOLDER).toBool() && !child->data(0, ROLE_PARENT_NAV).toBool())
                queue.push_back(child);
        }
    }
}

void PaneWidget::close_backend()
{
    // SFTP connections close here too once panes can show them.
    if (ZipBackend* zip = zip_backend())
        zip->close();
}

Entry PaneWidget::search_result_entry(const QString& path) const
{
    Entry entry;
    entry.path = backend_->normalize(path);
    entry.name = backend_->basename(entry.path);
    if (backend_->kind() == QLatin1String("local")) {
        std::error_code code;
        const auto status = std::filesystem::symlink_status(to_fs_path(entry.path), code);
        if (!code && std::filesystem::exists(status)) {
            const QFileInfo info(entry.path);
            entry.is_dir = std::filesystem::is_directory(status);
            entry.size = entry.is_dir ? info.size() : (info.isSymLink() ? -1 : info.size());
            const QDateTime modified = info.lastModified();
            entry.mtime = modified.isValid() ? modified.toMSecsSinceEpoch() / 1000.0 : 0.0;
            return entry;
        }
    }
    entry.is_dir = backend_->is_dir(entry.path);
    entry.size = entry.is_dir ? -1 : backend_->size(entry.path);
    entry.mtime = 0.0;
    return entry;
}

void PaneWidget::on_item_changed(QTreeWidgetItem* item, int column)
{
    if (_handling_item_change || _programmatic_change || column != COLUMN_NAME || item == nullptr ||
        item->data(0, ROLE_PLACEHOLDER).toBool() || item->data(0, ROLE_PARENT_NAV).toBool())
        return;
    const QString path = item->data(0, ROLE_PATH).toString();
    if (path.isEmpty())
        return;
    struct Flag {
        bool& flag;
        ~Flag() { flag = false; }
    } handling{_handling_item_change = true};

    const QString original = item->data(0, ROLE_ORIGINAL_NAME).toString();
    if (item->text(COLUMN_NAME).trimmed() != original) {
        // An edited name. Renaming on disk arrives with the rename command; until
        // then the row keeps its real name.
        const bool blocked = tree_->blockSignals(true);
        item->setText(COLUMN_NAME, original);
        tree_->blockSignals(blocked);
        return;
    }
    const Qt::CheckState state = item->checkState(COLUMN_NAME);
    if (state == Qt::PartiallyChecked)
        return;
    // itemChanged also fires for icons, colours and roles; only a check box that
    // now disagrees with the rules is a decision of the user's.
    if (state == rules_->visual_state(path))
        return;
    const bool checked = state == Qt::Checked;
    rules_->set(path, checked, true);
    {
        const bool blocked = tree_->blockSignals(true);
        const bool previous = std::exchange(_programmatic_change, true);
        _set_loaded_descendants(item, checked);
        if (item->parent() != nullptr)
            refresh_ancestor_visuals(item->parent());
        apply_check_colour(item);
        _programmatic_change = previous;
        tree_->blockSignals(blocked);
    }
    update_selection_label();
}

void PaneWidget::apply_check_colour(QTreeWidgetItem* item)
{
    const bool checked = item->checkState(COLUMN_NAME) == Qt::Checked;
    const bool blocked = tree_->blockSignals(true);
    for (int column = 0; column < tree_->columnCount(); ++column)
        item->setForeground(column, checked ? QBrush(QColor(QStringLiteral("#ff0000"))) : QBrush());
    tree_->blockSignals(blocked);
}

void PaneWidget::_apply_visual_state(QTreeWidgetItem* item)
{
    if (item == nullptr || item->data(0, ROLE_PLACEHOLDER).toBool() || item->data(0, ROLE_PARENT_NAV).toBool())
        return;
    const QString path = item->data(0, ROLE_PATH).toString();
    if (path.isEmpty())
        return;
    const bool blocked = tree_->blockSignals(true);
    const bool previous = std::exchange(_programmatic_change, true);
    item->setCheckState(COLUMN_NAME, rules_->visual_state(path));
    _programmatic_change = previous;
    tree_->blockSignals(blocked);
}

void PaneWidget::_set_loaded_descendants(QTreeWidgetItem* item, bool checked)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->data(0, ROLE_PLACEHOLDER).toBool() || child->data(0, ROLE_PATH).toString().isEmpty())
            continue;
        child->setCheckState(COLUMN_NAME, checked ? Qt::Checked : Qt::Unchecked);
        apply_check_colour(child);
        _set_loaded_descendants(child, checked);
    }
}

void PaneWidget::refresh_ancestor_visuals(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* up = item; up != nullptr; up = up->parent()) {
        _apply_visual_state(up);
        if (!up->data(0, ROLE_PATH).toString().isEmpty())
            apply_check_colour(up);
    }
}

void PaneWidget::refresh_all_visuals()
{
    if (showing_fast()) {
        fast_tree_->fast_model()->refresh_checks();
        fast_tree_->viewport()->update();
        return;
    }
    std::vector<QTreeWidgetItem*> stack;
    for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(tree_->topLevelItem(i));
    const bool blocked = tree_->blockSignals(true);
    const bool previous = std::exchange(_programmatic_change, true);
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (item->data(0, ROLE_PLACEHOLDER).toBool())
            continue;
        _apply_visual_state(item);
        if (!item->data(0, ROLE_PARENT_NAV).toBool() && !item->data(0, ROLE_PATH).toString().isEmpty())
            apply_check_colour(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    _programmatic_change = previous;
    tree_->blockSignals(blocked);
    tree_->viewport()->update();
}

void PaneWidget::check_all_current()
{
    if (showing_fast()) {
        rules_->set(current_path_, true, true);
        refresh_all_visuals();
        update_selection_label();
        return;
    }
    QTreeWidgetItem* root = view_root_item();
    if (root == nullptr)
        return;
    QString path = root->data(0, ROLE_PATH).toString();
    if (path.isEmpty())
        path = current_path_;
    if (path.isEmpty())
        return;
    rules_->set(path, true, true);
    refresh_all_visuals();
    _apply_visual_state(root);
    update_selection_label();
}

void PaneWidget::clear_checks()
{
    rules_->clear();
    refresh_all_visuals();
    update_selection_label();
}

void PaneWidget::update_selection_label()
{
    if (selection_label_ == nullptr)
        return;
    qint64 total_bytes = 0, total_files = 0, total_folders = 0;
    qint64 selected_bytes = 0, selected_files = 0, selected_folders = 0;
    if (showing_fast()) {
        const FastLocalModel* model = fast_tree_->fast_model();
        const QString root_key = backend_->path_key(model->root_path());
        for (const auto& top : model->root_rows()) {
            if (top->parent_nav || backend_->path_key(model->row_path(*top)) != root_key)
                continue;
            for (const auto& child : top->children) {
                if (child->is_dir) {
                    ++total_folders;
                } else {
                    ++total_files;
                    if (child->size >= 0)
                        total_bytes += child->size;
                }
            }
            break;
        }
    } else if (QTreeWidgetItem* root = view_root_item()) {
        for (int i = 0; i < root->childCount(); ++i) {
            const QTreeWidgetItem* child = root->child(i);
            if (child->data(0, ROLE_PLACEHOLDER).toBool() || child->data(0, ROLE_PARENT_NAV).toBool() ||
                child->data(0, ROLE_PATH).toString().isEmpty())
                continue;
            if (child->data(0, ROLE_IS_DIR).toBool()) {
                ++total_folders;
                continue;
            }
            ++total_files;
            bool ok = false;
            const qint64 size = child->data(COLUMN_SIZE, ROLE_SORT).toLongLong(&ok);
            if (ok && size >= 0)
                total_bytes += size;
        }
    }
    const bool local = backend_->kind() == QLatin1String("local");
    for (const QString& root : rules_->selected_roots()) {
        try {
            if (backend_->is_dir(root)) {
                ++selected_folders;
            } else if (!local) {
                ++selected_files;
            } else if (backend_->exists(root)) {
                ++selected_files;
                const qint64 size = backend_->size(root);
                if (size > 0)
                    selected_bytes += size;
            }
        } catch (const std::exception&) {
            // A path that cannot be examined is left out of the count.
        }
    }
    selection_label_->setText(QStringLiteral("용량: %1 / %2    파일: %3 / %4    폴더: %5 / %6")
                                  .arg(human_size(selected_bytes), human_size(total_bytes))
                                  .arg(selected_files)
                                  .arg(total_files)
                                  .arg(selected_folders)
                                  .arg(total_folders));
}

void PaneWidget::_restore_sort_state()
{
    const int column = read_sort_column(main_->settings, side_);
    const Qt::SortOrder order = read_sort_descending(main_->settings, side_) ? Qt::DescendingOrder : Qt::AscendingOrder;
    _restoring_sort_state = true;
    fast_tree_->fast_model()->sort(column, order);
    fast_tree_->header()->setSortIndicator(column, order);
    tree_->sortItems(column, order);
    tree_->header()->setSortIndicator(column, order);
    _restoring_sort_state = false;
}

void PaneWidget::_on_sort_indicator_changed(const QString& source, int column, Qt::SortOrder order)
{
    if (_restoring_sort_state)
        return;
    column = std::clamp(column, 0, SORT_COLUMN_COUNT - 1);
    // Both views keep one sort: the one not clicked follows.
    _restoring_sort_state = true;
    if (source == QLatin1String("fast")) {
        tree_->sortItems(column, order);
        tree_->header()->setSortIndicator(column, order);
    } else {
        fast_tree_->fast_model()->sort(column, order);
        fast_tree_->header()->setSortIndicator(column, order);
    }
    _restoring_sort_state = false;
    main_->settings[(side_ + QStringLiteral("_sort_column")).toStdString()] = column;
    main_->settings[(side_ + QStringLiteral("_sort_order")).toStdString()] =
        order == Qt::DescendingOrder ? "desc" : "asc";
    main_->_save_settings_now();
}

void PaneWidget::set_view_mode(const QString& mode)
{
    view_mode_ = normalize_view_mode(mode);
    apply_view_mode_to_current();
}

void PaneWidget::apply_view_mode_to_current()
{
    const bool details = view_mode_ == QLatin1String("details");
    QTreeView* view = showing_fast() ? static_cast<QTreeView*>(fast_tree_) : static_cast<QTreeView*>(tree_);
    view->setHeaderHidden(!details);
    for (int column = COLUMN_EXTENSION; column <= COLUMN_MODIFIED; ++column)
        view->setColumnHidden(column, !details);
    if (showing_fast()) {
        const ModeLayout layout = fast_mode_layout(view_mode_);
        view->setIconSize(QSize(layout.icon, layout.icon));
        fast_mode_style_ = QStringLiteral("QTreeView::item { height: %1px; padding-top: 0px; padding-bottom: 0px; ")
                               .arg(layout.row);
        apply_fast_style();
    } else {
        const ModeLayout layout = tree_mode_layout(view_mode_);
        view->setIconSize(QSize(layout.icon, layout.icon));
        mode_style_ = QStringLiteral("QTreeWidget::item { height: %1px; padding-top: 0px; padding-bottom: 0px; }")
                          .arg(layout.row);
        apply_tree_style();
    }
    if (!details)
        view->setColumnWidth(COLUMN_NAME, std::max(340, view->viewport()->width() - 8));
    view->viewport()->update();
}

void PaneWidget::update_active_selection_visual(bool active)
{
    active_ = active;
    if (showing_fast())
        apply_fast_style();
    else
        apply_tree_style();
}

void PaneWidget::apply_fast_style()
{
    const UiColors c = main_->colors();
    const QString background = c[QStringLiteral("tree")];
    const QString selected = active_ ? c[QStringLiteral("selection")] : background;
    if (fast_mode_style_.isEmpty())
        fast_mode_style_ = QStringLiteral("QTreeView::item { height: 22px; padding-top: 0px; padding-bottom: 0px; ");
    fast_tree_->setStyleSheet(
        QStringLiteral("QTreeView { background: %1; color: %2; border: 1px solid %3; alternate-background-color: %1; }"
                       "QTreeView::viewport { background: %1; }")
            .arg(background, c[QStringLiteral("text")], c[QStringLiteral("border")]) +
        fast_mode_style_ + QStringLiteral("background: %1; }").arg(background) +
        QStringLiteral("QTreeView::item:selected { background: %1; color: %2; }"
                       "QTreeView::item:selected:!active { background: %1; }")
            .arg(selected, c[QStringLiteral("selection_text")]));
}

void PaneWidget::apply_tree_style()
{
    const UiColors c = main_->colors();
    const QString background = c[QStringLiteral("tree")];
    const QString selected = active_ ? c[QStringLiteral("selection")] : background;
    if (mode_style_.isEmpty())
        mode_style_ = QStringLiteral("QTreeWidget::item { height: 18px; padding-top: 0px; padding-bottom: 0px; }");
    const QString activity = QStringLiteral("QTreeWidget { background: %1; color: %2; }"
                                            "QTreeWidget::item:selected { background: %3; }"
                                            "QTreeWidget::item:selected:!active { background: %3; }")
                                 .arg(background, c[QStringLiteral("text")], selected);
    tree_->setStyleSheet(activity + mode_style_);
}

void PaneWidget::set_active_visual(bool active)
{
    const UiColors c = main_->colors();
    const QString name = objectName();
    const QString border = c[QStringLiteral("border")];
    QString style;
    if (active) {
        const QString frame = c.dark() ? QStringLiteral("#4f9dd9") : QStringLiteral("#173b63");
        const QString head = c.dark() ? QStringLiteral("#254c6d") : QStringLiteral("#34597f");
        style = QStringLiteral("QFrame#%1 { border: 2px solid %2; background: %3; color: %4; }"
                               "QFrame#%1 QTreeWidget { border: 1px solid %2; background: %5; color: %4; }"
                               "QFrame#%1 QHeaderView { background: %6; border-bottom: 2px solid %2; }"
                               "QFrame#%1 QHeaderView::section { background: %6; color: #ffffff; "
                               "border-right: 1px solid %7; }")
                    .arg(name, frame, c[QStringLiteral("panel")], c[QStringLiteral("text")], c[QStringLiteral("tree")],
                         head, border);
    } else {
        style = QStringLiteral("QFrame#%1 { border: 1px solid %2; background: %3; color: %4; }"
                               "QFrame#%1 QTreeWidget { border: 1px solid %2; background: %5; color: %4; }"
                               "QFrame#%1 QHeaderView { background: %6; border-bottom: 1px solid %2; }"
                               "QFrame#%1 QHeaderView::section { background: %6; color: %7; "
                               "border-right: 1px solid %2; }")
                    .arg(name, border, c[QStringLiteral("panel")], c[QStringLiteral("text")], c[QStringLiteral("tree")],
                         c[QStringLiteral("header")], c[QStringLiteral("header_text")]);
    }
    setStyleSheet(style);
}

}  // namespace velmor
