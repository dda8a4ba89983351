/*
 * Holds two fixed colour sets, light and dark, chosen by the platform's apps_use_light_theme
 * answer through common::windows_dark_mode_enabled. apply_qt_palette puts the chosen set into the
 * application-wide QPalette, and run_application calls it right after switching to the Fusion
 * style. main_style_sheet turns a UiColors into one Qt style sheet, appending rules in an order
 * that matters: rules later in the sheet override earlier ones of equal specificity. The colours
 * are kept as hex strings and parsed into QColor only when the palette is set.
 */
#include "gui/app/theme.h"

#include "common/theme_decision.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QPalette>

#include <utility>

namespace velmor {

namespace {

// Never sets is_dark, so the light set keeps whatever UiColors gives that field by default; only
// dark_colors sets it.
UiColors light_colors()
{
    UiColors c;
    c.window = QStringLiteral("#eef1f4");
    c.panel = QStringLiteral("#ffffff");
    c.tree = QStringLiteral("#ffffff");
    c.text = QStringLiteral("#1f2328");
    c.subtext = QStringLiteral("#5c6670");
    // Used as the palette's PlaceholderText colour.
    c.muted = QStringLiteral("#666666");
    c.border = QStringLiteral("#aeb6bf");
    c.header = QStringLiteral("#dbe3ea");
    c.header_text = QStringLiteral("#000000");
    c.input = QStringLiteral("#ffffff");
    c.input_text = QStringLiteral("#111111");
    c.button = QStringLiteral("#f5f6f7");
    c.button_hover = QStringLiteral("#e7f2fb");
    c.button_pressed = QStringLiteral("#c8e2f5");
    // Shared by the palette's Highlight role and by the tree, input, and menu selection rules in
    // main_style_sheet.
    c.selection = QStringLiteral("#98c9e8");
    c.selection_text = QStringLiteral("#000000");
    c.status = QStringLiteral("#f7f7f7");
    c.accent = QStringLiteral("#173b63");
    c.success = QStringLiteral("#0a8f35");
    // Used for disabled text in both the palette and the closing :disabled rules of the style
    // sheet.
    c.disabled_text = QStringLiteral("#a3a9b0");
    c.check_border = QStringLiteral("#5c6670");
    return c;
}

UiColors dark_colors()
{
    UiColors c;
    c.is_dark = true;
    c.window = QStringLiteral("#202124");
    c.panel = QStringLiteral("#25282c");
    c.tree = QStringLiteral("#1f2226");
    c.text = QStringLiteral("#f2f3f4");
    c.subtext = QStringLiteral("#c3c7cb");
    c.muted = QStringLiteral("#a4a9ae");
    c.border = QStringLiteral("#555b61");
    c.header = QStringLiteral("#30363d");
    c.header_text = QStringLiteral("#f5f5f5");
    c.input = QStringLiteral("#25282c");
    c.input_text = QStringLiteral("#f5f5f5");
    c.button = QStringLiteral("#31363b");
    c.button_hover = QStringLiteral("#3c4349");
    c.button_pressed = QStringLiteral("#484f56");
    c.selection = QStringLiteral("#245b87");
    c.selection_text = QStringLiteral("#ffffff");
    c.status = QStringLiteral("#25282c");
    c.accent = QStringLiteral("#69b7f0");
    c.success = QStringLiteral("#61d47a");
    c.disabled_text = QStringLiteral("#6b7178");
    c.check_border = QStringLiteral("#b8bec5");
    return c;
}

} // namespace

// The platform's apps_use_light_theme value is the only input to the dark-or-light decision.
bool windows_dark_mode_enabled(const platform::PlatformServices& platform)
{
    return common::windows_dark_mode_enabled(platform.apps_use_light_theme());
}

UiColors ui_colors(const platform::PlatformServices& platform)
{
    return ui_colors(windows_dark_mode_enabled(platform));
}

// true picks dark_colors and false picks light_colors; each call builds a fresh UiColors.
UiColors ui_colors(bool dark)
{
    return dark ? dark_colors() : light_colors();
}

// Starts from the application's current palette, so any colour role not set below keeps the value
// it already had.
void apply_qt_palette(QApplication& app, const platform::PlatformServices& platform)
{
    const UiColors c = ui_colors(platform);
    QPalette palette = app.palette();
    // setColor with no colour group sets the role for every group, Active, Inactive and Disabled
    // alike; the loop below then overrides the Disabled group for the text roles.
    const auto set = [&](QPalette::ColorRole role, const QString& color) { palette.setColor(role, QColor(color)); };
    set(QPalette::Window, c.window);
    set(QPalette::WindowText, c.text);
    set(QPalette::Base, c.input);
    set(QPalette::AlternateBase, c.panel);
    set(QPalette::Text, c.input_text);
    set(QPalette::Button, c.button);
    set(QPalette::ButtonText, c.text);
    set(QPalette::Highlight, c.selection);
    set(QPalette::HighlightedText, c.selection_text);
    set(QPalette::ToolTipBase, c.panel);
    set(QPalette::ToolTipText, c.text);
    set(QPalette::PlaceholderText, c.muted);
    // Only these three text roles get a separate disabled colour; every other role looks the same
    // when disabled.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(c.disabled_text));
    // The static setter applies the palette application-wide; the app argument is only read to get
    // the starting palette.
    QApplication::setPalette(palette);
}

// Each multi-argument arg fills %1, %2 and so on in order. With the light set, the first rule
// becomes "background: #eef1f4; color: #1f2328".
QString main_style_sheet(const UiColors& c)
{
    QString s;
    s += QStringLiteral("QMainWindow, QDialog { background: %1; color: %2; }\n").arg(c.window, c.text);
    s += QStringLiteral("QWidget { color: %1; }\n").arg(c.text);
    s += QStringLiteral("QLabel, QCheckBox, QRadioButton, QGroupBox { color: %1; }\n").arg(c.text);
    // alternate-background-color reuses %1, the tree colour, so rows with alternating colours show
    // no stripes.
    s += QStringLiteral("QTreeWidget { background: %1; color: %2; alternate-background-color: %1; "
                        "border: 1px solid %3; font-size: 12px; selection-background-color: %4; "
                        "selection-color: %5; }\n")
             .arg(c.tree, c.text, c.border, c.selection, c.selection_text);
    // Zero vertical padding and a fixed 18px height keep the list rows compact.
    s += QStringLiteral("QTreeWidget::item { height: 18px; padding-top: 0px; padding-bottom: 0px; }\n");
    s += QStringLiteral("QTreeWidget::item:selected { background: %1; color: %2; border: 0; }\n")
             .arg(c.selection, c.selection_text);
    s += QStringLiteral("QHeaderView { background: %1; color: %2; border: 0; border-bottom: 1px solid %3; }\n")
             .arg(c.header, c.header_text, c.border);
    s += QStringLiteral("QHeaderView::section { background: %1; color: %2; padding: 1px 2px; border: 0; "
                        "border-right: 1px solid %3; font-size: 11px; font-weight: 400; }\n")
             .arg(c.header, c.header_text, c.border);
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QTableWidget, QListWidget { "
                        "background: %1; color: %2; border: 1px solid %3; selection-background-color: %4; "
                        "selection-color: %5; }\n")
             .arg(c.input, c.input_text, c.border, c.selection, c.selection_text);
    s += QStringLiteral("QTableWidget { gridline-color: %1; }\n").arg(c.border);
    s += QStringLiteral("QPushButton, QToolButton { background: %1; color: %2; border: 1px solid %3; "
                        "padding: 4px 8px; }\n")
             .arg(c.button, c.text, c.border);
    s += QStringLiteral("QPushButton:hover, QToolButton:hover { background: %1; }\n").arg(c.button_hover);
    s += QStringLiteral("QPushButton:pressed, QToolButton:pressed { background: %1; }\n").arg(c.button_pressed);
    // Matches only buttons whose objectName is functionKeyButton, giving them less padding than
    // the 4px 8px above.
    s += QStringLiteral("QPushButton#functionKeyButton { padding: 2px 5px; font-size: 11px; }\n");
    // Comes after the shared button rule with equal specificity, so tool buttons end with zero
    // padding.
    s += QStringLiteral("QToolButton { padding: 0; }\n");
    s += QStringLiteral("QMenu, QMenuBar { background: %1; color: %2; }\n").arg(c.panel, c.text);
    s += QStringLiteral("QMenu::item:selected, QMenuBar::item:selected { background: %1; color: %2; }\n")
             .arg(c.selection, c.selection_text);
    s += QStringLiteral("QScrollArea, QAbstractScrollArea { background: %1; color: %2; }\n").arg(c.window, c.text);
    s += QStringLiteral("QProgressBar { color: %1; background: %2; border: 1px solid %3; text-align: center; }\n")
             .arg(c.text, c.panel, c.border);
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; }\n")
             .arg(c.panel, c.text, c.border);
    // Matches only the widget named driveHost.
    s += QStringLiteral("QWidget#driveHost { background: transparent; border: 0; }\n");
    // The rules above give every state the normal text colour; these come last
    // so that a control that cannot be used looks it.
    s += QStringLiteral("QWidget:disabled, QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled, "
                        "QGroupBox:disabled { color: %1; }\n")
             .arg(c.disabled_text);
    // Disabled inputs take the window background, so they stand out from the enabled input
    // background.
    s += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled { "
                        "color: %1; background: %2; }\n")
             .arg(c.disabled_text, c.window);
    s += QStringLiteral("QPushButton:disabled, QToolButton:disabled, QPushButton#functionKeyButton:disabled { "
                        "color: %1; background: %2; }\n")
             .arg(c.disabled_text, c.window);
    // Also covers disabled:selected, so a disabled menu item under the mouse does not take the
    // selection colours.
    s += QStringLiteral("QMenu::item:disabled, QMenu::item:disabled:selected, QMenuBar::item:disabled { "
                        "color: %1; background: %2; }\n")
             .arg(c.disabled_text, c.panel);
    return s;
}

} // namespace velmor
