#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {

bool list_directory(const std::wstring& folder, const std::function<void(const std::wstring&, bool)>& visit,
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
        // A reparse point (link or junction) is the entry itself, not a folder to open.
        const bool is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        visit(std::wstring(name), is_dir);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

}  // namespace velmor::win32
