#pragma once

#include <optional>

class QColor;

namespace velmor::common {

// Perceived brightness (0-255) of a colour, weighted the way the theme rule weighs it.
double color_brightness(const QColor& color);

// The light/dark rule both programs follow. `apps_use_light_theme` is the Windows
// "AppsUseLightTheme" value when the platform has one; without it the running
// application's window colour decides, and without an application the answer is light.
bool windows_dark_mode_enabled(std::optional<int> apps_use_light_theme);

}  // namespace velmor::common
