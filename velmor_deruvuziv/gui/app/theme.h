#pragma once

#include <QHash>
#include <QString>

class QApplication;

namespace velmor {

namespace platform {
class PlatformServices;
}

// One of the two colour sets of the file manager: colour texts (#rrggbb) by key,
// plus whether it is the dark one. Built fresh on every call; never cached, so a
// window built later follows the theme as it is then.
class UiColors final {
public:
    explicit UiColors(bool dark);

    bool dark() const { return dark_; }
    // The colour text of a key; an unknown key is a programming error and gives "".
    QString operator[](const QString& key) const { return colors_.value(key); }
    QStringList keys() const { return colors_.keys(); }

private:
    bool dark_;
    QHash<QString, QString> colors_;
};

bool windows_dark_mode_enabled(const platform::PlatformServices& platform);
UiColors ui_colors(const platform::PlatformServices& platform);
UiColors ui_colors(bool dark);

void apply_qt_palette(QApplication& app, const platform::PlatformServices& platform);

// The main window's style sheet; it also reaches every dialog parented to the window.
QString main_style_sheet(const UiColors& c);

}  // namespace velmor
