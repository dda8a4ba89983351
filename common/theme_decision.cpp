#include "common/theme_decision.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace velmor::common {

double color_brightness(const QColor& color)
{
    return 0.299 * color.red() + 0.587 * color.green() + 0.114 * color.blue();
}

bool windows_dark_mode_enabled(std::optional<int> apps_use_light_theme)
{
    if (apps_use_light_theme.has_value())
        return *apps_use_light_theme == 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        return color_brightness(window) < 128.0;
    }
    return false;
}

}  // namespace velmor::common
