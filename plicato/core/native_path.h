#pragma once

#include <QString>

#include <string>

namespace plicato {

// A path in the form qpdf opens files by: UTF-8 where the system's file names
// are UTF-16 (qpdf widens it itself), the file system's own bytes elsewhere.
// Never the ANSI code page, which cannot name every file.
std::string qpdf_file_name(const QString& path);

} // namespace plicato
