/*
 * Converts between QString and std::filesystem::path through the path's own value_type. A narrow
 * path uses QFile's locale file-name encoding; a wide path is UTF-16 as std::wstring. The overload
 * and specialisation a platform does not use are marked maybe_unused so they build without
 * warnings.
 */
#include "core/backends/fs_path.h"

#include <QFile>

#include <string>

namespace velmor {
namespace {

// POSIX file names are bytes in the locale's encoding; Windows names are UTF-16.
QString native_to_qstring(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

[[maybe_unused]] QString native_to_qstring(const std::wstring& name)
{
    return QString::fromStdWString(name);
}

template <typename Char>
std::basic_string<Char> qstring_to_native(const QString& path);

template <>
[[maybe_unused]] std::string qstring_to_native<char>(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

template <>
[[maybe_unused]] std::wstring qstring_to_native<wchar_t>(const QString& path)
{
    return path.toStdWString();
}

}  // namespace

std::filesystem::path to_fs_path(const QString& path)
{
    // value_type is char on POSIX and wchar_t on Windows, which picks the matching specialisation
    // at compile time.
    return std::filesystem::path(qstring_to_native<std::filesystem::path::value_type>(path));
}

QString from_fs_path(const std::filesystem::path& path)
{
    return native_to_qstring(path.native());
}

}  // namespace velmor
