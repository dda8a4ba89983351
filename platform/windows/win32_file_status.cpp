#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {

bool status_no_follow(const std::wstring& path, long long* size, double* mtime)
{
    // GetFileAttributesEx reports a reparse point (link) itself, not its target.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    *size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const unsigned long long ticks =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // FILETIME counts 100 ns steps from 1601-01-01.
    *mtime = static_cast<double>(ticks) / 1e7 - 11644473600.0;
    return true;
}

}  // namespace velmor::win32
