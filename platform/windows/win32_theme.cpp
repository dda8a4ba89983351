/*
 * Reads the per-user light-theme flag from the registry. A failure to open the key, read the value
 * or match its type leaves `value` untouched and returns false.
 */
#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {

bool read_apps_use_light_theme(int* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    const LONG status =
        RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    // A value of another type is rejected instead of being read as a DWORD.
    if (status != ERROR_SUCCESS || type != REG_DWORD)
        return false;
    *value = static_cast<int>(data);
    return true;
}

}  // namespace velmor::win32
