#pragma once

#include <QString>

#include <functional>
#include <system_error>

namespace velmor::platform {

// Lists a folder in the order the file system returns it, "." and ".." left out,
// with one system call per batch of entries where the system allows it (far
// cheaper than std::filesystem for folders of many thousand entries).
// `is_dir` is about the entry itself: a link to a folder is not a folder (a
// Windows junction or mount point is a folder, only a symbolic link is not).
// Returns false when the folder cannot be opened or its reading fails part-way,
// with the reason in `error`; entries already visited are then incomplete.
bool list_directory(const QString& path, const std::function<void(const QString& name, bool is_dir)>& visit,
                    std::error_code* error = nullptr);

}  // namespace velmor::platform
