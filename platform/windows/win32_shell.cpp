#include "win32_services.h"

#include <windows.h>
#include <shellapi.h>

namespace velmor::win32 {

bool shell_open(const std::wstring& target)
{
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace velmor::win32
