/*
 * Tells whether standard input and standard error are terminals, and reads one line from the
 * terminal with echo turned off.
 */
#include "platform/terminal.h"

#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace velmor::platform {

bool stdin_is_terminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool stderr_is_terminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool read_hidden_line(std::string* line)
{
    if (!stdin_is_terminal())
        return false;
    termios saved{};
    const bool have_mode = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (have_mode) {
        termios quiet = saved;
        // Only echo is cleared; line editing stays on, so getline still receives a whole edited
        // line.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, *line));
    if (have_mode)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return read;
}

}  // namespace velmor::platform
