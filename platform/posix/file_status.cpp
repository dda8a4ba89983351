/*
 * Small stat-based queries on paths, covering size and time without following links, link
 * detection, same-file checks by device and inode, and special-file detection, plus the error-code
 * text and disk-full helpers.
 */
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
    // Seconds plus nanoseconds as a double; a link reports its own size and time, not its
    // target's.
    status->mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return true;
}

bool is_link(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString system_error_text(const std::error_code& code)
{
    return QString::fromLocal8Bit(code.message().c_str());
}

bool last_error_is_disk_full()
{
    // Reads errno, so it must run right after the failing call, before anything else can change
    // errno.
    return errno == ENOSPC || errno == EDQUOT;
}

bool same_file(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    // Links are followed, so a link and its target count as the same file; any path that cannot be
    // statted gives false.
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool is_special_file(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Links are followed, so a link to a regular file is not special, while a missing path gives
    // false.
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace velmor::platform
