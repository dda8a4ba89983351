/*
 * Finds the folder of the running executable. The module's path is read into a growing buffer.
 * Links and junctions in it are resolved through an opened handle, and the last separator cuts off
 * the file name. Each step falls back rather than fails: a path that cannot be resolved is used as
 * read, and only a path with no separator yields empty.
 */
#include "win32_services.h"

#include <windows.h>

#include <vector>

namespace velmor::win32 {
namespace {

std::wstring module_file_name()
{
    // Starts at MAX_PATH and doubles until the name fits. A return equal to the buffer size means
    // the name was cut short, so another round follows.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

// Follows links and junctions to the file's final path.
std::wstring resolve_links(const std::wstring& path)
{
    // Access 0 with backup semantics opens folders as well as files, just to query the handle. A
    // failed open keeps the path unchanged.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // A buffer that is too small makes the call return the size it needs, so one retry with that
    // size plus one is enough.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    CloseHandle(file);
    if (length == 0 || length >= buffer.size())
        return path;
    std::wstring resolved(buffer.data(), length);
    // The final path carries the long-path prefix. \\?\UNC\server\share becomes \\server\share,
    // and \\?\C:\dir becomes C:\dir.
    const std::wstring unc_prefix = L"\\\\?\\UNC\\";
    const std::wstring long_prefix = L"\\\\?\\";
    if (resolved.compare(0, unc_prefix.size(), unc_prefix) == 0)
        return L"\\\\" + resolved.substr(unc_prefix.size());
    if (resolved.compare(0, long_prefix.size(), long_prefix) == 0)
        return resolved.substr(long_prefix.size());
    return resolved;
}

}  // namespace

std::wstring executable_dir()
{
    const std::wstring exe = resolve_links(module_file_name());
    const std::size_t slash = exe.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {};
    if (slash == 2 && exe[1] == L':')
        return exe.substr(0, 3);
    return exe.substr(0, slash);
}

}  // namespace velmor::win32
