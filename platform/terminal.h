#pragma once

#include <string>

namespace velmor::platform {

// Whether standard input / standard error is an interactive terminal.
bool stdin_is_terminal();
bool stderr_is_terminal();
// Reads one line typed on the terminal without showing it (a password), as
// UTF-8 without its line end; false when standard input is no terminal or ends.
bool read_hidden_line(std::string* line);

}  // namespace velmor::platform
