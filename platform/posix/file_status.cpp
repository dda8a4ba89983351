#include "platform/file_status.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace velmor::platform {

bool status_no_follow(const QString& path, FileStatus* status)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    status->size = static_cast<qint64>(st.st_size);
    status->mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return true;
}

QString system_error_text(const std::error_code& code)
{
    return QString::fromLocal8Bit(code.message().c_str());
}

bool last_error_is_disk_full()
{
    return errno == ENOSPC || errno == EDQUOT;
}

}  // namespace velmor::platform
