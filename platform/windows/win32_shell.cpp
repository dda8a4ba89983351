/*
 * Shell helpers that open a target with its associated program, start a command line hidden
 * without waiting for it, and send one path to the recycle bin without prompts.
 */
#include "win32_services.h"

#include <windows.h>
#include <shellapi.h>

namespace velmor::win32 {

bool shell_open(const std::wstring& target)
{
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success as a value above 32; 32 or less is an error code.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool start_hidden_process(const std::wstring& command_line, std::wstring* error)
{
    // CreateProcessW may write into the command line.
    std::wstring buffer = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        if (error != nullptr)
            *error = error_text(GetLastError());
        return false;
    }
    // The process is never waited on, so neither handle is needed. Both are closed at once so they
    // are not kept open.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

int send_to_recycle_bin(const std::wstring& path)
{
    // The source list ends with two NULs: one for the item, one for the list.
    std::wstring from = path;
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = GetActiveWindow();
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.pTo = nullptr;
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    operation.fAnyOperationsAborted = FALSE;
    const int result = SHFileOperationW(&operation);
    // A zero result with the aborted flag set is reported as -1, so callers never take an aborted
    // delete for a success.
    if (result == 0 && operation.fAnyOperationsAborted)
        return -1;
    return result;
}

}  // namespace velmor::win32
