/*
 * Writes files so they survive a crash, by looping writes and then calling fsync before close, and
 * wraps fsync on handles and folders and rename for replacing files. create_new_file creates a
 * file exclusively and keeps its descriptor in a per-thread slot. take_new_file_descriptor on the
 * same thread, with the same path, hands that descriptor over so the caller can avoid opening the
 * file again. Failures report strerror(errno) through fail, so errno must still hold the failing
 * call's code when fail runs.
 */
#include "platform/durable_file.h"
#include "platform/temp_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmor::platform {
namespace {

bool fail(QString* error)
{
    if (error != nullptr)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

}  // namespace

bool write_file_durably(const QString& path, const QByteArray& data, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_TRUNC replaces any earlier content; the file is created with mode 0666, which the process
    // umask then narrows.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error);
    const char* cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        // A write interrupted by a signal is retried; a short write just advances the cursor and
        // the loop continues.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // close may overwrite errno, so the write's own error is saved and restored for fail.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return fail(error);
        }
        cursor += written;
        left -= written;
    }
    // Data must reach the disk before success is reported; if fsync fails, the data is not known
    // to be there.
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail(error);
    }
    if (::close(fd) != 0)
        return fail(error);
    return true;
}

namespace {

// The last file this thread created, kept open for take_new_file_descriptor.
struct KeptFile {
    QString path;
    int fd = -1;
    ~KeptFile() { drop(); }
    void drop()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        path.clear();
    }
};
// thread_local, so each thread keeps at most one file, and a descriptor is only ever handed over
// on the thread that created it.
thread_local KeptFile kept_file;

}  // namespace

bool create_new_file(const QString& path, QString* error)
{
    // Any file kept from an earlier call is closed first, even if this open then fails.
    kept_file.drop();
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL with O_NOFOLLOW fails if anything at all already has this name, a symbolic link
    // included.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error);
    kept_file.fd = fd;
    kept_file.path = path;
    return true;
}

int take_new_file_descriptor(const QString& path)
{
    // Only an exact path match takes the descriptor; from then on the caller owns it and must
    // close it.
    if (kept_file.fd < 0 || kept_file.path != path)
        return -1;
    const int fd = kept_file.fd;
    kept_file.fd = -1;
    kept_file.path.clear();
    return fd;
}

// Does nothing on POSIX.
void unhide_file(const QString&)
{
}

bool sync_handle(int handle, QString* error)
{
    if (::fsync(handle) != 0)
        return fail(error);
    return true;
}

bool sync_folder(const QString& folder, QString* error)
{
    // Calling fsync on the folder itself makes a newly created or renamed entry in it durable, not
    // just the file's data.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error);
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail(error);
    }
    ::close(fd);
    return true;
}

bool replace_file(const QString& from, const QString& to, QString* error)
{
    // rename replaces an existing target in a single step, but fails across file systems.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return fail(error);
    return true;
}

bool replace_file(const QString& from, const QString& to, std::error_code* code)
{
    // Unlike the QString variant, this one writes to *code without a null check.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *code = std::error_code(errno, std::generic_category());
    return false;
}

}  // namespace velmor::platform
