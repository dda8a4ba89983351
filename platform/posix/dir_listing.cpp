/*
 * Lists a folder's entries, except "." and "..", through a visitor, one entry at a time. list_raw
 * reads raw names and types: on Linux through getdents64 into a reused one-megabyte per-thread
 * buffer, elsewhere through readdir. visit_with_kind and visit_with_status then work out each
 * entry's kind, and optionally its size and modification time, and hand the name over as a
 * QStringView. The public list_directory* functions chain into one another down to list_raw, so
 * every variant shares the same error reporting: false, with errno in *error when error is not
 * null.
 */
#include "platform/dir_listing.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace velmor::platform {
namespace {

bool is_dot_or_dot_dot(const char* name)
{
    // Matches exactly "." or ".."; a name such as ".config" or "..x" fails the second test and is
    // listed.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Some file systems leave the entry type out of the listing.
EntryKind kind_by_stat(int dir_fd, const char* name)
{
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a symbolic link report as Other, the same as a DT_LNK entry in
    // kind_of, rather than as its target's kind.
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Other;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

EntryKind kind_of(int dir_fd, unsigned char type, const char* name)
{
    switch (type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::File;
    case DT_UNKNOWN:
        return kind_by_stat(dir_fd, name);
    default:
        return EntryKind::Other;
    }
}

// Plain ASCII names (nearly all) are widened on the stack; others decoded.
template <typename Visit>
void with_name_view(const char* name, Visit visit)
{
    char16_t wide[256];
    int length = 0;
    for (; name[length] != '\0'; ++length) {
        const auto byte = static_cast<unsigned char>(name[length]);
        // The check runs before the store, so wide[256] is never written: a name of 256 or more
        // ASCII bytes, or any byte of 0x80 and above, is decoded through QFile::decodeName
        // instead.
        if (byte >= 0x80 || length == 256) {
            const QString decoded = QFile::decodeName(name);
            visit(QStringView(decoded));
            return;
        }
        wide[length] = byte;
    }
    // The view points into the stack array, so it is valid only while visit runs.
    visit(QStringView(wide, length));
}

// Calls `visit(fd, raw name, d_type)` for every entry but "." and "..".
using RawVisit = std::function<void(int dir_fd, const char* name, unsigned char type)>;

void visit_with_kind(const std::function<void(QStringView, EntryKind)>& visit, int dir_fd, const char* name,
                     unsigned char type)
{
    // The kind is worked out from the raw name before any conversion, since kind_by_stat needs the
    // bytes as they are on disk.
    const EntryKind kind = kind_of(dir_fd, type, name);
    with_name_view(name, [&](QStringView view) { visit(view, kind); });
}

void visit_with_status(const std::function<void(QStringView, EntryKind, const FileStatus*)>& visit, int dir_fd,
                       const char* name, unsigned char type)
{
    struct stat st {};
    // One lstat-style call per entry supplies both the kind and the status; the entry's own type
    // from the listing is used only when that call fails.
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the listing, or not readable: the listed type is all there is.
        const EntryKind kind = type == DT_DIR ? EntryKind::Folder : type == DT_REG ? EntryKind::File : EntryKind::Other;
        with_name_view(name, [&](QStringView view) { visit(view, kind, nullptr); });
        return;
    }
    FileStatus status;
    status.size = static_cast<qint64>(st.st_size);
    // Seconds plus nanoseconds as a double, e.g. tv_sec 1000 and tv_nsec 500000000 give 1000.5.
    status.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    const EntryKind kind = S_ISDIR(st.st_mode) ? EntryKind::Folder : S_ISREG(st.st_mode) ? EntryKind::File
                                                                                         : EntryKind::Other;
    // status lives on this stack frame, so the pointer passed to visit must not be kept after the
    // call returns.
    with_name_view(name, [&](QStringView view) { visit(view, kind, &status); });
}

#if defined(__linux__)
// Mirrors the kernel's record layout for getdents64; d_name runs past its one declared byte up to
// d_reclen, ending in a NUL.
struct LinuxDirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// getdents64 with a large buffer reads a big folder in a few hundred system calls
// where readdir's small buffer needs thousands.
bool list_with_getdents(const QByteArray& folder, const RawVisit& visit, std::error_code* error)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr)
            *error = std::error_code(errno, std::generic_category());
        return false;
    }
    // One buffer per thread, reused: zeroing or faulting in a fresh megabyte for
    // every folder cost more than listing small folders. A listing started from
    // inside another one's visit gets its own.
    thread_local std::vector<char> shared_buffer;
    thread_local bool shared_in_use = false;
    std::vector<char> own_buffer;
    // shared_in_use is still true when a visit callback starts another listing on the same thread;
    // that listing then allocates a private buffer, so the outer listing's unread records in
    // shared_buffer are not overwritten.
    const bool nested = shared_in_use;
    std::vector<char>& buffer = nested ? own_buffer : shared_buffer;
    if (buffer.empty())
        buffer.resize(1 << 20);
    shared_in_use = true;
    // Clears the in-use flag on every return path, but only for the outermost listing, which is
    // the one that set it.
    struct Release {
        bool nested;
        bool& in_use;
        ~Release()
        {
            if (!nested)
                in_use = false;
        }
    } release{nested, shared_in_use};
    for (;;) {
        // Fills the buffer with as many whole records as fit; 0 means the end of the folder.
        const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A read that fails part-way is not the end of the folder: a copy
            // taking it for one would silently leave entries behind.
            const int code = errno;
            ::close(fd);
            if (error != nullptr)
                *error = std::error_code(code, std::generic_category());
            return false;
        }
        if (got == 0)
            break;
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.data() + offset);
            // Records vary in length, so the offset advances by each record's d_reclen before the
            // "." and ".." check can skip it.
            offset += entry->d_reclen;
            if (is_dot_or_dot_dot(entry->d_name))
                continue;
            // The open folder descriptor is passed on so that fstatat can resolve the name
            // relative to it.
            visit(fd, entry->d_name, entry->d_type);
        }
    }
    ::close(fd);
    return true;
}
#endif

bool list_raw(const QString& path, const RawVisit& visit, std::error_code* error)
{
    // Converted to the local 8-bit encoding once here; every entry name after this stays in raw
    // bytes until with_name_view.
    const QByteArray folder = QFile::encodeName(path);
#if defined(__linux__)
    return list_with_getdents(folder, visit, error);
#else
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        if (error != nullptr)
            *error = std::error_code(errno, std::generic_category());
        return false;
    }
    const int dir_fd = ::dirfd(dir);
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared first to tell
        // the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const int code = errno;  // 0 at the real end of the folder
            ::closedir(dir);
            if (code == 0)
                return true;
            if (error != nullptr)
                *error = std::error_code(code, std::generic_category());
            return false;
        }
        if (is_dot_or_dot_dot(entry->d_name))
            continue;
        visit(dir_fd, entry->d_name, entry->d_type);
    }
#endif
}

}  // namespace

bool list_directory(const QString& path, const std::function<void(const QString& name, bool is_dir)>& visit,
                    std::error_code* error)
{
    // Folder is the only kind reported as a directory; files, links and special files all map to
    // false.
    return list_directory_kinds(
        path, [&visit](const QString& name, EntryKind kind) { visit(name, kind == EntryKind::Folder); }, error);
}

bool list_directory_kinds(const QString& path, const std::function<void(const QString& name, EntryKind kind)>& visit,
                          std::error_code* error)
{
    // Each name is copied into a QString here, because the view underneath is valid only during
    // the callback.
    return list_directory_views(
        path, [&visit](QStringView name, EntryKind kind) { visit(name.toString(), kind); }, error);
}

bool list_directory_views(const QString& path, const std::function<void(QStringView name, EntryKind kind)>& visit,
                          std::error_code* error)
{
    // Only the kind is looked up, so fstatat runs only for entries whose type the file system left
    // as DT_UNKNOWN.
    return list_raw(
        path, [&visit](int dir_fd, const char* name, unsigned char type) { visit_with_kind(visit, dir_fd, name, type); },
        error);
}

bool list_directory_status(const QString& path,
                           const std::function<void(QStringView name, EntryKind kind, const FileStatus* status)>& visit,
                           std::error_code* error)
{
    // Unlike list_directory_views, this calls fstatat for every entry to fill in its size and
    // time.
    return list_raw(
        path,
        [&visit](int dir_fd, const char* name, unsigned char type) { visit_with_status(visit, dir_fd, name, type); },
        error);
}

}  // namespace velmor::platform
