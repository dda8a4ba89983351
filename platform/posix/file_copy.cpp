#include "platform/file_copy.h"
#include "platform/temp_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace velmor::platform {
namespace {

// What QFile::encodeName gives outside Windows (UTF-8), without the converter
// it sets up on every call: that cost showed in copies of many small files.
QByteArray native_name(const QString& path)
{
    return path.toUtf8();
}

}  // namespace

namespace {

// Large enough that the kernel's copy runs at full speed, small enough that
// progress moves and a cancel is noticed within a few milliseconds.
constexpr size_t kBlock = 4u << 20;
// The read/write fallback's buffer, kept per thread so small files cost no allocation.
constexpr size_t kBuffer = 1u << 20;

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool fail(CopyFailure* failure, bool reading)
{
    if (failure != nullptr) {
        failure->code = std::error_code(errno, std::generic_category());
        failure->reading = reading;
    }
    return false;
}

// The errors with which copy_file_range says "not between these two files"
// rather than "the copy failed" (across some file systems, on old kernels, FUSE).
bool kernel_refused(int error)
{
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EBADF || error == EPERM ||
           error == EOPNOTSUPP || error == ETXTBSY;
}

qint64 time_ns(const struct timespec& t)
{
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec to_timespec(qint64 ns)
{
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        t.tv_sec -= 1;
    }
    return t;
}

// Continues a copy with plain reads and writes from where both offsets stand.
bool read_write_rest(int in, int out, qint64* copied, const std::function<void(qint64)>& step,
                     CopyFailure* failure)
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new char[kBuffer]);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), kBuffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(failure, true);
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, buffer.get() + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return fail(failure, false);
            done += written;
        }
        *copied += got;
        step(*copied);
    }
}

}  // namespace

bool read_file_attributes(const QString& path, FileAttributes* attributes)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    attributes->mtime_ns = time_ns(st.st_mtim);
    attributes->permissions = static_cast<int>(st.st_mode & 0777);
    return true;
}

bool write_file_attributes(const QString& path, const FileAttributes& attributes)
{
    const QByteArray name = QFile::encodeName(path);
    bool ok = true;
    if (attributes.permissions >= 0)
        ok = ::chmod(name.constData(), static_cast<mode_t>(attributes.permissions & 0777)) == 0;
    if (attributes.mtime_ns != 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, to_timespec(attributes.mtime_ns)};
        ok = ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0 && ok;
    }
    return ok;
}

namespace {

// Reserves the copy's room on the disk before any byte is written, where the
// file system gains from it: ext2/3/4 then skip their delayed allocation for
// every page (about a tenth faster on a large file here, and without the
// pauses it met while earlier copies were written back), and tmpfs takes its
// pages at once. Elsewhere (Btrfs or XFS may clone, NFS may copy on the
// server) nothing is reserved. The size stays as it is, so a file that gives
// less than it claimed leaves no tail. False only when the disk has no room
// for the file, so the copy can stop before it starts.
bool reserve_room(int out, qint64 size)
{
#if defined(__linux__)
    if (size < static_cast<qint64>(kBuffer))
        return true;
    struct statfs fs {};
    if (::fstatfs(out, &fs) != 0 || (fs.f_type != 0xEF53 && fs.f_type != 0x01021994))
        return true;
    if (::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0)
        return errno != ENOSPC && errno != EDQUOT;
#else
    Q_UNUSED(out) Q_UNUSED(size)
#endif
    return true;
}

// Copies the content and the time and permissions of the open regular file `in`
// (status `st`) into the open, empty file `out`.
bool copy_open_file(int in, const struct stat& st, int out, const std::function<void(qint64)>& step,
                    CopyFailure* failure)
{
    if (!reserve_room(out, static_cast<qint64>(st.st_size)))
        return fail(failure, false);
    qint64 copied = 0;
    bool kernel = true;
    while (kernel) {
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, kBlock, 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && !kernel_refused(errno))
            return fail(failure, false);
        // Some files (procfs and the like) claim no size and give the kernel's
        // copy nothing; plain reads find out whether they really are empty.
        if (moved < 0 || (moved == 0 && copied == 0)) {
            kernel = false;
            if (!read_write_rest(in, out, &copied, step, failure))
                return false;
            break;
        }
        if (moved == 0)
            break;
        copied += moved;
        step(copied);
        // The size the file had when opened is what the copy takes, as a
        // snapshot: asking once more only to hear "end of file" cost a system
        // call per file. A file that gives less (shrunk meanwhile, or a
        // virtual one) is read on until the kernel says it is done.
        if (st.st_size > 0 && copied >= st.st_size)
            break;
    }
    ::fchmod(out, st.st_mode & 0777);
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(out, times);
    return true;
}

// Opens `from` for a copy: a regular file, else the failure says why.
bool open_source(const QString& from, Fd* in, struct stat* st, CopyFailure* failure)
{
    in->fd = ::open(native_name(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in->fd < 0)
        return fail(failure, true);
    if (::fstat(in->fd, st) != 0)
        return fail(failure, true);
    if (!S_ISREG(st->st_mode)) {
        errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
        return fail(failure, true);
    }
    return true;
}

}  // namespace

bool copy_file_contents(const QString& from, const QString& to, const std::function<void(qint64)>& step,
                        CopyFailure* failure)
{
    Fd in;
    struct stat st {};
    if (!open_source(from, &in, &st, failure))
        return false;
    Fd out;
    // Usually the temporary was just made on this thread and is still open.
    out.fd = take_new_file_descriptor(to);
    if (out.fd < 0) {
        // The temporary is ours alone; a link put in its place is not followed.
        // No O_TRUNC: on ext4 truncating marks the file for an immediate
        // write-back at close (its guard for programs that rewrite a file in
        // place), a synchronous disk write per file. Emptied only if needed.
        out.fd = ::open(native_name(to).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (out.fd < 0)
            return fail(failure, false);
        struct stat target {};
        if (::fstat(out.fd, &target) != 0)
            return fail(failure, false);
        if (target.st_size != 0 && ::ftruncate(out.fd, 0) != 0)
            return fail(failure, false);
    }
    if (!copy_open_file(in.fd, st, out.fd, step, failure))
        return false;
    const int closing = out.fd;
    out.fd = -1;
    if (::close(closing) != 0)
        return fail(failure, false);
    return true;
}

NewFileCopy copy_to_new_file(const QString& from, const QString& to, const std::function<void(qint64)>& step,
                             CopyFailure* failure)
{
#ifdef O_TMPFILE
    const QByteArray target = native_name(to);
    const int slash = target.lastIndexOf('/');
    if (slash < 0)
        return NewFileCopy::Unsupported;
    const QByteArray folder = slash == 0 ? QByteArray("/") : target.left(slash);
    // A file without a name until it is whole: nothing half-written is ever
    // seen under the user's name, and a killed copy leaves nothing behind.
    Fd out;
    out.fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (out.fd < 0)
        return NewFileCopy::Unsupported;  // a file system without unnamed files
    Fd in;
    struct stat st {};
    if (!open_source(from, &in, &st, failure) || !copy_open_file(in.fd, st, out.fd, step, failure))
        return NewFileCopy::Failed;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.fd);
    // linkat never replaces: a file that appeared meanwhile is an error, not lost.
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            return NewFileCopy::Unsupported;  // no /proc to name the file by
        fail(failure, false);
        return NewFileCopy::Failed;
    }
    const int closing = out.fd;
    out.fd = -1;
    if (::close(closing) != 0) {
        fail(failure, false);
        return NewFileCopy::Failed;
    }
    return NewFileCopy::Done;
#else
    Q_UNUSED(from) Q_UNUSED(to) Q_UNUSED(step) Q_UNUSED(failure)
    return NewFileCopy::Unsupported;
#endif
}

}  // namespace velmor::platform
