#include "win32_services.h"

#include <windows.h>

#include <io.h>
#include <iostream>
#include <stdio.h>

namespace velmor::win32 {

bool stdin_is_terminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

bool stderr_is_terminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

bool read_hidden_line(std::string* line)
{
    if (!stdin_is_terminal())
        return false;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool have_mode = GetConsoleMode(input, &saved) != 0;
    if (have_mode)
        SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    const bool read = static_cast<bool>(std::getline(std::cin, *line));
    if (have_mode)
        SetConsoleMode(input, saved);
    if (read && !line->empty() && line->back() == '\r')
        line->pop_back();
    return read;
}

}  // namespace velmor::win32
