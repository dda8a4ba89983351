#pragma once

#include <string>

namespace velmor::platform {

// Whether standard input / standard error is an interactive terminal.
bool stdin_is_terminal();
bool stderr_is_terminal();
// Shows `prompt` (UTF-8) on standard error and reads one line typed on the
// terminal without showing it (a password), as UTF-8 without its line end;
// false when standard input is no terminal or ends. Echo is off before the
// prompt appears, so nothing typed right after it is shown.
bool read_hidden_line(const std::string& prompt, std::string* line);

}  // namespace velmor::platform
