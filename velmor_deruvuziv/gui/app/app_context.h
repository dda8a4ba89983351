#pragma once

#include "core/app/app_paths.h"

namespace velmor {

class Prompter;
namespace platform {
class PlatformServices;
}

// What the main window and its panes are given instead of reaching for globals:
// the program's folders, the way to ask the user, and the OS services. `main`
// builds the real one; tests build one over a temporary program folder. The
// pointers are not owned and outlive the window.
struct AppContext {
    AppPaths paths;
    Prompter* prompter = nullptr;
    platform::PlatformServices* platform = nullptr;
};

}  // namespace velmor
