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

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace velmor {
namespace {

struct ModeLayout {
    int icon;
    int row;
};

ModeLayout mode_layout(const QString& mode)
{
    if (mode == QLatin1String("large"))
        return {32, 38};
    if (mode == QLatin1String("medium"))
        return {24, 30};
    return {16, 22};
}

}  // namespace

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
    restore_sort_state();
    set_location(current_path_);
}

PaneWidget::~PaneWidget() = default;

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
        button->setIcon(toolbar_icon(file, fallback));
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
    search_edit_->setObjectName(QStringLiteral("searchEdit"));
    search_btn_->setObjectName(QStringLiteral("searchButton"));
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

    current_path_label_ = new QLabel(this);
    current_path_label_->setObjectName(QStringLiteral("currentPathLabel"));
    current_path_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    current_path_label_->setMinimumHeight(20);
    current_path_label_->setContentsMargins(4, 0, 4, 0);
    current_path_label_->setStyleSheet(QStringLiteral("QLabel#currentPathLabel { background: %1; color: %2; "
                                                      "border: 1px solid %3; padding: 1px 4px; }")
                                           .arg(c.input, c.text,
                                                c.border));
    layout->addWidget(current_path_label_);

    view_ = new PaneView(this, this);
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
    apply_view_style();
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
    if (record)
        record_history(normalized);
    else
        update_nav_buttons();
    // At an archive's root, "[..]" leads out of the archive.
    const bool archive_root = zip_backend() != nullptr && normalized == QLatin1String("/");
    view_->pane_model()->set_directory(normalized, archive_root);
    view_->expand_current_root();
    update_selection_label();
    if (moved)
        Q_EMIT locationChanged(this);
}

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
    const QString back = archive_return_path_.isEmpty() ? LocalBackend().dirname(archive) : archive_return_path_;
    zip->close();
    archive_return_path_.clear();
    show_backend(std::make_shared<LocalBackend>(), back);
    QTimer::singleShot(0, this, [this, archive] { select_visible_path(archive); });
}

void PaneWidget::open_file(const QString& path)
{
    if (is_local(*backend_) && path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        enter_archive(path);
    else
        Q_EMIT openRequested(this, path);
}

void PaneWidget::replace_backend(std::shared_ptr<Backend> backend)
{
    backend_ = std::move(backend);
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
    if (ZipBackend* zip = zip_backend())
        zip->close();
    archive_return_path_.clear();
    auto local = std::make_shared<LocalBackend>();
    const QString target = local->normalize(path);
    replace_backend(local);
    last_local_path_ = target;
    set_location(target);
}

void PaneWidget::refresh_tree()
{
    const QString current = view_->current_path();
    const QStringList expanded = view_->expanded_paths();
    set_location(current_path_, false);
    view_->expand_when_listed(expanded);
    if (!current.isEmpty())
        select_visible_path(current);
}

QString PaneWidget::current_item_path() const
{
    return view_->current_path();
}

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
    if (selection_label_ == nullptr)
        return;
    qint64 total_bytes = 0, total_files = 0, total_folders = 0;
    qint64 selected_bytes = 0, selected_files = 0, selected_folders = 0;
    {
        const PaneModel* model = view_->pane_model();
        const QString root_key = backend_->path_key(model->root_path());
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
    restoring_sort_state_ = true;
    view_->pane_model()->sort(column, order);
    view_->header()->setSortIndicator(column, order);
    restoring_sort_state_ = false;
}

void PaneWidget::on_sort_indicator_changed(int column, Qt::SortOrder order)
{
    if (restoring_sort_state_)
        return;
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
    view_->setHeaderHidden(!details);
    for (int column = COLUMN_EXTENSION; column <= COLUMN_MODIFIED; ++column)
        view_->setColumnHidden(column, !details);
    const ModeLayout layout = mode_layout(view_mode_);
    view_->setIconSize(QSize(layout.icon, layout.icon));
    mode_style_ = QStringLiteral("QTreeView::item { height: %1px; padding-top: 0px; padding-bottom: 0px; ").arg(layout.row);
    apply_view_style();
    if (!details)
        view_->setColumnWidth(COLUMN_NAME, std::max(340, view_->viewport()->width() - 8));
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
    const QString selected = active_ ? c.selection : background;
    if (mode_style_.isEmpty())
        mode_style_ = QStringLiteral("QTreeView::item { height: 22px; padding-top: 0px; padding-bottom: 0px; ");
    view_->setStyleSheet(
        QStringLiteral("QTreeView { background: %1; color: %2; border: 1px solid %3; alternate-background-color: %1; }"
                       "QTreeView::viewport { background: %1; }")
            .arg(background, c.text, c.border) +
        mode_style_ + QStringLiteral("background: %1; }").arg(background) +
        QStringLiteral("QTreeView::item:selected { background: %1; color: %2; }"
                       "QTreeView::item:selected:!active { background: %1; }")
            .arg(selected, c.selection_text) +
        QStringLiteral("QTreeView:disabled { color: %1; }").arg(c.disabled_text));
}

void PaneWidget::set_active_visual(bool active)
{
    const UiColors c = ui_colors(*context_.platform);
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

}  // namespace velmor
