#pragma once

#include <optional>

namespace velmor::common {

// The light/dark rule both programs follow. `apps_use_light_theme` is the Windows
// "AppsUseLightTheme" value when the platform has one; without it the running
// application's window colour decides, and without an application the answer is light.
bool windows_dark_mode_enabled(std::optional<int> apps_use_light_theme);

}  // namespace velmor::common
