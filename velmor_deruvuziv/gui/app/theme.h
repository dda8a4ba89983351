#pragma once

#include <QString>

class QApplication;

namespace velmor {

namespace platform {
class PlatformServices;
}

// One of the two colour sets of the file manager, colours as #rrggbb texts.
// Built fresh on every call of ui_colors; never cached, so a window built
// later follows the theme as it is then.
struct UiColors {
    bool is_dark = false;
    QString window, panel, tree, text, subtext, muted, border, header, header_text, input, input_text, button,
        button_hover, button_pressed, selection, selection_text, status, accent, success;
    // Text of a control that cannot be used now: clearly fainter than `text`
    // on both the window and the button background.
    QString disabled_text;
    // Outline of a check box: stands out from the list and input backgrounds in
    // both palettes (the style's own outline vanishes on a dark background).
    QString check_border;
};

bool windows_dark_mode_enabled(const platform::PlatformServices& platform);
UiColors ui_colors(const platform::PlatformServices& platform);
UiColors ui_colors(bool dark);

void apply_qt_palette(QApplication& app, const platform::PlatformServices& platform);

// The main window's style sheet; it also reaches every dialog parented to the window.
QString main_style_sheet(const UiColors& c);

} // namespace velmor
