#pragma once

#include <QString>

#include <filesystem>
#include <system_error>

namespace velmor {

// Conversions between Qt paths and std::filesystem paths in the platform's own
// file-name encoding.
std::filesystem::path to_fs_path(const QString& path);
QString from_fs_path(const std::filesystem::path& path);

}  // namespace velmor
