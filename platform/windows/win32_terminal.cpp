/*
 * Console checks and a password-style line read. Standard input and standard error are tested
 * through the C runtime. The hidden read turns echo off while it runs and restores the saved mode
 * afterwards.
 */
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

bool read_hidden_line(const std::wstring& prompt, std::wstring* line)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved))
        return false;
    // Echo goes off but line input stays on, so the console still delivers whole lines while the
    // typing stays invisible.
    SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    fputws(prompt.c_str(), stderr);
    fflush(stderr);
    line->clear();
    bool got = false;
    for (;;) {
        wchar_t c = 0;
        DWORD count = 0;
        if (!ReadConsoleW(input, &c, 1, &count, nullptr) || count == 0)
            break;
        got = true;
        if (c == L'\n')
            break;
        if (c != L'\r')
            line->push_back(c);
    }
    SetConsoleMode(input, saved);
    // Ends the prompt line, since the echo-free input never wrote a line break.
    fputws(L"\n", stderr);
    return got;
}

}  // namespace velmor::win32
