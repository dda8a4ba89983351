#include "common/theme_decision.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace velmor::common {

bool windows_dark_mode_enabled(std::optional<int> apps_use_light_theme)
{
    if (apps_use_light_theme.has_value())
        return *apps_use_light_theme == 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // Integer weights keep a mid grey of exactly 128 on the light side, where
        // the floating-point sum would land a hair below.
        return 299 * window.red() + 587 * window.green() + 114 * window.blue() < 128000;
    }
    return false;
}

}  // namespace velmor::common
