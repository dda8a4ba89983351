/*
 * Wraps Win32 file calls and reports their failures as readable system messages: a durable write,
 * an exclusive hidden create, unhiding, disk-full detection and a replacing rename.
 */
#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {
namespace {

bool fail(std::wstring* error)
{
    // Reads the last error first, so it must run right after the failed call, before anything else
    // can change that error.
    const DWORD code = GetLastError();
    if (error != nullptr)
        *error = error_text(code);
    return false;
}

}  // namespace

std::wstring error_text(unsigned long code)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    // FormatMessage ends its text with a line break, which is trimmed together with any trailing
    // spaces.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (text != nullptr)
        LocalFree(text);
    return message;
}

bool write_file_durably(const std::wstring& path, const char* data, std::size_t size, std::wstring* error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(error);
    while (size > 0) {
        // WriteFile takes a DWORD length, so data goes out in pieces of at most 1 GiB; 3 GiB takes
        // three calls.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A write of zero bytes counts as failure, since otherwise the loop would never end.
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            // The error is taken before CloseHandle, which could replace it.
            fail(error);
            CloseHandle(file);
            return false;
        }
        data += written;
        size -= written;
    }
    // Flushed before closing, so a successful return means the data has reached the disk.
    if (!FlushFileBuffers(file)) {
        fail(error);
        CloseHandle(file);
        return false;
    }
    if (!CloseHandle(file))
        return fail(error);
    return true;
}

bool create_new_file(const std::wstring& path, std::wstring* error)
{
    // CREATE_NEW fails when anything already holds the name.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(error);
    CloseHandle(file);
    return true;
}

void unhide_file(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

// Like fail, this only means something straight after the failing call.
bool last_error_is_disk_full()
{
    const DWORD code = GetLastError();
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

bool replace_file(const std::wstring& from, const std::wstring& to, std::wstring* error)
{
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(error);
    return true;
}

}  // namespace velmor::win32
