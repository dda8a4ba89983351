#pragma once

#include <QString>

#include <system_error>

namespace velmor::platform {

// Size and modification time of a path itself, without following a symbolic
// link. False when the status cannot be read.
struct FileStatus {
    qint64 size = -1;
    double mtime = 0.0;  // seconds since the epoch
};
bool status_no_follow(const QString& path, FileStatus* status);

// Whether the file call that failed just before (on this thread) failed because
// the disk or the user's quota is full. Ask at once, before any other call.
bool last_error_is_disk_full();

// The system's own sentence for a failed call's error code, decoded from the
// encoding the system gives it in (wide text on Windows, the locale elsewhere).
QString system_error_text(const std::error_code& code);
// True when both paths name the same file on disk (same device and file number),
// whatever names, links or hard links lead there. False when either cannot be read.
bool same_file(const QString& a, const QString& b);

// True for a FIFO, socket or device node (links followed): things that must never
// be opened as if they were files, since reading them can block or never end.
bool is_special_file(const QString& path);

// True when the path itself is a symbolic link (or, on Windows, a junction or
// mount point): removing it must remove the link, never what it leads to.
bool is_link(const QString& path);

}  // namespace velmor::platform
