#pragma once

namespace velmor::platform {

// Whether standard input / standard error is an interactive terminal.
bool stdin_is_terminal();
bool stderr_is_terminal();

}  // namespace velmor::platform
