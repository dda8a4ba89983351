#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {
namespace {

struct CopyContext {
    const std::function<bool(long long)>* step;
};

DWORD CALLBACK on_progress(LARGE_INTEGER /*total*/, LARGE_INTEGER transferred, LARGE_INTEGER /*stream_total*/,
                           LARGE_INTEGER /*stream_transferred*/, DWORD /*stream*/, DWORD reason, HANDLE /*from*/,
                           HANDLE /*to*/, LPVOID data)
{
    // The first call only announces the stream; every later one follows a block.
    if (reason != CALLBACK_CHUNK_FINISHED)
        return PROGRESS_CONTINUE;
    const auto* context = static_cast<CopyContext*>(data);
    return (*context->step)(transferred.QuadPart) ? PROGRESS_CONTINUE : PROGRESS_CANCEL;
}

FILETIME to_filetime(long long mtime_ns)
{
    // FILETIME counts 100 ns steps from 1601-01-01.
    const unsigned long long ticks =
        static_cast<unsigned long long>(mtime_ns / 100 + 116444736000000000LL);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

}  // namespace

bool read_mtime(const std::wstring& path, long long* mtime_ns)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    *mtime_ns = filetime_to_unix_ns(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    return true;
}

bool write_mtime(const std::wstring& path, long long mtime_ns)
{
    // Backup semantics open folders as well as files.
    HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const FILETIME time = to_filetime(mtime_ns);
    const bool ok = SetFileTime(handle, nullptr, nullptr, &time) != 0;
    CloseHandle(handle);
    return ok;
}

bool copy_file_contents(const std::wstring& from, const std::wstring& to, const std::function<bool(long long)>& step,
                        unsigned long* error)
{
    // CopyFileEx refuses to replace a hidden file, and the fresh temporary is
    // hidden; it brings the source's attributes and time along, so the
    // temporary is hidden again afterwards until its rename unhides it.
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    CopyContext context{&step};
    BOOL cancel = FALSE;
    if (!CopyFileExW(from.c_str(), to.c_str(), on_progress, &context, &cancel, 0)) {
        if (error != nullptr)
            *error = GetLastError();
        return false;
    }
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(to.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    return true;
}

}  // namespace velmor::win32
