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

}  // namespace velmor::platform
