#include "win32_services.h"

#include <io.h>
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

}  // namespace velmor::win32
