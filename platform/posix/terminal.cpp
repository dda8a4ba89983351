#include "platform/terminal.h"

#include <cstdio>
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

bool read_hidden_line(const std::string& prompt, std::string* line)
{
    if (!stdin_is_terminal())
        return false;
    termios saved{};
    const bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter key still ends the line visibly
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    const bool got = static_cast<bool>(std::getline(std::cin, *line));
    if (restore)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (got && !line->empty() && line->back() == '\r')
        line->pop_back();
    return got;
}

}  // namespace velmor::platform
