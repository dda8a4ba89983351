#pragma once

#include <QByteArray>
#include <QString>

#include <system_error>

namespace velmor::platform {

// Creates or truncates `path`, writes `data` and forces it to the disk before
// returning. On failure returns false with the system's reason in `error`; a file
// that failed may exist half written, so callers write to a temporary name.
bool write_file_durably(const QString& path, const QByteArray& data, QString* error);

// Renames `from` over `to` in one step, replacing an existing file.
bool replace_file(const QString& from, const QString& to, QString* error);
// The same with the system's error code, for callers that tell errors apart.
bool replace_file(const QString& from, const QString& to, std::error_code* code);

}  // namespace velmor::platform
