/*
 * Draws the side panel with pinned favourite folders and recent folders, each in its own
 * two-column tree, and forwards clicks and menu choices to NavigationCommands. refresh() reads the
 * visibility options, counts and lists from the commands, rebuilds both trees from scratch, marks
 * recent entries that are also shown as favourites with a pin icon, and then sizes the favourites
 * section. Each item keeps its full path under Qt::UserRole, which clicks and context menus read
 * back. The mouse back and forward buttons over the panel drive the target pane.
 */
#include "gui/navigation/navigation_sidebar.h"

#include "core/app/app_paths.h"
#include "gui/commands/navigation_commands.h"
#include "gui/panes/pane_widget.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velmor {
namespace {

// Matches the 21px item height in the stylesheet and sizes the favourites tree.
constexpr int ROW_HEIGHT = 21;

QString last_component(QString path)
{
    // Trailing separators are stripped but one character is always kept, so "/" survives. Example:
    // "C:\\Data\\Photos\\" gives "Photos"; "C:\\" gives "C:".
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = cut < 0 ? path : path.mid(cut + 1);
    // When the path ends in a separator, such as "/", the name is empty and the whole path is
    // shown instead.
    return name.isEmpty() ? path : name;
}

}  // namespace

QIcon make_pin_icon(const QString& pin_png, bool dark)
{
    if (!pin_png.isEmpty()) {
        const QImage image(pin_png);
        // An image QImage cannot load falls back to QIcon built from the path.
        if (image.isNull())
            return QIcon(pin_png);
        // The image is fitted into 10x10 and centred vertically on a 14x14 transparent canvas at
        // x=1. Example: a 20x40 image becomes 5x10, drawn at y = (14-10)/2 = 2.
        const QImage scaled = image.scaled(10, 10, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap canvas(14, 14);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.drawImage(1, (14 - scaled.height()) / 2, scaled);
        painter.end();
        return QIcon(canvas);
    }
    // With no file, a small pin shape is painted, pink, in a lighter shade on dark themes.
    QPixmap canvas(12, 12);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour(dark ? QStringLiteral("#e879a0") : QStringLiteral("#d95b87"));
    painter.setPen(colour);
    painter.setBrush(colour);
    painter.drawEllipse(4, 1, 5, 4);
    painter.drawRect(5, 4, 2, 4);
    painter.drawLine(6, 7, 3, 11);
    painter.end();
    return QIcon(canvas);
}

NavigationSidebar::NavigationSidebar(NavigationCommands& commands, std::function<UiColors()> colors,
                                     QStringList resources, QWidget* parent)
    : QFrame(parent), commands_(commands), colors_(std::move(colors)), resources_(std::move(resources))
{
    setObjectName(QStringLiteral("navigationSidebar"));
    setMinimumWidth(170);
    setMaximumWidth(210);
    // The panes need the width more: the sidebar grows only when they have room to spare.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(2, 0, 0, 0);
    header->setSpacing(2);
    favorites_label_ = new QLabel(QStringLiteral("즐겨찾기"), this);
    favorites_label_->setStyleSheet(QStringLiteral("font-weight: 700; padding: 2px 3px 1px 3px;"));
    settings_btn_ = new QToolButton(this);
    settings_btn_->setText(QStringLiteral("⚙"));
    settings_btn_->setToolTip(QStringLiteral("즐겨찾기 / 최근 폴더 설정"));
    settings_btn_->setFixedSize(22, 20);
    connect(settings_btn_, &QToolButton::clicked, this, [this](bool checked) { _show_settings_menu(checked); });
    header->addWidget(favorites_label_);
    header->addStretch(1);
    header->addWidget(settings_btn_);
    layout->addLayout(header);

    favorites_tree_ = _make_tree();
    favorites_tree_->setMinimumHeight(48);
    connect(favorites_tree_, &QTreeWidget::customContextMenuRequested, this,
            &NavigationSidebar::_favorites_context_menu);
    // Favourites get stretch 0 and recent folders stretch 1, so recent folders take the leftover
    // height while _update_section_heights fixes the favourites height.
    layout->addWidget(favorites_tree_, 0);

    recent_label_ = new QLabel(QStringLiteral("최근 폴더"), this);
    recent_label_->setStyleSheet(QStringLiteral("font-weight: 700; padding: 4px 3px 1px 3px;"));
    layout->addWidget(recent_label_);
    recent_tree_ = _make_tree();
    connect(recent_tree_, &QTreeWidget::customContextMenuRequested, this, &NavigationSidebar::_recent_context_menu);
    layout->addWidget(recent_tree_, 1);

    refresh();
}

QSize NavigationSidebar::sizeHint() const
{
    // The width hint is the 170px minimum, so with the Maximum policy the sidebar starts narrow.
    return QSize(minimumWidth(), QFrame::sizeHint().height());
}

QTreeWidget* NavigationSidebar::_make_tree()
{
    auto* tree = new QTreeWidget(this);
    tree->setColumnCount(2);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setIndentation(0);
    tree->setUniformRowHeights(true);
    tree->setAlternatingRowColors(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setIconSize(QSize(16, 16));
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // Column 1 is a fixed 24px slot for the pin icon; column 0 takes the rest.
    tree->header()->resizeSection(1, 24);
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr)
            commands_._open_path(item->data(0, Qt::UserRole).toString());
    });
    return tree;
}

void NavigationSidebar::_apply_style()
{
    // Colours are fetched on each call, so a theme change shows on the next refresh.
    const UiColors c = colors_();
    // Every selector is prefixed with the object name set in the constructor, so the rules reach
    // only widgets inside this frame.
    const QString id = QStringLiteral("QFrame#navigationSidebar");
    QString s;
    s += QStringLiteral("%1 { background: %2; color: %3; border: none; }\n").arg(id, c.panel, c.text);
    s += QStringLiteral("%1 QLabel { background: transparent; color: %2; border: none; }\n").arg(id, c.text);
    s += QStringLiteral("%1 QTreeWidget { background: %2; color: %3; border: 1px solid %4; font-size: 12px; "
                        "selection-background-color: %5; selection-color: %6; }\n")
             .arg(id, c.tree, c.text, c.border, c.selection, c.selection_text);
    s += QStringLiteral("%1 QTreeWidget::item { height: 21px; padding: 0px 2px; border: none; }\n").arg(id);
    s += QStringLiteral("%1 QTreeWidget::item:selected { background: %2; color: %3; }\n")
             .arg(id, c.selection, c.selection_text);
    s += QStringLiteral("%1 QToolButton { background: transparent; color: %2; border: 1px solid transparent; "
                        "padding: 0; }\n")
             .arg(id, c.text);
    s += QStringLiteral("%1 QToolButton:hover { background: %2; border: 1px solid %3; }\n")
             .arg(id, c.button_hover, c.border);
    setStyleSheet(s);
}

QIcon NavigationSidebar::_pin_icon()
{
    // The icon is built once and cached; the dark flag is read only at that first build.
    if (pin_icon_.isNull()) {
        const auto png = resource_file(resources_, {QStringLiteral("icons"), QStringLiteral("pin.png")});
        pin_icon_ = make_pin_icon(png.value_or(QString()), colors_().is_dark);
    }
    return pin_icon_;
}

QIcon NavigationSidebar::_path_icon(const QString& path)
{
    // A path that no longer exists, or one with no icon from the provider, gets the standard
    // folder icon.
    if (QFileInfo::exists(path)) {
        const QIcon icon = icon_provider_.icon(QFileInfo(path));
        if (!icon.isNull())
            return icon;
    }
    return style()->standardIcon(QStyle::SP_DirIcon);
}

QTreeWidgetItem* NavigationSidebar::_make_item(const QString& label, const QString& path, bool pinned)
{
    auto* item = new QTreeWidgetItem();
    item->setText(0, label);
    item->setToolTip(0, path);
    // The full path stored here is what clicks and context menus open.
    item->setData(0, Qt::UserRole, path);
    item->setIcon(0, _path_icon(path));
    item->setText(1, QString());
    item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    if (pinned) {
        item->setIcon(1, _pin_icon());
        item->setToolTip(1, QStringLiteral("즐겨찾기에 고정됨"));
    }
    return item;
}

void NavigationSidebar::refresh()
{
    _apply_style();
    const bool show_favorites = commands_.show_favorites();
    const bool show_recent = commands_.show_recent();
    const int favorite_max = commands_.favorite_max();
    const int recent_max = commands_.recent_max();
    const bool shown = show_favorites || show_recent;
    setVisible(shown);
    // Emitted on every refresh, even when visibility did not change.
    Q_EMIT shownChanged(shown);
    favorites_label_->setVisible(show_favorites);
    favorites_tree_->setVisible(show_favorites);
    recent_label_->setVisible(show_recent);
    recent_tree_->setVisible(show_recent);

    favorites_tree_->clear();
    QSet<QString> pinned_keys;
    const NavigationLists lists = commands_.lists();
    const QList<FavoriteRecord> favorites = commands_.favorite_entries();
    // Only the first favorite_max favourites are shown and put in pinned_keys, so a favourite
    // beyond that count does not mark its recent entry.
    for (const FavoriteRecord& favorite : favorites.mid(0, favorite_max)) {
        favorites_tree_->addTopLevelItem(_make_item(favorite.label, favorite.path, true));
        pinned_keys.insert(lists.path_key(favorite.path));
    }
    recent_tree_->clear();
    for (const QString& path : commands_.recent_directories().mid(0, recent_max))
        recent_tree_->addTopLevelItem(_make_item(last_component(path), path, pinned_keys.contains(lists.path_key(path))));
    _update_section_heights();
}

void NavigationSidebar::_update_section_heights()
{
    // isVisibleTo(this) checks the tree relative to the sidebar, so sizing works before the
    // sidebar itself is shown and is skipped when favourites are turned off.
    if (!favorites_tree_->isVisibleTo(this))
        return;
    // Example: 4 favourites want 4*21+6 = 90; in a 600px sidebar, available is 490 and cap 333, so
    // the tree is 90 tall. An empty list counts as one row (27) and is raised to the 48 minimum.
    const int rows = std::max(1, favorites_tree_->topLevelItemCount());
    const int wanted = rows * ROW_HEIGHT + 6;
    const int available = std::max(150, height() - 110);
    const int cap = std::max(150, static_cast<int>(available * 0.68));
    favorites_tree_->setFixedHeight(std::max(48, std::min(wanted, cap)));
}

void NavigationSidebar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Sizing runs after this event returns, so the fixed height is not changed in the middle of
    // the resize.
    QTimer::singleShot(0, this, &NavigationSidebar::_update_section_heights);
}

void NavigationSidebar::mousePressEvent(QMouseEvent* event)
{
    PaneWidget* pane = commands_._target_pane();
    // The back button goes up a folder rather than back in history; with no target pane both
    // buttons get the default handling.
    if (pane != nullptr && event->button() == Qt::BackButton) {
        pane->go_up();
        event->accept();
        return;
    }
    if (pane != nullptr && event->button() == Qt::ForwardButton) {
        pane->go_forward();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void NavigationSidebar::_favorites_context_menu(const QPoint& pos)
{
    QTreeWidgetItem* item = favorites_tree_->itemAt(pos);
    // A right-click on empty space shows no menu.
    if (item == nullptr)
        return;
    const QString path = item->data(0, Qt::UserRole).toString();
    QMenu menu(this);
    menu.addAction(QStringLiteral("열기"), this, [this, path] { commands_._open_path(path); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("즐겨찾기 고정 해제"), this, [this, path] { commands_.remove_favorite(path); });
    menu.exec(favorites_tree_->viewport()->mapToGlobal(pos));
}

void NavigationSidebar::_recent_context_menu(const QPoint& pos)
{
    QTreeWidgetItem* item = recent_tree_->itemAt(pos);
    if (item == nullptr)
        return;
    const QString path = item->data(0, Qt::UserRole).toString();
    QMenu menu(this);
    menu.addAction(QStringLiteral("열기"), this, [this, path] { commands_._open_path(path); });
    menu.addAction(QStringLiteral("즐겨찾기에 고정"), this, [this, path] { commands_.add_favorite(path); });
    menu.exec(recent_tree_->viewport()->mapToGlobal(pos));
}

QMenu* NavigationSidebar::build_settings_menu(QWidget* parent)
{
    // The menu is parented to the given widget, which deletes it.
    auto* menu = new QMenu(parent);
    QAction* favorites = menu->addAction(QStringLiteral("즐겨찾기 표시"));
    favorites->setCheckable(true);
    favorites->setChecked(commands_.show_favorites());
    // Each toggle writes its option under its string key, which is how the choice is stored.
    connect(favorites, &QAction::toggled, this,
            [this](bool state) { commands_.set_sidebar_option("sidebar_show_favorites", state); });
    QAction* recent = menu->addAction(QStringLiteral("최근 폴더 표시"));
    recent->setCheckable(true);
    recent->setChecked(commands_.show_recent());
    connect(recent, &QAction::toggled, this,
            [this](bool state) { commands_.set_sidebar_option("sidebar_show_recent", state); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("즐겨찾기 표시 개수..."), this, [this] { commands_._set_favorite_count(); });
    menu->addAction(QStringLiteral("최근 폴더 표시 개수..."), this, [this] { commands_._set_recent_count(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("활성 패널의 현재 폴더 고정"), this, [this] { commands_._pin_current_folder(); });
    return menu;
}

void NavigationSidebar::_show_settings_menu(bool checked, QWidget* anchor)
{
    Q_UNUSED(checked);
    QWidget* at = anchor != nullptr ? anchor : settings_btn_;
    QMenu* menu = build_settings_menu(this);
    // A new menu is built for each click, and WA_DeleteOnClose frees it once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, unlike the exec() of the context menus, and opens below the
    // anchor's bottom-left corner.
    menu->popup(at->mapToGlobal(at->rect().bottomLeft()));
}

}  // namespace velmor
