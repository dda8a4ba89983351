/*
 * Builds one file pane: a drive bar, a navigation row with search, an editable path line, a
 * PaneView and a selection summary. The pane owns the backend and the SelectionRules that the
 * view's model reads. Navigation goes through set_location, which normalizes a path, records
 * history, reloads the model and emits locationChanged when the place really changed. Backend
 * switches go through replace_backend, which creates fresh rules and clears the history. Entering
 * and leaving an archive swaps between LocalBackend and ZipBackend, and a one-second timer polls
 * the drive list to rebuild the drive bar, which is wrapped into one or two rows.
 */
#include "gui/panes/pane_widget.h"

#include "core/app/format.h"
#include "core/app/prompter.h"
#include "core/app/settings_values.h"
#include "core/backends/fs_path.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "gui/app/theme.h"
#include "gui/panes/item_roles.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/search_highlight_delegate.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace velmor {
namespace {

// Icon size and row height in pixels for a view mode.
struct ModeLayout {
    int icon;
    int row;
};

// Any mode other than "large" or "medium", including "details", gets 16 px icons in 22 px rows.
ModeLayout mode_layout(const QString& mode)
{
    if (mode == QLatin1String("large"))
        return {32, 38};
    if (mode == QLatin1String("medium"))
        return {24, 30};
    return {16, 22};
}

}  // namespace

// The rules share the new backend. build_ui must run before set_source because it creates view_.
// restore_sort_state runs after the sortIndicatorChanged connection and relies on
// restoring_sort_state_ to keep its own change from emitting sortChanged.
PaneWidget::PaneWidget(const QString& side, const AppContext& context, const Json& settings, QWidget* parent)
    : QFrame(parent), side_(side), context_(context), settings_(settings), backend_(std::make_shared<LocalBackend>()),
      rules_(std::make_shared<SelectionRules>(backend_))
{
    current_path_ = default_root();
    last_local_path_ = current_path_;
    build_ui();
    view_->pane_model()->set_source(backend_, rules_);
    connect(view_, &PaneView::paneActivated, this, &PaneWidget::activated);
    connect(view_, &PaneView::paneDropped, this, &PaneWidget::dropped);
    connect(view_, &PaneView::dropHover, this, &PaneWidget::dropHover);
    connect(view_->header(), &QHeaderView::sortIndicatorChanged, this, &PaneWidget::on_sort_indicator_changed);
    PaneModel* model = view_->pane_model();
    connect(model, &PaneModel::checksChanged, this, &PaneWidget::update_selection_label);
    connect(model, &PaneModel::childrenLoaded, this, &PaneWidget::update_selection_label);
    connect(model, &PaneModel::metadataSettled, this, &PaneWidget::update_selection_label);
    connect(check_all_btn_, &QPushButton::clicked, this, &PaneWidget::check_all_current);
    connect(clear_checks_btn_, &QPushButton::clicked, this, &PaneWidget::clear_checks);
    refresh_drive_buttons();
    drive_watch_timer_ = new QTimer(this);
    drive_watch_timer_->setInterval(1000);
    connect(drive_watch_timer_, &QTimer::timeout, this, &PaneWidget::_poll_drive_changes);
    drive_watch_timer_->start();
    restore_sort_state();
    set_location(current_path_);
}

PaneWidget::~PaneWidget() = default;

// Looks in the resource "icons" folder. A missing file or an image that loads as a null icon falls
// back to the style's standard pixmap; the fallback comes in as an int and is cast back.
QIcon PaneWidget::toolbar_icon(const QString& file_name, int fallback) const
{
    const auto path = resource_file(context_.paths.resource_dirs, {QStringLiteral("icons"), file_name});
    if (path) {
        const QIcon icon(*path);
        if (!icon.isNull())
            return icon;
    }
    return style()->standardIcon(static_cast<QStyle::StandardPixmap>(fallback));
}

void PaneWidget::build_ui()
{
    const UiColors c = ui_colors(*context_.platform);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("pane_") + side_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    drive_host_ = new QWidget(this);
    drive_host_->setObjectName(QStringLiteral("driveHost"));
    // A fixed 28 px fits one row of drive buttons; _layout_drive_buttons switches it to 56 px when
    // a second row is needed.
    drive_host_->setFixedHeight(28);
    // The bar wraps instead of widening the pane: its buttons never set the
    // pane's minimum width.
    drive_host_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* rows = new QVBoxLayout(drive_host_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (QWidget*& row_host : drive_row_hosts_) {
        row_host = new QWidget(drive_host_);
        row_host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(row_host);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        rows->addWidget(row_host);
    }
    // The second row host starts hidden and is shown only when the buttons overflow the first.
    drive_row_hosts_[1]->hide();
    layout->addWidget(drive_host_);

    auto* nav = new QHBoxLayout();
    const auto nav_button = [this](const QString& tip, const QString& file, QStyle::StandardPixmap fallback) {
        auto* button = new QToolButton(this);
        button->setToolTip(tip);
        button->setIcon(toolbar_icon(file, fallback));
        button->setFixedSize(26, 24);
        button->setIconSize(QSize(18, 18));
        return button;
    };
    up_btn_ = nav_button(QStringLiteral("이전 디렉토리"), QStringLiteral("Previouse.png"), QStyle::SP_ArrowBack);
    forward_btn_ = nav_button(QStringLiteral("앞 디렉토리"), QStringLiteral("forward.png"), QStyle::SP_ArrowForward);
    refresh_btn_ = nav_button(QStringLiteral("새로고침"), QStringLiteral("refresh.png"), QStyle::SP_BrowserReload);
    // up_btn_ walks back in the history rather than going to the parent folder.
    connect(up_btn_, &QToolButton::clicked, this, &PaneWidget::go_back);
    connect(forward_btn_, &QToolButton::clicked, this, &PaneWidget::go_forward);
    connect(refresh_btn_, &QToolButton::clicked, this, [this] { refresh_tree(); });
    nav->addWidget(up_btn_);
    nav->addWidget(forward_btn_);
    nav->addWidget(refresh_btn_);

    search_edit_ = new QLineEdit(this);
    search_edit_->setPlaceholderText(QStringLiteral("체크한 범위 내 키워드 검색"));
    search_edit_->setClearButtonEnabled(true);
    search_edit_->setToolTip(QStringLiteral("검색어 입력 후 Enter 또는 검색 버튼 · 공백 위치는 무시합니다"));
    search_btn_ = new QPushButton(QStringLiteral("검색"), this);
    search_btn_->setToolTip(QStringLiteral("체크된 파일에서 검색"));
    // The edit takes the button's height so the two line up.
    search_edit_->setFixedHeight(search_btn_->sizeHint().height());
    search_edit_->setObjectName(QStringLiteral("searchEdit"));
    search_btn_->setObjectName(QStringLiteral("searchButton"));
    // Enter and the button send the same signal with the raw text.
    connect(search_edit_, &QLineEdit::returnPressed, this, [this] { Q_EMIT searchRequested(this, search_edit_->text()); });
    connect(search_btn_, &QPushButton::clicked, this, [this] { Q_EMIT searchRequested(this, search_edit_->text()); });
    nav->addWidget(search_edit_, 1);
    nav->addWidget(search_btn_);

    backend_label_ = new QLabel(QStringLiteral("LOCAL"), this);
    backend_label_->setAlignment(Qt::AlignCenter);
    backend_label_->setMinimumWidth(120);
    backend_label_->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; background: %1; color: %2; "
                                                 "border: 1px solid %3; padding: 3px; }")
                                      .arg(c.header, c.header_text,
                                           c.border));
    nav->addWidget(backend_label_);
    layout->addLayout(nav);

    current_path_label_ = new QLineEdit(this);
    current_path_label_->setObjectName(QStringLiteral("currentPathLabel"));
    current_path_label_->setMinimumHeight(20);
    current_path_label_->setStyleSheet(QStringLiteral("QLineEdit#currentPathLabel { background: %1; color: %2; "
                                                      "border: 1px solid %3; padding: 1px 4px; }")
                                           .arg(c.input, c.text,
                                                c.border));
    // The filter handles Escape and focus changes for the path line.
    current_path_label_->installEventFilter(this);
    // Focus moves to the tree only when the typed path was accepted; after a warning it stays in
    // the line.
    connect(current_path_label_, &QLineEdit::returnPressed, this, [this] {
        if (go_to_typed_path(current_path_label_->text()))
            view_->setFocus();
    });
    layout->addWidget(current_path_label_);

    view_ = new PaneView(this, this);
    // The row used for the parent folder shares the back button's image.
    view_->pane_model()->set_parent_icon(toolbar_icon(QStringLiteral("Previouse.png"), QStyle::SP_FileDialogToParent));
    layout->addWidget(view_, 1);

    auto* info = new QHBoxLayout();
    selection_label_ = new QLabel(QStringLiteral("용량: 0 B / 0 B    파일: 0 / 0    폴더: 0 / 0"), this);
    check_all_btn_ = new QPushButton(QStringLiteral("전체 체크"), this);
    clear_checks_btn_ = new QPushButton(QStringLiteral("체크 해제"), this);
    info->addWidget(selection_label_);
    info->addStretch(1);
    info->addWidget(check_all_btn_);
    info->addWidget(clear_checks_btn_);
    layout->addLayout(info);
    // Runs last because it styles view_, which must already exist.
    apply_view_style();
}

// With a backslash separator, the root is the drive of the working directory; for example, a
// working directory of "D:\work" gives "D:\". A working directory with no drive letter gives
// "C:\", and other systems get "/".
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

// A path that fails to normalize, by throwing or by coming back empty, leaves everything
// unchanged. moved is also true when only the backend changed, for example "/" in a different
// archive.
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
    const bool moved = normalized != current_path_ || backend_.get() != shown_backend_;
    shown_backend_ = backend_.get();
    current_path_ = normalized;
    current_path_label_->setText(normalized);
    current_path_label_->setToolTip(normalized);
    // Walking the history passes record=false so the entries after the current one survive.
    if (record)
        record_history(normalized);
    else
        update_nav_buttons();
    // At an archive's root, "[..]" leads out of the archive.
    const bool archive_root = zip_backend() != nullptr && normalized == QLatin1String("/");
    view_->pane_model()->set_directory(normalized, archive_root);
    // The shown folder's own top row is expanded and made current after each load.
    view_->expand_current_root();
    update_selection_label();
    _update_drive_button_states();
    if (moved)
        Q_EMIT locationChanged(this);
}

// Visiting the current entry again adds nothing. Otherwise the forward entries are dropped; for
// example, [A,B,C] at index 1 visiting D becomes [A,B,D] at index 2.
void PaneWidget::record_history(const QString& path)
{
    const QString normalized = backend_->normalize(path);
    if (nav_history_index_ >= 0 && nav_history_index_ < nav_history_.size() &&
        nav_history_.at(nav_history_index_) == normalized) {
        update_nav_buttons();
        return;
    }
    while (nav_history_.size() > nav_history_index_ + 1)
        nav_history_.removeLast();
    nav_history_.append(normalized);
    nav_history_index_ = static_cast<int>(nav_history_.size()) - 1;
    update_nav_buttons();
}

// Called from replace_backend, so the history never mixes paths of two backends.
void PaneWidget::reset_history()
{
    nav_history_.clear();
    nav_history_index_ = -1;
    update_nav_buttons();
}

void PaneWidget::update_nav_buttons()
{
    up_btn_->setEnabled(nav_history_index_ > 0);
    forward_btn_->setEnabled(nav_history_index_ + 1 < nav_history_.size());
}

void PaneWidget::go_back()
{
    if (nav_history_index_ <= 0)
        return;
    --nav_history_index_;
    set_location(nav_history_.at(nav_history_index_), false);
}

void PaneWidget::go_forward()
{
    if (nav_history_index_ + 1 >= nav_history_.size())
        return;
    ++nav_history_index_;
    set_location(nav_history_.at(nav_history_index_), false);
}

void PaneWidget::go_up()
{
    // At an archive's root the parent is the folder on disk, so the pane leaves the archive.
    if (zip_backend() != nullptr && current_path_ == QLatin1String("/")) {
        leave_archive();
        return;
    }
    const QString parent = backend_->dirname(current_path_);
    // dirname of a root returns the root itself, which stops the climb.
    if (parent == current_path_)
        return;
    const QString came_from = current_path_;
    set_location(parent);
    // The folder just left is where the user's eye is: it becomes current.
    select_visible_path(came_from);
}

ZipBackend* PaneWidget::zip_backend() const
{
    return dynamic_cast<ZipBackend*>(backend_.get());
}

// Works only from the local backend. The return folder is set before opening and cleared again if
// ZipBackend throws a UserError, which is shown to the user.
void PaneWidget::enter_archive(const QString& path)
{
    if (!is_local(*backend_))
        return;
    const QString archive = backend_->normalize(path);
    archive_return_path_ = backend_->dirname(archive);
    std::shared_ptr<ZipBackend> zip;
    try {
        zip = std::make_shared<ZipBackend>(archive);
    } catch (const UserError& error) {
        context_.prompter->critical(QStringLiteral("압축파일 열기 실패"), error.message());
        archive_return_path_.clear();
        return;
    }
    last_local_path_ = current_path_;
    show_backend(zip, QStringLiteral("/"));
}

void PaneWidget::leave_archive()
{
    ZipBackend* zip = zip_backend();
    if (zip == nullptr)
        return;
    const QString archive = zip->archive_path();
    // Without a remembered folder the archive's own folder on disk is used.
    const QString back = archive_return_path_.isEmpty() ? LocalBackend().dirname(archive) : archive_return_path_;
    zip->close();
    archive_return_path_.clear();
    show_backend(std::make_shared<LocalBackend>(), back);
    // Selecting the archive is deferred to the next event-loop turn, after the local listing was
    // requested. select_path keeps it pending if the row has not arrived yet.
    QTimer::singleShot(0, this, [this, archive] { select_visible_path(archive); });
}

void PaneWidget::open_file(const QString& path)
{
    // Only on the local backend does a name ending in ".zip", in any case, open as an archive;
    // everything else is handed on through openRequested.
    if (is_local(*backend_) && path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        enter_archive(path);
    else
        Q_EMIT openRequested(this, path);
}

void PaneWidget::replace_backend(std::shared_ptr<Backend> backend)
{
    // Emitted before the swap, so receivers still see the old backend and rules.
    Q_EMIT backendLeaving(this);
    backend_ = std::move(backend);
    // Every switch starts with empty rules, so the checks of the previous backend are dropped.
    rules_ = std::make_shared<SelectionRules>(backend_);
    view_->pane_model()->set_source(backend_, rules_);
    backend_label_->setText(backend_->display_name());
    reset_history();
}

QAbstractItemView* PaneWidget::current_view() const
{
    return view_;
}

QHeaderView* PaneWidget::current_header() const
{
    return view_->header();
}

const SelectionRules& PaneWidget::current_drag_rules() const
{
    return view_->current_drag_rules();
}

void PaneWidget::show_backend(std::shared_ptr<Backend> backend, const QString& path)
{
    replace_backend(std::move(backend));
    set_location(path);
}

void PaneWidget::switch_to_local(const QString& path)
{
    // Switching to local always closes an open archive, whatever the target path.
    if (ZipBackend* zip = zip_backend())
        zip->close();
    archive_return_path_.clear();
    auto local = std::make_shared<LocalBackend>();
    QString target = local->normalize(path);
    // A drive letter's button returns to where the other pane already is on
    // that drive rather than to the bare root.
    const bool drive_root = local->sep() == QLatin1Char('\\') && target.size() == 3 && target.at(1) == QLatin1Char(':');
    if (drive_root && partner_ != nullptr && is_local(partner_->backend()) &&
        partner_->current_path().startsWith(target.left(2), Qt::CaseInsensitive))
        target = partner_->current_path();
    replace_backend(local);
    last_local_path_ = target;
    set_location(target);
}

void PaneWidget::show_backend_with_rules(std::shared_ptr<Backend> backend, const Json& rules, const QString& path)
{
    // Leaving a local folder remembers it as the way back; leaving an archive closes it.
    if (ZipBackend* zip = zip_backend()) {
        zip->close();
        archive_return_path_.clear();
    } else if (is_local(*backend_)) {
        last_local_path_ = current_path_;
    }
    replace_backend(std::move(backend));
    // The rules are assigned in place through rules_, so the model keeps the object set_source
    // gave it. An empty or non-object JSON keeps the fresh empty rules.
    if (rules.is_object() && !rules.empty()) {
        *rules_ = SelectionRules::from_json(backend_, rules);
        view_->pane_model()->refresh_checks();
    }
    set_location(path);
}

void PaneWidget::refresh_tree(const QString& make_current)
{
    // The current row, the expansions and the scroll are read before set_location reloads the
    // model.
    const QString current = make_current.isEmpty() ? view_->current_path() : make_current;
    QStringList expanded = view_->expanded_paths();
    const int scroll = view_->verticalScrollBar()->value();
    // A row to make current inside a folder never opened: open the folders
    // down to it, so it can be shown at all.
    if (!make_current.isEmpty()) {
        // Walks up from the new row's folder while is_ancestor(current_path_, up, false) holds and
        // the folder is not already listed; for /x/a/b/f shown under /x it starts with /x/a/b.
        for (QString up = backend_->dirname(make_current);
             backend_->is_ancestor(current_path_, up, false) && !expanded.contains(up); up = backend_->dirname(up))
            expanded.append(up);
    }
    // record=false keeps the history as it is; it only updates the buttons.
    set_location(current_path_, false);
    view_->expand_when_listed(expanded);
    // Not centered; select_path keeps the request pending if the row is still being listed.
    if (!current.isEmpty())
        view_->select_path(backend_->normalize(current), false);
    // A new row is brought into sight; otherwise the list stays where it was.
    if (make_current.isEmpty())
        view_->restore_scroll_when_listed(scroll);
}

// Only Escape is consumed; every event, including focus events, still goes on to QFrame.
bool PaneWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == current_path_label_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            current_path_label_->setText(current_path_);
            view_->setFocus();
            return true;
        }
        // Typing a path makes this the pane the user works in.
        if (event->type() == QEvent::FocusIn)
            Q_EMIT activated(this);
        // Leaving the line without Enter abandons what was typed; a message box
        // taking the focus (a bad path) leaves it for mending.
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                current_path_label_->setText(current_path_);
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Returns false only after the warning, which keeps the focus in the line. An empty entry just
// restores the shown path and counts as success.
bool PaneWidget::go_to_typed_path(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        current_path_label_->setText(current_path_);
        return true;
    }
    QString target;
    try {
        // A path that throws, or names nothing, ends up empty and falls to the checks below.
        target = backend_->normalize(text);
        if (!target.isEmpty() && !backend_->exists(target))
            target.clear();
    } catch (const std::exception&) {
        target.clear();
    }
    // Inside an archive, a folder of the disk is what a full path means.
    if (target.isEmpty() && zip_backend() != nullptr && QDir::isAbsolutePath(text) && QFileInfo(text).isDir()) {
        switch_to_local(text);
        return true;
    }
    if (target.isEmpty()) {
        context_.prompter->warning(QStringLiteral("경로 이동 실패"),
                                   QStringLiteral("경로를 찾을 수 없습니다.\n") + text);
        current_path_label_->setFocus();
        return false;
    }
    if (backend_->is_dir(target)) {
        set_location(target);
        return true;
    }
    if (is_local(*backend_) && target.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        enter_archive(target);
        return true;
    }
    // A plain file opens its folder with the file made current; for example, "C:\a\b.txt" shows
    // "C:\a" and selects b.txt.
    set_location(backend_->dirname(target));
    select_visible_path(target);
    return true;
}

QString PaneWidget::current_item_path() const
{
    return view_->current_path();
}

// Without a current entry row the shown folder is used; a file gives its folder.
QString PaneWidget::selected_destination_dir() const
{
    const PaneRow* row = view_->current_row_data();
    if (row == nullptr || !row->is_entry())
        return current_path_;
    const QString path = view_->pane_model()->row_path(*row);
    return row->is_dir ? path : backend_->dirname(path);
}

void PaneWidget::select_visible_path(const QString& path)
{
    view_->select_path(backend_->normalize(path));
}

QStringList PaneWidget::expanded_paths() const
{
    return view_->expanded_paths();
}

void PaneWidget::restore_expanded(const QStringList& paths)
{
    view_->expand_when_listed(paths);
}

void PaneWidget::replace_rules(const Json& map)
{
    // Unlike show_backend_with_rules, this makes a new rules object, so the model has to be given
    // it again through set_source.
    rules_ = std::make_shared<SelectionRules>(SelectionRules::from_json(backend_, map));
    view_->pane_model()->set_source(backend_, rules_);
    refresh_all_visuals();
}

void PaneWidget::load_folders(const QStringList& paths)
{
    view_->load_when_listed(paths);
}

void PaneWidget::close_backend()
{
    // SFTP connections close here too once panes can show them.
    if (ZipBackend* zip = zip_backend())
        zip->close();
}

// For local paths, symlink_status lets a broken link still count as existing. A link that is not a
// folder gets size -1, and mtime is seconds since the epoch as a double. Paths that fail this, and
// other backends, ask the backend instead and get mtime 0.
Entry PaneWidget::search_result_entry(const QString& path) const
{
    Entry entry;
    entry.path = backend_->normalize(path);
    entry.name = backend_->basename(entry.path);
    if (is_local(*backend_)) {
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

void PaneWidget::refresh_all_visuals()
{
    view_->pane_model()->refresh_checks();
    view_->viewport()->update();
}

void PaneWidget::check_all_current()
{
    // The whole shown folder is checked with a single rule on current_path_, not a rule per row.
    rules_->set(current_path_, true, true);
    refresh_all_visuals();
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
    // Returns quietly if it is called before the label exists.
    if (selection_label_ == nullptr)
        return;
    qint64 total_bytes = 0, total_files = 0, total_folders = 0;
    qint64 selected_bytes = 0, selected_files = 0, selected_folders = 0;
    {
        const PaneModel* model = view_->pane_model();
        const QString root_key = backend_->path_key(model->root_path());
        // Totals count only the direct children of the top row for the shown folder. Folders add
        // no bytes, and files with a negative size add none either.
        for (const auto& top : model->root_rows()) {
            if (top->parent_nav || backend_->path_key(model->row_path(*top)) != root_key)
                continue;
            for (const auto& child : top->children) {
                if (!child->is_entry())
                    continue;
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
    }
    const bool local = is_local(*backend_);
    // Selected counts come from the rules' selected roots, and folders add no bytes. On a
    // non-local backend files are counted without an existence check or size, so their bytes stay
    // 0. Paths that throw are left out.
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

void PaneWidget::restore_sort_state()
{
    const int column = read_sort_column(settings_, side_);
    const Qt::SortOrder order = read_sort_descending(settings_, side_) ? Qt::DescendingOrder : Qt::AscendingOrder;
    // The flag keeps setSortIndicator's own signal from being reported as a user change in
    // on_sort_indicator_changed.
    restoring_sort_state_ = true;
    view_->pane_model()->sort(column, order);
    view_->header()->setSortIndicator(column, order);
    restoring_sort_state_ = false;
}

void PaneWidget::on_sort_indicator_changed(int column, Qt::SortOrder order)
{
    if (restoring_sort_state_)
        return;
    // The column is clamped to 0..SORT_COLUMN_COUNT-1 before being reported.
    Q_EMIT sortChanged(this, std::clamp(column, 0, SORT_COLUMN_COUNT - 1), order);
}

void PaneWidget::set_view_mode(const QString& mode)
{
    view_mode_ = normalize_view_mode(mode);
    apply_view_mode();
}

void PaneWidget::apply_view_mode()
{
    const bool details = view_mode_ == QLatin1String("details");
    // The other modes stretch the name column over the whole width; the
    // detail columns get back the widths they had when details were left.
    if (!details && !view_->isHeaderHidden()) {
        detail_widths_.clear();
        for (int column = 0; column <= COLUMN_MODIFIED; ++column)
            detail_widths_.append(view_->columnWidth(column));
    }
    view_->setHeaderHidden(!details);
    for (int column = COLUMN_EXTENSION; column <= COLUMN_MODIFIED; ++column)
        view_->setColumnHidden(column, !details);
    const ModeLayout layout = mode_layout(view_mode_);
    view_->setIconSize(QSize(layout.icon, layout.icon));
    // Left without a closing brace; apply_view_style appends the item background and closes the
    // rule.
    mode_style_ = QStringLiteral("QTreeView::item { height: %1px; padding-top: 0px; padding-bottom: 0px; ").arg(layout.row);
    apply_view_style();
    // In the other modes the name column fills the viewport width, but never less than 340 px.
    if (!details)
        view_->setColumnWidth(COLUMN_NAME, std::max(340, view_->viewport()->width() - 8));
    else if (!detail_widths_.isEmpty())
        for (int column = 0; column < detail_widths_.size(); ++column)
            view_->setColumnWidth(column, detail_widths_.at(column));
    view_->viewport()->update();
}

void PaneWidget::update_active_selection_visual(bool active)
{
    active_ = active;
    apply_view_style();
}

void PaneWidget::apply_view_style()
{
    const UiColors c = ui_colors(*context_.platform);
    const QString background = c.tree;
    // An inactive pane paints its selected row in the tree background, so only the active pane
    // shows a selection.
    const QString selected = active_ ? c.selection : background;
    // Used until a view mode has been applied; it matches the 22 px small layout.
    if (mode_style_.isEmpty())
        mode_style_ = QStringLiteral("QTreeView::item { height: 22px; padding-top: 0px; padding-bottom: 0px; ");
    view_->setStyleSheet(
        QStringLiteral("QTreeView { background: %1; color: %2; border: 1px solid %3; alternate-background-color: %1; }"
                       "QTreeView::viewport { background: %1; }")
            .arg(background, c.text, c.border) +
        mode_style_ + QStringLiteral("background: %1; }").arg(background) +
        // No text colour here: a style-sheet colour would paint over the red of
        // a checked row; the palette gives the selection its text colour and
        // the delegate keeps the red.
        QStringLiteral("QTreeView::item:selected { background: %1; }"
                       "QTreeView::item:selected:!active { background: %1; }")
            .arg(selected) +
        QStringLiteral("QTreeView:disabled { color: %1; }").arg(c.disabled_text));
    // The selection's text colour comes through the palette so the style sheet does not set a text
    // colour on items.
    QPalette palette = view_->palette();
    palette.setColor(QPalette::HighlightedText, QColor(c.selection_text));
    view_->setPalette(palette);
    if (auto* delegate = qobject_cast<SearchHighlightDelegate*>(view_->itemDelegate()))
        delegate->set_check_border(QColor(c.check_border));
}

void PaneWidget::set_active_visual(bool active)
{
    const UiColors c = ui_colors(*context_.platform);
    // Every selector is scoped to this frame's object name, set in build_ui to "pane_" plus the
    // side, so the two panes style independently.
    const QString name = objectName();
    const QString border = c.border;
    QString style;
    if (active) {
        const QString frame = c.is_dark ? QStringLiteral("#4f9dd9") : QStringLiteral("#173b63");
        const QString head = c.is_dark ? QStringLiteral("#254c6d") : QStringLiteral("#34597f");
        style = QStringLiteral("QFrame#%1 { border: 2px solid %2; background: %3; color: %4; }"
                               "QFrame#%1 QTreeView { border: 1px solid %2; background: %5; color: %4; }"
                               "QFrame#%1 QHeaderView { background: %6; border-bottom: 2px solid %2; }"
                               "QFrame#%1 QHeaderView::section { background: %6; color: #ffffff; "
                               "border-right: 1px solid %7; }")
                    .arg(name, frame, c.panel, c.text, c.tree,
                         head, border);
    } else {
        style = QStringLiteral("QFrame#%1 { border: 1px solid %2; background: %3; color: %4; }"
                               "QFrame#%1 QTreeView { border: 1px solid %2; background: %5; color: %4; }"
                               "QFrame#%1 QHeaderView { background: %6; border-bottom: 1px solid %2; }"
                               "QFrame#%1 QHeaderView::section { background: %6; color: %7; "
                               "border-right: 1px solid %2; }")
                    .arg(name, border, c.panel, c.text, c.tree,
                         c.header, c.header_text);
    }
    // The colours above hold in every state; a child that cannot be used (the
    // search field and button until searching arrives) must still look it.
    style += QStringLiteral("QFrame#%1 *:disabled { color: %2; }").arg(name, c.disabled_text);
    setStyleSheet(style);
}

namespace {

// Shared by the drive buttons and the SFTP button; the :checked rule marks the drive or connection
// the pane shows.
const char* const DRIVE_STYLE =
    "QToolButton{border:1px solid transparent;background:transparent;padding:0;margin:0;border-radius:3px;}"
    "QToolButton:hover{border:1px solid #9bb7cf;background:#e7f2fb;}"
    "QToolButton:pressed{border:1px solid #557a9c;background:#c8e2f5;}"
    "QToolButton:checked{border:1px solid #244f78;background:#b9dcf3;}";

bool windows_style()
{
    return LocalBackend().sep() == QLatin1Char('\\');
}

// Disk and any value not matched above get the disk word.
QString kind_word(platform::DriveKind kind)
{
    switch (kind) {
    case platform::DriveKind::Removable:
        return QStringLiteral("USB/이동식");
    case platform::DriveKind::Network:
        return QStringLiteral("네트워크");
    case platform::DriveKind::Disk:
        break;
    }
    return QStringLiteral("디스크");
}

}  // namespace

// If the platform reports no drives, a single disk at default_root is used so the bar is never
// empty.
QList<platform::Drive> PaneWidget::local_drives() const
{
    QList<platform::Drive> drives = context_.platform->local_drives();
    if (drives.isEmpty())
        drives.append({default_root(), platform::DriveKind::Disk});
    return drives;
}

QIcon PaneWidget::_drive_icon(platform::DriveKind kind, bool /*active*/) const
{
    switch (kind) {
    case platform::DriveKind::Removable:
        return toolbar_icon(QStringLiteral("usb.png"), QStyle::SP_DriveFDIcon);
    case platform::DriveKind::Network:
        return toolbar_icon(QStringLiteral("net_disk.png"), QStyle::SP_DriveNetIcon);
    case platform::DriveKind::Disk:
        break;
    }
    return toolbar_icon(QStringLiteral("disk.png"), QStyle::SP_DriveHDIcon);
}

// Buttons are checkable but not auto-exclusive; _update_drive_button_states sets their checked
// state. On Windows the label is the lower-case letter on a 39 px button; elsewhere it is the last
// path component, for example "/media/usb0" shows "usb0", and "/" stays "/".
QToolButton* PaneWidget::make_drive_button(const platform::Drive& drive)
{
    auto* button = new QToolButton(drive_host_);
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(20, 20));
    QString text;
    if (windows_style()) {
        button->setFixedSize(39, 27);
        text = drive.path.left(1).toLower();
    } else {
        button->setFixedSize(62, 27);
        const QString last = drive.path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        text = drive.path == QLatin1String("/") ? drive.path : (last.isEmpty() ? drive.path : last);
    }
    button->setText(text);
    button->setToolTip(kind_word(drive.kind) + QStringLiteral(": ") + drive.path);
    button->setIcon(_drive_icon(drive.kind, false));
    button->setStyleSheet(QLatin1String(DRIVE_STYLE));
    const QString path = drive.path;
    connect(button, &QToolButton::clicked, this, [this, path] {
        switch_to_local(path);
        _update_drive_button_states();  // also when the pane was there already
    });
    return button;
}

void PaneWidget::add_bar_buttons()
{
    // The four fixed buttons come after the drive buttons in drive_widgets_, so they wrap with
    // them.
    network_search_btn_ = new QToolButton(drive_host_);
    network_search_btn_->setIcon(toolbar_icon(QStringLiteral("network_search.png"), QStyle::SP_DriveNetIcon));
    network_search_btn_->setIconSize(QSize(22, 22));
    network_search_btn_->setFixedSize(30, 27);
    network_search_btn_->setToolTip(QStringLiteral("Windows 네트워크 공유 찾기"));
    network_search_btn_->setStyleSheet(QStringLiteral(
        "QToolButton{border:0;background:transparent;padding:0;margin:0;}"
        "QToolButton:hover{background:#dcecf8;border:1px solid #9bbbd3;}"
        "QToolButton:pressed{background:#c5dfef;border:1px solid #6f9dbd;}"));
    connect(network_search_btn_, &QToolButton::clicked, this, &PaneWidget::networkSearchRequested);

    network_connect_btn_ = new QToolButton(drive_host_);
    network_connect_btn_->setIcon(toolbar_icon(QStringLiteral("net_disk.png"), QStyle::SP_DriveNetIcon));
    network_connect_btn_->setIconSize(QSize(22, 22));
    network_connect_btn_->setFixedSize(30, 27);
    network_connect_btn_->setToolTip(QStringLiteral("네트워크 디스크 연결 / 연결 끊기"));
    network_connect_btn_->setStyleSheet(QStringLiteral(
        "QToolButton{border:0px;background:transparent;padding:0px;margin:0px;}"
        "QToolButton:hover{border:0px;background:transparent;}"
        "QToolButton:pressed{border:0px;background:transparent;}"
        "QToolButton::menu-indicator{image:none;width:0px;height:0px;subcontrol-position:none;}"));
    connect(network_connect_btn_, &QToolButton::clicked, this, [this] {
        // The position under the button is sent along so the receiver can place a menu there.
        Q_EMIT networkConnectRequested(network_connect_btn_->mapToGlobal(QPoint(0, network_connect_btn_->height())));
    });

    sftp_btn_ = new QToolButton(drive_host_);
    sftp_btn_->setObjectName(QStringLiteral("sftpButton"));
    sftp_btn_->setCheckable(true);
    sftp_btn_->setIcon(toolbar_icon(QStringLiteral("sftp.png"), QStyle::SP_DriveNetIcon));
    sftp_btn_->setIconSize(QSize(24, 24));
    sftp_btn_->setFixedSize(32, 27);
    sftp_btn_->setToolTip(QStringLiteral("SFTP · 저장된 서버 목록 / 새 연결"));
    sftp_btn_->setStyleSheet(QLatin1String(DRIVE_STYLE) + QStringLiteral("QToolButton::menu-indicator{image:none;width:0px;}"
                                                            // The arrow part of the split button: without a
                                                            // rule of its own the style paints it solid.
                                                            "QToolButton::menu-button{border:0px;background:transparent;width:8px;}"));
    sftp_menu_ = new QMenu(sftp_btn_);
    connect(sftp_menu_, &QMenu::aboutToShow, this, &PaneWidget::rebuild_sftp_menu);
    sftp_btn_->setMenu(sftp_menu_);
    // The main part emits clicked, and the arrow opens the menu, which is rebuilt on aboutToShow.
    sftp_btn_->setPopupMode(QToolButton::MenuButtonPopup);
    connect(sftp_btn_, &QToolButton::clicked, this, [this] {
        _update_drive_button_states();  // the click toggled it; the pane decides
        Q_EMIT sftpActivateRequested();
    });

    sftp_disconnect_btn_ = new QToolButton(drive_host_);
    sftp_disconnect_btn_->setObjectName(QStringLiteral("sftpDisconnectButton"));
    const auto icon_file = resource_file(context_.paths.resource_dirs, {QStringLiteral("icons"), QStringLiteral("sftp_disconnect.png")});
    if (icon_file && !QIcon(*icon_file).isNull()) {
        sftp_disconnect_btn_->setIcon(QIcon(*icon_file));
        sftp_disconnect_btn_->setIconSize(QSize(20, 20));
    } else {
        sftp_disconnect_btn_->setText(QStringLiteral("×"));
    }
    sftp_disconnect_btn_->setFixedSize(26, 27);
    sftp_disconnect_btn_->setToolTip(QStringLiteral("현재 SFTP 연결 끊기"));
    sftp_disconnect_btn_->setStyleSheet(QStringLiteral(
        "QToolButton{border:1px solid transparent;background:transparent;padding:0;}"
        "QToolButton:hover{border:1px solid #c66;background:#ffe8e8;}"));
    // Hidden until _update_drive_button_states finds an SFTP backend.
    sftp_disconnect_btn_->hide();
    connect(sftp_disconnect_btn_, &QToolButton::clicked, this, &PaneWidget::sftpDisconnectRequested);

    for (QWidget* widget : {static_cast<QWidget*>(network_search_btn_), static_cast<QWidget*>(network_connect_btn_),
                            static_cast<QWidget*>(sftp_btn_), static_cast<QWidget*>(sftp_disconnect_btn_)})
        drive_widgets_.append(widget);
}

void PaneWidget::refresh_drive_buttons()
{
    // Old widgets are detached and hidden at once but deleted only later by the event loop. The
    // SFTP menu is a child of its button and goes with it.
    for (QWidget* widget : std::as_const(drive_widgets_)) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    drive_widgets_.clear();
    drive_buttons_.clear();
    // The pointers are reset so calls made before add_bar_buttons recreates the buttons see null.
    sftp_btn_ = sftp_disconnect_btn_ = network_search_btn_ = network_connect_btn_ = nullptr;
    sftp_menu_ = nullptr;

    const QList<platform::Drive> drives = local_drives();
    known_drives_.clear();
    for (const platform::Drive& drive : drives) {
        known_drives_.append(drive.path);
        QToolButton* button = make_drive_button(drive);
        drive_buttons_.append({drive.path, drive.kind, button});
        drive_widgets_.append(button);
    }
    add_bar_buttons();
    rebuild_sftp_menu();
    _layout_drive_buttons();
    _update_drive_button_states();
}

// Greedy wrap: fixed-size widgets count their fixed width, others their size hint, and the first
// row always takes at least one widget. For example, with 200 px available, 39 px buttons and 3 px
// spacing, the first four fit (used reaches 168, and 168+39 > 200), so the rest go to the second
// row. Everything that overflows goes there, with no third row.
void PaneWidget::_layout_drive_buttons()
{
    if (drive_row_hosts_[0] == nullptr)
        return;
    QBoxLayout* rows[2] = {static_cast<QBoxLayout*>(drive_row_hosts_[0]->layout()),
                           static_cast<QBoxLayout*>(drive_row_hosts_[1]->layout())};
    // Deleting a layout item does not delete its widget, so the buttons survive to be added again.
    for (QBoxLayout* row : rows)
        while (QLayoutItem* item = row->takeAt(0))
            delete item;
    if (drive_widgets_.isEmpty()) {
        drive_row_hosts_[1]->hide();
        drive_host_->setFixedHeight(28);
        return;
    }
    const int available = std::max(80, drive_host_->contentsRect().width());
    int used = 0;
    int first_row_count = 0;
    bool second = false;
    const int spacing = rows[0]->spacing();
    for (QWidget* widget : std::as_const(drive_widgets_)) {
        const int width = std::max(1, widget->minimumWidth() == widget->maximumWidth() ? widget->maximumWidth()
                                                                                          : widget->sizeHint().width());
        if (!second && first_row_count > 0 && used + width > available)
            second = true;
        if (second) {
            rows[1]->addWidget(widget);
        } else {
            rows[0]->addWidget(widget);
            used += width + spacing;
            ++first_row_count;
        }
    }
    drive_row_hosts_[1]->setVisible(second);
    drive_host_->setFixedHeight(second ? 56 : 28);
}

void PaneWidget::_poll_drive_changes()
{
    QStringList paths;
    for (const platform::Drive& drive : local_drives())
        paths.append(drive.path);
    // The lists are compared in order, so a change in the order of drives also rebuilds the bar.
    if (paths != known_drives_)
        refresh_drive_buttons();
}

bool PaneWidget::shows_sftp() const
{
    return backend_ && is_sftp(*backend_);
}

void PaneWidget::_update_drive_button_states()
{
    const bool local = backend_ && is_local(*backend_);
    const bool windows = windows_style();
    // For example, on Windows a local path "d:\x" gives "D:", which matches the drive "D:\".
    const QString location = !local ? QString() : windows ? current_path_.left(2).toUpper() : current_path_;
    for (const DriveButton& drive : std::as_const(drive_buttons_)) {
        bool pressed = false;
        if (local && !location.isEmpty()) {
            // Elsewhere a drive is pressed when the location equals it or lies below it. "/" is
            // pressed whenever the backend is local, next to any deeper mount that also matches.
            if (windows)
                pressed = drive.path.left(2).toUpper() == location;
            else
                pressed = location == drive.path || drive.path == QLatin1String("/") ||
                          location.startsWith(drive.path + QLatin1Char('/'));
        }
        drive.button->setChecked(pressed);
        drive.button->setIcon(_drive_icon(drive.kind, pressed));
    }
    const bool sftp = shows_sftp();
    if (sftp_btn_ != nullptr)
        sftp_btn_->setChecked(sftp);
    if (sftp_disconnect_btn_ != nullptr)
        sftp_disconnect_btn_->setVisible(sftp);
}

void PaneWidget::rebuild_sftp_menu()
{
    if (sftp_menu_ == nullptr)
        return;
    // clear() removes the actions; submenus that are direct children are scheduled for deletion
    // separately before receivers refill the menu through sftpMenuRequested.
    sftp_menu_->clear();
    for (QMenu* sub : sftp_menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    Q_EMIT sftpMenuRequested(sftp_menu_);
}

void PaneWidget::open_sftp_menu()
{
    if (sftp_btn_ == nullptr || sftp_menu_ == nullptr)
        return;
    rebuild_sftp_menu();
    sftp_menu_->popup(sftp_btn_->mapToGlobal(QPoint(0, sftp_btn_->height())));
}

void PaneWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Wrapping is deferred to the next event-loop turn, after the pane's layout has resized
    // drive_host_, so contentsRect sees the new width.
    QTimer::singleShot(0, this, &PaneWidget::_layout_drive_buttons);
}

}  // namespace velmor
