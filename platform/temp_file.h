#pragma once

#include <QString>

namespace velmor::platform {

// Creates `path` as a new, empty file; fails when anything (a file, a folder, a
// link) is already there, so a temporary name can never write through a link
// or over a user's file. On Windows the file is created hidden.
bool create_new_file(const QString& path, QString* error);

// Reserves a fresh temporary file ".vdz-<random>.part" in `folder` (created new
// and exclusively, see create_new_file) and returns its full path; empty with
// the system's reason in `error` when none could be created. The name is short
// so that a file with a 255-byte name still gets a temporary beside it.
QString create_temp_file(const QString& folder, QString* error);

// The descriptor of the file this thread made last with create_new_file, still
// open for writing, when `path` is that file; -1 otherwise (always on Windows).
// The caller then owns it. A copy into a fresh temporary so skips opening it a
// second time, which counts when thousands of small files are copied; a
// descriptor nobody takes is closed when the thread makes its next file.
int take_new_file_descriptor(const QString& path);

// Clears the hidden mark create_new_file gave a temporary file, once it has been
// renamed to the user's name (a no-op where hiding is by the leading dot).
void unhide_file(const QString& path);

// A fresh random name of the pattern create_temp_file uses, for storage that
// cannot create files exclusively (the caller checks that nothing holds it).
QString temp_file_name();

// The name pattern of create_temp_file, for code that must recognise leftovers.
bool is_temp_file_name(const QString& name);

}  // namespace velmor::platform
