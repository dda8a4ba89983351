#pragma once

#include <QString>

#include <functional>
#include <system_error>

namespace velmor::platform {

// What a copy carries over from a file to its copy, as `cp -p` does for times
// and modes: never ownership, never set-uid or set-gid.
struct FileAttributes {
    qint64 mtime_ns = 0;   // modification time, nanoseconds since the epoch; 0 when unknown
    int permissions = -1;  // the 0777 permission bits; -1 when unknown or not kept by the system
};

// Modification time and permission bits of `path`, following links. False when
// the status cannot be read.
bool read_file_attributes(const QString& path, FileAttributes* attributes);

// Gives `path` (a file or a folder) the known parts of `attributes`. False when
// the system refuses (a file system without modes, say); nothing else changes.
bool write_file_attributes(const QString& path, const FileAttributes& attributes);

// Why copy_file_contents stopped: the system's error and whether it came from
// reading the source (else from writing the copy).
struct CopyFailure {
    std::error_code code;
    bool reading = false;
};

// Copies the content of the file `from` into `to`, an existing file (a fresh
// temporary, never a user's file) that it truncates, with the system's own copy
// (copy_file_range, falling back to reading and writing where the kernel refuses;
// CopyFileExW on Windows), then gives `to` the time and permissions of `from`.
// `step(copied)` runs after each block; it may throw, which stops the copy and
// passes the exception on once the files are closed. False with `failure` filled
// when the system fails.
bool copy_file_contents(const QString& from, const QString& to, const std::function<void(qint64)>& step,
                        CopyFailure* failure);

enum class NewFileCopy { Done, Failed, Unsupported };

// Copies `from` (content, time, permissions) into `to`, a name that must not
// exist yet, where the file appears under that name only once it is whole
// (an unnamed file linked into place; Linux O_TMPFILE). Unsupported, with
// nothing done, where the system or file system has no such files: the caller
// then copies through a temporary name. Failed with `failure` filled otherwise;
// `step` may throw as in copy_file_contents.
NewFileCopy copy_to_new_file(const QString& from, const QString& to, const std::function<void(qint64)>& step,
                             CopyFailure* failure);

}  // namespace velmor::platform
