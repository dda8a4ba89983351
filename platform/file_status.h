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

}  // namespace velmor::platform
