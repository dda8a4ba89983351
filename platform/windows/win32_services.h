#pragma once

// Win32 side of the platform services, plain C++ so it can be compile-checked
// without Qt. windows_platform.cpp adapts these to the Qt-facing interface.

#include <functional>
#include <string>
#include <vector>

namespace velmor::win32 {

// Reads HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize\AppsUseLightTheme.
// False when the key or value is missing or not a DWORD.
bool read_apps_use_light_theme(int* value);

// Folder of the running executable with links resolved; empty on failure.
std::wstring executable_dir();

// Opens a file, folder or URL with its associated program through the Shell.
bool shell_open(const std::wstring& target);
// Sends one file or folder to the recycle bin without asking (SHFileOperationW,
// flags 0x454); 0 on success, else the Shell's result code (-1: aborted).
int send_to_recycle_bin(const std::wstring& path);

// Starts a command line without a console window, inheriting no handles, and
// does not wait for it.
bool start_hidden_process(const std::wstring& command_line, std::wstring* error);

// Writes `size` bytes to `path` (created or truncated) and flushes them to the disk.
bool write_file_durably(const std::wstring& path, const char* data, std::size_t size, std::wstring* error);

// Creates `path` new and hidden (CREATE_NEW); fails when anything is already there.
bool create_new_file(const std::wstring& path, std::wstring* error);

// Clears FILE_ATTRIBUTE_HIDDEN of `path`.
void unhide_file(const std::wstring& path);

// Moves `from` over `to` in one step, replacing an existing file.
bool replace_file(const std::wstring& from, const std::wstring& to, std::wstring* error);

// The system's message for a Win32 error code, without the trailing line break.
std::wstring error_text(unsigned long code);

// Whether the last failed call of this thread failed because the disk is full.
bool last_error_is_disk_full();

// A FILETIME's two halves as nanoseconds since the Unix epoch.
long long filetime_to_unix_ns(unsigned long high, unsigned long low);

// Size and modification time (seconds since the epoch) of the path itself.
bool status_no_follow(const std::wstring& path, long long* size, double* mtime);

// Both paths open the same file (volume serial number and file index).
bool same_file(const std::wstring& a, const std::wstring& b);

// Flushes the buffers of a C runtime file descriptor to the disk.
bool sync_descriptor(int descriptor, std::wstring* error);

// Lists a folder's entries ("." and ".." left out); false when it cannot be opened
// or its reading fails part-way. Junctions and mount points are folders, symbolic
// links are not.
bool list_directory(const std::wstring& folder, const std::function<void(const std::wstring&, bool)>& visit,
                    unsigned long* error);
// The same listing with each entry's kind: 0 a folder, 1 a regular file, 2 anything
// else (any reparse point: symbolic links, junctions and mount points alike).
bool list_directory_kinds(const std::wstring& folder, const std::function<void(const std::wstring&, int)>& visit,
                          unsigned long* error);
// list_directory_kinds with each entry's own size and modification time
// (nanoseconds since the epoch), straight from the find data.
bool list_directory_status(const std::wstring& folder,
                           const std::function<void(const std::wstring&, int, long long, long long)>& visit,
                           unsigned long* error);
// True for a symbolic link, junction or mount point (the path itself).
bool is_reparse_point(const std::wstring& path);

// Modification time of a file or folder, nanoseconds since the epoch.
bool read_mtime(const std::wstring& path, long long* mtime_ns);
bool write_mtime(const std::wstring& path, long long mtime_ns);

// Copies `from` over the existing temporary `to` with CopyFileExW (which keeps
// the time), calling `step(copied)` after each block; a false from `step` stops
// the copy (and the system removes `to`). False with the Win32 error otherwise.
bool copy_file_contents(const std::wstring& from, const std::wstring& to, const std::function<bool(long long)>& step,
                        unsigned long* error);

// Korean code page 949 to UTF-16; false for bytes the code page rejects.
bool decode_cp949(const char* bytes, int size, std::wstring* text);
// Decodes in the OEM code page; false when that code page is a single-byte one
// or the bytes are not valid in it.
bool decode_oem_multibyte(const char* bytes, int size, std::wstring* text);

// The drive letters present, bit 0 for A: (GetLogicalDrives); false when the call fails.
bool logical_drives(unsigned long* mask);
// GetDriveTypeW of a root such as L"C:\\": 2 removable, 4 remote, other values otherwise.
unsigned int drive_type(const std::wstring& root);
// The path of a known folder given by its KNOWNFOLDERID text (without braces).
bool known_folder_path(const std::wstring& folder_id, std::wstring* path);

// One command line of `program` and `arguments` that the C runtime splits back
// into exactly these arguments (spaces, quotes and backslashes kept).
std::wstring quote_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

// Starts a program without waiting for it; false with the system's message.
bool start_process(const std::wstring& program, const std::vector<std::wstring>& arguments, std::wstring* error);

// A program run to its end (or its time limit) without a console window.
struct CapturedRun {
    bool started = false;
    bool timed_out = false;
    unsigned long exit_code = 0;
    std::string out;  // bytes as the program wrote them
    std::string err;
    std::wstring error;
};
CapturedRun run_captured(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         unsigned long timeout_ms);

// Maps a share with WNetAddConnection2W on a helper thread, waiting at most
// `timeout_ms`; the password never leaves this process's memory.
CapturedRun map_network_drive(const std::wstring& drive, const std::wstring& unc, const std::wstring& user,
                              const std::wstring& password, bool persistent, unsigned long timeout_ms);

// Roots of the drives present ("C:\") and the letters of network drives ("Z:").
std::vector<std::wstring> drive_roots();
std::vector<std::wstring> network_drive_letters();

bool stdin_is_terminal();
bool stderr_is_terminal();
// One line from the console with echo off, without its line end.
bool read_hidden_line(const std::wstring& prompt, std::wstring* line);

}  // namespace velmor::win32
