#pragma once

#include <QByteArray>
#include <QString>

#include <system_error>

namespace velmor::platform {

// Creates or truncates `path`, writes `data` and forces it to the disk before
// returning. On failure returns false with the system's reason in `error`; a file
// that failed may exist half written, so callers write to a temporary name.
bool write_file_durably(const QString& path, const QByteArray& data, QString* error);

// Forces what was written through the open file handle `handle` (QFile::handle)
// to the disk.
bool sync_handle(int handle, QString* error);

// Makes the names in `folder` (a file just renamed into it) survive a power
// loss. Nothing to do where the file system logs names itself (Windows).
bool sync_folder(const QString& folder, QString* error);

// Renames `from` over `to` in one step, replacing an existing file. A temporary
// from create_temp_file loses its hidden mark (Windows) as it takes the name.
bool replace_file(const QString& from, const QString& to, QString* error);
// The same with the system's error code, for callers that tell errors apart.
bool replace_file(const QString& from, const QString& to, std::error_code* code);

}  // namespace velmor::platform
