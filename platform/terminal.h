#pragma once

#include <string>

namespace velmor::platform {

// Whether standard input / standard error is an interactive terminal.
bool stdin_is_terminal();
bool stderr_is_terminal();

// Reads one line from the terminal without showing what is typed (a password),
// the line end left off; false when standard input is not a terminal or ends.
bool read_hidden_line(std::string* line);

}  // namespace velmor::platform
