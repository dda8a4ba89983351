/*
 * Reads file sizes, times and identities on Windows and flushes open descriptors, turning FILETIME
 * values into nanoseconds since the Unix epoch.
 */
#include "win32_services.h"

#include <windows.h>
#include <io.h>

namespace velmor::win32 {

long long filetime_to_unix_ns(unsigned long high, unsigned long low)
{
    // FILETIME counts 100 ns steps from 1601-01-01.
    const unsigned long long ticks = (static_cast<unsigned long long>(high) << 32) | low;
    // The constant is the gap from 1601 to 1970 in ticks: a FILETIME of exactly that many ticks
    // gives 0, and one tick more gives 100 ns.
    return (static_cast<long long>(ticks) - 116444736000000000LL) * 100;
}

bool status_no_follow(const std::wstring& path, long long* size, double* mtime)
{
    // GetFileAttributesEx reports a reparse point (link) itself, not its target.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    *size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    *mtime = static_cast<double>(
                 filetime_to_unix_ns(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)) /
             1e9;
    return true;
}

namespace {

bool identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info)
{
    // Access 0 asks only for metadata, backup semantics allow folders to open, and full sharing
    // keeps this open from clashing with other users of the file.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return ok;
}

}  // namespace

bool same_file(const std::wstring& a, const std::wstring& b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    // Two paths are the same file when both the volume serial and the file index match, as with
    // two hard links; if either path cannot be opened, the answer is false.
    return identity(a, &first) && identity(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool sync_descriptor(int descriptor, std::wstring* error)
{
    // Maps the C runtime descriptor to its Win32 handle, which comes back invalid for a bad
    // descriptor.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle))
        return true;
    if (error != nullptr)
        *error = L"FlushFileBuffers failed (" + std::to_wstring(GetLastError()) + L")";
    return false;
}

}  // namespace velmor::win32
