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

// True when both paths name the same file on disk (same device and file number),
// whatever names, links or hard links lead there. False when either cannot be read.
bool same_file(const QString& a, const QString& b);

// True for a FIFO, socket or device node (links followed): things that must never
// be opened as if they were files, since reading them can block or never end.
bool is_special_file(const QString& path);

}  // namespace velmor::platform
