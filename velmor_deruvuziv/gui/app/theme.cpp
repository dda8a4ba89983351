#include "gui/app/theme.h"

#include "common/theme_decision.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QPalette>

namespace velmor {

UiColors::UiColors(bool dark) : dark_(dark)
{
    struct Pair {
        const char* key;
        const char* light;
        const char* dark;
    };
    static const Pair table[] = {
        {"window", "#eef1f4", "#202124"},         {"panel", "#ffffff", "#25282c"},
        {"tree", "#ffffff", "#1f2226"},           {"text", "#1f2328", "#f2f3f4"},
        {"subtext", "#5c6670", "#c3c7cb"},        {"muted", "#666666", "#a4a9ae"},
        {"border", "#aeb6bf", "#555b61"},         {"header", "#dbe3ea", "#30363d"},
        {"header_text", "#000000", "#f5f5f5"},    {"input", "#ffffff", "#25282c"},
        {"input_text", "#111111", "#f5f5f5"},     {"button", "#f5f6f7", "#31363b"},
        {"button_hover", "#e7f2fb", "#3c4349"},   {"button_pressed", "#c8e2f5", "#484f56"},
        {"selection", "#98c9e8", "#245b87"},      {"selection_text", "#000000", "#ffffff"},
        {"status", "#f7f7f7", "#25282c"},         {"accent", "#173b63", "#69b7f0"},
        {"success", "#0a8f35", "#61d47a"},
    };
    for (const Pair& pair : table)
        colors_.insert(QLatin1String(pair.key), QLatin1String(dark ? pair.dark : pair.light));
}

bool windows_dark_mode_enabled(const platform::PlatformServices& platform)
{
    return common::windows_dark_mode_enabled(platform.apps_use_light_theme());
}

UiColors ui_colors(const platform::PlatformServices& platform)
{
    return UiColors(windows_dark_mode_enabled(platform));
}

UiColors ui_colors(bool dark)
{
    return UiColors(dark);
}

void apply_qt_palette(QApplication& app, const platform::PlatformServices& platform)
{
    const UiColors c = ui_colors(platform);
    QPalette palette = app.palette();
    const auto set = [&](QPalette::ColorRole role, const char* key) {
        palette.setColor(role, QColor(c[QLatin1String(key)]));
    };
    set(QPalette::Window, "window");
    set(QPalette::WindowText, "text");
    set(QPalette::Base, "input");
    set(QPalette::AlternateBase, "panel");
    set(QPalette::Text, "input_text");
    set(QPalette::Button, "button");
    set(QPalette::ButtonText, "text");
    set(QPalette::Highlight, "selection");
    set(QPalette::HighlightedText, "selection_text");
    set(QPalette::ToolTipBase, "panel");
    set(QPalette::ToolTipText, "text");
    set(QPalette::PlaceholderText, "muted");
    QApplication::setPalette(palette);
}

QString main_style_sheet(const UiColors& c)
{
    const auto k = [&](const char* key) { return c[QLatin1String(key)]; };
    QString s;
    s += QStringLiteral("QMainWindow, QDialog { background: %1; color: %2; }\n").arg(k("window"), k("text"));
    s += QStringLiteral("QWidget { color: %1; }\n").arg(k("text"));
    s += QStringLiteral("QLabel, QCheckBox, QRadioButton, QGroupBox { color: %1; }\n").arg(k("text"));
    s += QStringLiteral("QTreeWidget { background: %1; color: %2; alternate-background-color: %1; "
                        "border: 1px solid %3; font-size: 12px; selection-background-color: %4; "
                        "selection-color: %5; }\n")
             .arg(k("tree"), k("text"), k("border"), k("selection"), k("selection_text"));
    s += QStringLiteral("QTreeWidget::item { height: 18px; padding-top: 0px; padding-bottom: 0px; }\n");
    s += QStringLiteral("QTreeWidget::item:selected { background: %1; color: %2; border: 0; }\n")
             .arg(k("selection"), k("selection_text"));
    s += QStringLiteral("QHeaderView { background: %1; color: %2; border: 0; border-bottom: 1px solid %3; }\n")
             .arg(k("header"), k("header_text"), k("border"));
    s += QStringLiteral("QHeaderView::section { background: %1; color: %2; padding: 1px 2px; border: 0; "
                        "border-right: 1px solid %3; font-size: 11px; font-weight: 400; }\n")
             .arg(k("header"), k("header_text"), k("border"));
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QTableWidget, QListWidget { "
                        "background: %1; color: %2; border: 1px solid %3; selection-background-color: %4; "
                        "selection-color: %5; }\n")
             .arg(k("input"), k("input_text"), k("border"), k("selection"), k("selection_text"));
    s += QStringLiteral("QTableWidget { gridline-color: %1; }\n").arg(k("border"));
    s += QStringLiteral("QPushButton, QToolButton { background: %1; color: %2; border: 1px solid %3; "
                        "padding: 4px 8px; }\n")
             .arg(k("button"), k("text"), k("border"));
    s += QStringLiteral("QPushButton:hover, QToolButton:hover { background: %1; }\n").arg(k("button_hover"));
    s += QStringLiteral("QPushButton:pressed, QToolButton:pressed { background: %1; }\n").arg(k("button_pressed"));
    s += QStringLiteral("QPushButton#functionKeyButton { padding: 2px 5px; font-size: 11px; }\n");
    s += QStringLiteral("QToolButton { padding: 0; }\n");
    s += QStringLiteral("QMenu, QMenuBar { background: %1; color: %2; }\n").arg(k("panel"), k("text"));
    s += QStringLiteral("QMenu::item:selected, QMenuBar::item:selected { background: %1; color: %2; }\n")
             .arg(k("selection"), k("selection_text"));
    s += QStringLiteral("QScrollArea, QAbstractScrollArea { background: %1; color: %2; }\n")
             .arg(k("window"), k("text"));
    s += QStringLiteral("QProgressBar { color: %1; background: %2; border: 1px solid %3; text-align: center; }\n")
             .arg(k("text"), k("panel"), k("border"));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; }\n")
             .arg(k("panel"), k("text"), k("border"));
    s += QStringLiteral("QWidget#driveHost { background: transparent; border: 0; }\n");
    return s;
}

}  // namespace velmor
