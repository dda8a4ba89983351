#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {

namespace {

// Walks the raw find data of a folder; false with the Win32 error on failure.
bool find_entries(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit,
                  unsigned long* error)
{
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            return true;  // an empty drive root lists nothing
        *error = code;
        return false;
    }
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))
            continue;
        visit(data);
    } while (FindNextFileW(find, &data));
    // Only "no more files" ends a folder; any other failure would cut it short.
    const DWORD code = GetLastError();
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) {
        *error = code;
        return false;
    }
    return true;
}

}  // namespace

bool list_directory(const std::wstring& folder, const std::function<void(const std::wstring&, bool)>& visit,
                    unsigned long* error)
{
    return find_entries(folder, [&visit](const WIN32_FIND_DATAW& data) {
        // A symbolic link is the entry itself, not a folder to open; junctions and
        // mount points are folder reparse points the user opens like any folder.
        // For a reparse point the find data carries its tag in dwReserved0.
        const bool is_symlink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                                data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
        const bool is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_symlink;
        visit(std::wstring(data.cFileName), is_dir);
    }, error);
}

namespace {

int kind_of(const WIN32_FIND_DATAW& data)
{
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return 2;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return 2;
    return 1;
}

}  // namespace

bool list_directory_kinds(const std::wstring& folder, const std::function<void(const std::wstring&, int)>& visit,
                          unsigned long* error)
{
    return find_entries(folder, [&visit](const WIN32_FIND_DATAW& data) {
        visit(std::wstring(data.cFileName), kind_of(data));
    }, error);
}

bool list_directory_status(const std::wstring& folder,
                           const std::function<void(const std::wstring&, int, long long, long long)>& visit,
                           unsigned long* error)
{
    return find_entries(folder, [&visit](const WIN32_FIND_DATAW& data) {
        const long long size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        visit(std::wstring(data.cFileName), kind_of(data), size,
              filetime_to_unix_ns(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
    }, error);
}

bool is_reparse_point(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace velmor::win32
