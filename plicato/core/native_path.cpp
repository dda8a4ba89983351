#include "plicato/core/native_path.h"

#include <QDir>
#include <QFile>

#include <filesystem>

namespace plicato {
namespace {

// Chosen by the width of the system's file-name characters, which is what
// decides how qpdf reads a char* name.
template <typename Char> std::string qpdf_name(const QString& path);

template <> [[maybe_unused]] std::string qpdf_name<char>(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

template <> [[maybe_unused]] std::string qpdf_name<wchar_t>(const QString& path)
{
    return path.toUtf8().toStdString();
}

} // namespace

std::string qpdf_file_name(const QString& path)
{
    return qpdf_name<std::filesystem::path::value_type>(QDir::toNativeSeparators(path));
}

} // namespace plicato
