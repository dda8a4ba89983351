/*
 * Thin wrappers over GetLogicalDrives and GetDriveTypeW; a drive mask of zero is treated as
 * failure.
 */
#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {

bool logical_drives(unsigned long* mask)
{
    const DWORD bits = GetLogicalDrives();
    if (bits == 0)
        return false;
    *mask = bits;
    return true;
}

unsigned int drive_type(const std::wstring& root)
{
    return GetDriveTypeW(root.c_str());
}

}  // namespace velmor::win32
