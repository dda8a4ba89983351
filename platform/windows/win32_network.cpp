/*
 * Builds Windows command lines, starts processes, looks up known folders, maps network drives and
 * lists drive roots. quote_command_line quotes each argument so that the child's C runtime parses
 * the line back into the same arguments. start_process launches a program and forgets it, while
 * run_captured waits up to a time-out and collects both output pipes on two reader threads.
 * map_network_drive runs the blocking network call on a detached thread and waits on an event, so
 * the caller is never held past the time-out.
 */
#include "win32_services.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <memory>
#include <mutex>
#include <thread>

namespace velmor::win32 {
namespace {

// The argument as the C runtime's parser reads it back: quoted when it holds
// blanks or quotes, backslashes doubled only where a quote follows them.
void append_argument(std::wstring& line, const std::wstring& argument)
{
    // A non-empty argument without blanks or quotes goes in as it is; an empty one still gets a
    // pair of quotes so that it is not lost.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += argument[i];
        }
    }
    line += L'"';
}

// Closes its handle on scope exit; a handle set back to nullptr after a manual close is skipped.
struct Handle {
    HANDLE value = nullptr;
    ~Handle()
    {
        if (value != nullptr && value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
};

void read_all(HANDLE pipe, std::string* sink)
{
    char buffer[4096];
    DWORD got = 0;
    // Reads until ReadFile fails or returns nothing, which happens once every write end of the
    // pipe is closed.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        sink->append(buffer, got);
}

}  // namespace

bool known_folder_path(const std::wstring& folder_id, std::wstring* path)
{
    GUID id;
    const std::wstring braced = L"{" + folder_id + L"}";
    if (FAILED(CLSIDFromString(braced.c_str(), &id)))
        return false;
    PWSTR found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &found);
    if (SUCCEEDED(result) && found != nullptr)
        *path = found;
    CoTaskMemFree(found);
    return SUCCEEDED(result);
}

std::wstring quote_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    append_argument(line, program);
    for (const std::wstring& argument : arguments) {
        line += L' ';
        append_argument(line, argument);
    }
    return line;
}

bool start_process(const std::wstring& program, const std::vector<std::wstring>& arguments, std::wstring* error)
{
    std::wstring line = quote_command_line(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Program is passed as the application name, so no path search is made; both handles are
    // closed at once and the process is not waited for.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        *error = error_text(GetLastError());
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

CapturedRun run_captured(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         unsigned long timeout_ms)
{
    CapturedRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read.value, &out_write.value, &inherit, 0) ||
        !CreatePipe(&err_read.value, &err_write.value, &inherit, 0)) {
        run.error = error_text(GetLastError());
        return run;
    }
    // Only the write ends are inherited, so the child cannot hold the read ends open.
    SetHandleInformation(out_read.value, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.value, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out_write.value;
    startup.hStdError = err_write.value;
    PROCESS_INFORMATION info{};
    std::wstring line = quote_command_line(program, arguments);
    // With no application name, the program is found from the first token of the line; TRUE passes
    // the inheritable write ends to the child.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
        run.error = error_text(GetLastError());
        return run;
    }
    run.started = true;
    CloseHandle(info.hThread);
    // The parent's copies of the write ends are closed so the readers see the end of the data once
    // the child exits; setting them to nullptr stops Handle from closing them again.
    CloseHandle(out_write.value);
    out_write.value = nullptr;
    CloseHandle(err_write.value);
    err_write.value = nullptr;
    // Both pipes are drained at once, so a full one never stalls the program.
    std::thread out_reader(read_all, out_read.value, &run.out);
    std::thread err_reader(read_all, err_read.value, &run.err);
    // On time-out the process is killed with exit code 1 and given up to two seconds to end before
    // the readers are joined.
    if (WaitForSingleObject(info.hProcess, timeout_ms) == WAIT_TIMEOUT) {
        run.timed_out = true;
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 2000);
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    run.exit_code = code;
    CloseHandle(info.hProcess);
    return run;
}

CapturedRun map_network_drive(const std::wstring& drive, const std::wstring& unc, const std::wstring& user,
                              const std::wstring& password, bool persistent, unsigned long timeout_ms)
{
    // The helper thread may outlive a time-out, so it owns its copy of everything.
    struct Shared {
        std::wstring drive, unc, user, password;
        bool persistent = false;
        std::mutex mutex;
        bool done = false;
        DWORD result = 0;
        HANDLE finished = nullptr;
        ~Shared()
        {
            // The password copy is wiped before its memory is released.
            SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
            if (finished != nullptr)
                CloseHandle(finished);
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->drive = drive;
    shared->unc = unc;
    shared->user = user;
    shared->password = password;
    shared->persistent = persistent;
    shared->finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CapturedRun run;
    if (shared->finished == nullptr) {
        run.error = error_text(GetLastError());
        return run;
    }
    run.started = true;
    // The lambda holds its own shared pointer, so Shared lives until both this call and the thread
    // have finished with it.
    std::thread([shared] {
        NETRESOURCEW resource{};
        resource.dwType = RESOURCETYPE_DISK;
        resource.lpLocalName = shared->drive.data();
        resource.lpRemoteName = shared->unc.data();
        // An empty user or password is passed as null so the system uses its default; the
        // persistent flag asks for the mapping to be restored at later logons.
        const DWORD result = WNetAddConnection2W(
            &resource, shared->password.empty() ? nullptr : shared->password.c_str(),
            shared->user.empty() ? nullptr : shared->user.c_str(), shared->persistent ? CONNECT_UPDATE_PROFILE : 0);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = result;
        shared->done = true;
        SetEvent(shared->finished);
    }).detach();
    // On time-out the thread keeps running and may still complete the mapping after this returns.
    if (WaitForSingleObject(shared->finished, timeout_ms) == WAIT_TIMEOUT) {
        run.timed_out = true;
        return run;
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    run.exit_code = shared->result;
    if (shared->result != NO_ERROR)
        run.error = error_text(shared->result);
    return run;
}

std::vector<std::wstring> drive_roots()
{
    std::vector<std::wstring> roots;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i))
            roots.push_back(std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\");
    return roots;
}

std::vector<std::wstring> network_drive_letters()
{
    std::vector<std::wstring> letters;
    for (const std::wstring& root : drive_roots())
        if (GetDriveTypeW(root.c_str()) == DRIVE_REMOTE)
            letters.push_back(root.substr(0, 2));
    return letters;
}

}  // namespace velmor::win32
