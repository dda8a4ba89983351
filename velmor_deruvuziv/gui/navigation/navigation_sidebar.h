#pragma once

#include "gui/app/theme.h"

#include <QFileIconProvider>
#include <QFrame>
#include <QIcon>

#include <functional>

class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmor {

class NavigationCommands;

// The narrow column of favourite and recent folders at the left of the panes.
// Owned by the main window; the lists live in NavigationCommands, and this
// widget redraws them after each change.
class NavigationSidebar final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavigationSidebar)

public:
    // `colors` gives the colour set as it is at each refresh; `resources` are the
    // folders icons are looked up in.
    NavigationSidebar(NavigationCommands& commands, std::function<UiColors()> colors, QStringList resources,
                      QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QLabel* favorites_label() const { return favorites_label_; }
    QLabel* recent_label() const { return recent_label_; }
    QToolButton* settings_btn() const { return settings_btn_; }
    QTreeWidget* favorites_tree() const { return favorites_tree_; }
    QTreeWidget* recent_tree() const { return recent_tree_; }

    void refresh();
    // The menu of visibility, counts and pinning, below `anchor` (else the ⚙ button).
    void _show_settings_menu(bool checked = false, QWidget* anchor = nullptr);
    // Builds the settings menu without showing it (tests read and trigger its entries).
    QMenu* build_settings_menu(QWidget* parent);
    QIcon _pin_icon();
    void _update_section_heights();

Q_SIGNALS:
    // The sidebar is shown when at least one section is; the window shows its
    // own ⚙ button when it is not.
    void shownChanged(bool shown);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTreeWidget* _make_tree();
    void _apply_style();
    QIcon _path_icon(const QString& path);
    QTreeWidgetItem* _make_item(const QString& label, const QString& path, bool pinned);
    void _favorites_context_menu(const QPoint& pos);
    void _recent_context_menu(const QPoint& pos);

    NavigationCommands& commands_;
    std::function<UiColors()> colors_;
    QStringList resources_;
    QLabel* favorites_label_ = nullptr;
    QToolButton* settings_btn_ = nullptr;
    QTreeWidget* favorites_tree_ = nullptr;
    QLabel* recent_label_ = nullptr;
    QTreeWidget* recent_tree_ = nullptr;
    QFileIconProvider icon_provider_;
    QIcon pin_icon_;
};

// The 14 × 14 pin mark: `pin_png` scaled into it when given and readable,
// else drawn in the theme's pin colour.
QIcon make_pin_icon(const QString& pin_png, bool dark);

}  // namespace velmor
