#pragma once

#include <QString>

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

}  // namespace velmor::platform
