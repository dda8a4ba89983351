#pragma once

#include "platform/file_status.h"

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

// What a listed entry is, without following it: a folder to enter, a regular
// file, or anything else (a symbolic link of either kind, a Windows junction or
// mount point, a FIFO, socket or device).
enum class EntryKind { Folder, File, Other };

// list_directory with the kind of every entry, for walks that must never enter
// or take a link.
bool list_directory_kinds(const QString& path, const std::function<void(const QString& name, EntryKind kind)>& visit,
                          std::error_code* error = nullptr);
// The same listing without a string made per entry, for walks over very many
// names: `name` is valid only during the call.
bool list_directory_views(const QString& path, const std::function<void(QStringView name, EntryKind kind)>& visit,
                          std::error_code* error = nullptr);

// list_directory_views with the size and time of every entry itself (links not
// followed), read relative to the open folder rather than by a path built for
// each name. The kind then comes from that status too. `status` is null for an
// entry whose status could not be read (it vanished meanwhile, say).
bool list_directory_status(const QString& path,
                           const std::function<void(QStringView name, EntryKind kind, const FileStatus* status)>& visit,
                           std::error_code* error = nullptr);

}  // namespace velmor::platform
