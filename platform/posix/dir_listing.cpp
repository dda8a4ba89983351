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
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Some file systems leave the entry type out of the listing.
bool is_dir_by_stat(int dir_fd, const char* name)
{
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

#if defined(__linux__)
struct LinuxDirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// getdents64 with a large buffer reads a big folder in a few hundred system calls
// where readdir's small buffer needs thousands.
bool list_with_getdents(const QByteArray& folder, const std::function<void(const QString&, bool)>& visit,
                        std::error_code* error)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr)
            *error = std::error_code(errno, std::generic_category());
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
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
            offset += entry->d_reclen;
            if (is_dot_or_dot_dot(entry->d_name))
                continue;
            const bool is_dir =
                entry->d_type == DT_UNKNOWN ? is_dir_by_stat(fd, entry->d_name) : entry->d_type == DT_DIR;
            visit(QFile::decodeName(entry->d_name), is_dir);
        }
    }
    ::close(fd);
    return true;
}
#endif

}  // namespace

bool list_directory(const QString& path, const std::function<void(const QString& name, bool is_dir)>& visit,
                    std::error_code* error)
{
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
        const bool is_dir = entry->d_type == DT_UNKNOWN ? is_dir_by_stat(dir_fd, entry->d_name) : entry->d_type == DT_DIR;
        visit(QFile::decodeName(entry->d_name), is_dir);
    }
#endif
}

}  // namespace velmor::platform
