#pragma once

#include "core/app/app_paths.h"

#include <functional>
#include <memory>

namespace velmor {

class EventPump;
class Prompter;
class SecretStore;
namespace platform {
class PlatformServices;
}

// What the main window and its panes are given instead of reaching for globals:
// the program's folders, the way to ask the user, the OS services and the secret store. `main`
// builds the real one; tests build one over a temporary program folder. The
// pointers are not owned and outlive the window.
struct AppContext {
    AppPaths paths;
    Prompter* prompter = nullptr;
    platform::PlatformServices* platform = nullptr;
    // Passwords of SFTP profiles, the built-in server and network drives.
    SecretStore* secrets = nullptr;
    // The pump a long command keeps the window alive through (user input left
    // queued when `input_excluded`); empty means the plain Qt pump. Tests give
    // one that acts at a chosen step of a running command.
    std::function<std::unique_ptr<EventPump>(bool input_excluded)> make_pump;
    // The update server's base URL; empty: no check at start, and the manual
    // download and feedback say that no server is set. `main` gives the build's
    // UPDATE_SERVER_BASE; tests give their own server.
    QString update_server_base;
};

}  // namespace velmor
