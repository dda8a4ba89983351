/*
 * Serves a local folder tree to an SFTP client over a libssh server session. serve reads client
 * messages one at a time, and handle passes each to an on_* method that maps the client path
 * through SftpPathMap, answering permission denied when the mapping refuses it. Open files and
 * listed folders are OpenHandle objects owned by handles_, keyed by the same pointer libssh keeps
 * behind each handle string, so later READ, WRITE, READDIR, FSTAT, FSETSTAT and CLOSE messages
 * find them through handle_of. When the session ends, serve unregisters and frees every handle
 * still open.
 */
#include "core/remote/sftp_local_interface.h"

#include "core/backends/fs_path.h"
#include "platform/dir_listing.h"

#ifndef WITH_SERVER
#define WITH_SERVER
#endif
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#else
#include <sys/time.h>
#include <unistd.h>
#endif

namespace velmor {

namespace {

// The few file calls whose Windows and POSIX forms differ.
#ifdef _WIN32
using StatBuf = struct _stat64;
// QString holds UTF-16, which matches Windows wchar_t; the pointer stays valid only while path
// lives.
const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}
// Links are followed either way here, and LINK_TYPE is 0, so no entry is ever shown as a link.
int stat_path(const QString& path, StatBuf* st, bool)
{
    return ::_wstat64(wide(path), st);
}
int open_path(const QString& path, int flags)
{
    // Binary mode prevents newline translation; _O_NOINHERIT keeps the descriptor out of child
    // processes.
    return ::_wopen(wide(path), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
// Seeks, then reads, because this CRT has no pread; the count is passed as an unsigned int.
qint64 read_at(int fd, char* data, qint64 size, qint64 offset)
{
    if (::_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    return ::_read(fd, data, static_cast<unsigned>(size));
}
// With append set, each write goes to the end of the file and the offset is ignored.
qint64 write_at(int fd, const char* data, qint64 size, qint64 offset, bool append)
{
    if (::_lseeki64(fd, append ? 0 : offset, append ? SEEK_END : SEEK_SET) < 0)
        return -1;
    return ::_write(fd, data, static_cast<unsigned>(size));
}
int close_fd(int fd)
{
    return ::_close(fd);
}
bool set_times(const QString& path, qint64 atime, qint64 mtime)
{
    __utimbuf64 times{atime, mtime};
    return ::_wutime64(wide(path), &times) == 0;
}
bool set_owner(const QString&, quint32, quint32)
{
    return true;  // Windows files have no numeric owner to give
}
constexpr mode_t LINK_TYPE = 0;
#else
using StatBuf = struct stat;
// follow picks stat; otherwise lstat reports a link itself.
int stat_path(const QString& path, StatBuf* st, bool follow)
{
    const QByteArray name = QFile::encodeName(path);
    return follow ? ::stat(name.constData(), st) : ::lstat(name.constData(), st);
}
int open_path(const QString& path, int flags)
{
    // O_CLOEXEC keeps the descriptor out of child processes; new files get 0666 less the umask.
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0666);
}
// Retries when a signal interrupts the call; a positive result may be shorter than size.
qint64 read_at(int fd, char* data, qint64 size, qint64 offset)
{
    qint64 n;
    do
        n = ::pread(fd, data, static_cast<size_t>(size), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}
// Appending uses plain write because O_APPEND already places each write at the end.
qint64 write_at(int fd, const char* data, qint64 size, qint64 offset, bool append)
{
    qint64 n;
    do
        n = append ? ::write(fd, data, static_cast<size_t>(size))
                   : ::pwrite(fd, data, static_cast<size_t>(size), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}
int close_fd(int fd)
{
    return ::close(fd);
}
bool set_times(const QString& path, qint64 atime, qint64 mtime)
{
    timeval times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}
bool set_owner(const QString& path, quint32 uid, quint32 gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}
constexpr mode_t LINK_TYPE = S_IFLNK;
#endif

// EACCES and EPERM map to SFTP permission denied; the callers map other errors to failure or to no
// such file.
bool permission_error(int error)
{
    return error == EACCES || error == EPERM;
}

bool permission_error(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// A READ reply carries at most 256 KiB, whatever length the client asks for.
constexpr qint64 MAX_READ = 256 * 1024;  // what one answer carries at most, like OpenSSH's server
// A READDIR reply carries at most 100 names.
constexpr int NAMES_PER_READDIR = 100;

// Sets size, owner, permissions and times; the times are cut to the protocol's 32-bit fields.
sftp_attributes_struct attributes_of(const StatBuf& st)
{
    sftp_attributes_struct attr{};
    attr.flags = SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_UIDGID | SSH_FILEXFER_ATTR_PERMISSIONS
                 | SSH_FILEXFER_ATTR_ACMODTIME;
    attr.size = static_cast<uint64_t>(st.st_size);
    attr.uid = static_cast<uint32_t>(st.st_uid);
    attr.gid = static_cast<uint32_t>(st.st_gid);
    attr.permissions = static_cast<uint32_t>(st.st_mode);
    attr.atime = static_cast<uint32_t>(st.st_atime);
    attr.mtime = static_cast<uint32_t>(st.st_mtime);
    return attr;
}

// The "ls -l" line clients such as OpenSSH's sftp show for a listed name.
QByteArray long_name(const QString& name, const StatBuf& st)
{
    const mode_t mode = st.st_mode;
    // Ten characters: the type, then rwx for owner, group and others; a 0755 folder gives
    // "drwxr-xr-x".
    QByteArray text(10, '-');
    if ((mode & S_IFMT) == S_IFDIR)
        text[0] = 'd';
    else if (LINK_TYPE != 0 && (mode & S_IFMT) == LINK_TYPE)
        text[0] = 'l';
    const char flags[] = "rwxrwxrwx";
    // 0400 >> i walks the nine permission bits from owner read down to others execute.
    for (int i = 0; i < 9; ++i)
        if (mode & (0400 >> i))
            text[i + 1] = flags[i];
    const QString when =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.st_mtime)).toString(QStringLiteral("MMM dd HH:mm"));
    // The link count is always 1; uid and gid are left-aligned in 8 columns, the size
    // right-aligned in 12, and then the name follows.
    return text + QStringLiteral(" %1 %2 %3 %4 %5 ")
                      .arg(1, 4)
                      .arg(static_cast<qulonglong>(st.st_uid), -8)
                      .arg(static_cast<qulonglong>(st.st_gid), -8)
                      .arg(static_cast<qlonglong>(st.st_size), 12)
                      .arg(when)
                      .toUtf8()
           + name.toUtf8();
}

// A null pointer from libssh reads as an empty string.
QString text_of(const char* utf8)
{
    return utf8 == nullptr ? QString() : QString::fromUtf8(utf8);
}

}  // namespace

// An open file or a folder being listed, known to the client by the handle
// libssh made for it.
struct LocalSftpInterface::OpenHandle {
    QString path;
    // Folders keep fd at -1 and use names instead; READ and WRITE refuse them.
    bool is_dir = false;
    int fd = -1;
    // can_read and can_write hold the open flags, and on_read and on_write check them before any
    // descriptor call.
    bool can_read = false;
    bool can_write = false;
    // Set from SSH_FXF_APPEND; on_write then passes it to write_at, which ignores the client's
    // offset.
    bool append = false;
    std::vector<QString> names;  // folder: what is left to send
    // Index of the next name to send, so READDIR replies continue where the last one stopped.
    size_t next_name = 0;

    // on_close sets fd to -1 after closing it, so the destructor does not close it a second time.
    ~OpenHandle()
    {
        if (fd >= 0)
            close_fd(fd);
    }
};

LocalSftpInterface::LocalSftpInterface(SftpPathMap map) : map_(std::move(map)) {}

LocalSftpInterface::~LocalSftpInterface() = default;

// Blocks, handling messages until sftp_get_client_message returns null when the session ends.
// sftp_ is set only for that span so the handle calls see the live session. Leftover handles are
// then unregistered from libssh and destroyed with handles_, which closes their files.
void LocalSftpInterface::serve(sftp_session sftp)
{
    sftp_ = sftp;
    for (;;) {
        sftp_client_message msg = sftp_get_client_message(sftp);
        if (msg == nullptr)
            break;
        // The reply has been sent inside handle, so the message can be freed right after.
        handle(msg);
        sftp_client_message_free(msg);
    }
    for (auto& [key, open] : handles_)
        sftp_handle_remove(sftp_, key);
    handles_.clear();
    sftp_ = nullptr;
}

void LocalSftpInterface::handle(sftp_client_message msg)
{
    switch (sftp_client_message_get_type(msg)) {
    case SSH_FXP_REALPATH: return on_realpath(msg);
    case SSH_FXP_STAT: return on_stat(msg, true);
    case SSH_FXP_LSTAT: return on_stat(msg, false);
    case SSH_FXP_FSTAT: return on_fstat(msg);
    case SSH_FXP_OPEN: return on_open(msg);
    case SSH_FXP_OPENDIR: return on_opendir(msg);
    case SSH_FXP_READDIR: return on_readdir(msg);
    case SSH_FXP_READ: return on_read(msg);
    case SSH_FXP_WRITE: return on_write(msg);
    case SSH_FXP_CLOSE: return on_close(msg);
    case SSH_FXP_REMOVE: return on_remove(msg);
    case SSH_FXP_RENAME:
        // For RENAME, the new path travels in the message's data field.
        return on_rename(msg, text_of(sftp_client_message_get_filename(msg)),
                         text_of(sftp_client_message_get_data(msg)));
    case SSH_FXP_MKDIR: return on_mkdir(msg);
    case SSH_FXP_RMDIR: return on_rmdir(msg);
    case SSH_FXP_SETSTAT: return on_setstat(msg, text_of(sftp_client_message_get_filename(msg)));
    // An example for the path below: root "/srv/share" and handle path "/srv/share/a/b.txt" give
    // "/a/b.txt".
    case SSH_FXP_FSETSTAT: {
        const OpenHandle* open = handle_of(msg);
        if (open == nullptr) {
            sftp_reply_status(msg, SSH_FX_INVALID_HANDLE, "invalid handle");
            return;
        }
        // The handle's path is already a mapped local path; setstat maps again from a client path.
        return on_setstat(msg, QLatin1Char('/') + QDir(map_.root()).relativeFilePath(open->path));
    }
    case SSH_FXP_EXTENDED: {
        const char* name = sftp_client_message_get_submessage(msg);
        // Of the extensions, only OpenSSH's posix-rename is served, through the same rename
        // handler.
        if (name != nullptr && qstrcmp(name, "posix-rename@openssh.com") == 0)
            return on_rename(msg, text_of(sftp_client_message_get_filename(msg)),
                             text_of(sftp_client_message_get_data(msg)));
        sftp_reply_status(msg, SSH_FX_OP_UNSUPPORTED, "unsupported");
        return;
    }
    default:
        sftp_reply_status(msg, SSH_FX_OP_UNSUPPORTED, "unsupported");
    }
}

// The name comes from map_.canonical, and the attributes sent are all zero with no flags set.
void LocalSftpInterface::on_realpath(sftp_client_message msg)
{
    const QByteArray name = map_.canonical(text_of(sftp_client_message_get_filename(msg))).toUtf8();
    sftp_attributes_struct attr{};
    sftp_reply_name(msg, name.constData(), &attr);
}

void LocalSftpInterface::on_stat(sftp_client_message msg, bool follow)
{
    const auto path = map_.local(text_of(sftp_client_message_get_filename(msg)));
    if (!path) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "permission denied");
        return;
    }
    StatBuf st{};
    if (stat_path(*path, &st, follow) != 0) {
        // errno is read right after the failed stat, before any other call can change it.
        const bool denied = permission_error(errno);
        sftp_reply_status(msg, denied ? SSH_FX_PERMISSION_DENIED : SSH_FX_NO_SUCH_FILE,
                          denied ? "permission denied" : "no such file");
        return;
    }
    sftp_attributes_struct attr = attributes_of(st);
    sftp_reply_attr(msg, &attr);
}

// Stats the handle's path with links followed rather than its descriptor, so a file removed since
// it was opened reports a failure.
void LocalSftpInterface::on_fstat(sftp_client_message msg)
{
    const OpenHandle* open = handle_of(msg);
    StatBuf st{};
    if (open == nullptr || stat_path(open->path, &st, true) != 0) {
        sftp_reply_status(msg, open == nullptr ? SSH_FX_INVALID_HANDLE : SSH_FX_FAILURE, "cannot stat");
        return;
    }
    sftp_attributes_struct attr = attributes_of(st);
    sftp_reply_attr(msg, &attr);
}

// WRITE or APPEND alone opens write-only, and adding READ opens read-write; CREAT, TRUNC and EXCL
// map to their POSIX flags. READ|WRITE|CREAT|TRUNC gives O_RDWR|O_CREAT|O_TRUNC.
void LocalSftpInterface::on_open(sftp_client_message msg)
{
    const auto path = map_.local(text_of(sftp_client_message_get_filename(msg)));
    if (!path) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "permission denied");
        return;
    }
    const uint32_t flags = sftp_client_message_get_flags(msg);
    const bool reading = (flags & SSH_FXF_READ) != 0;
    const bool writing = (flags & (SSH_FXF_WRITE | SSH_FXF_APPEND)) != 0;
    int mode = reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    if (flags & SSH_FXF_APPEND)
        mode |= O_APPEND;
    if (flags & SSH_FXF_CREAT)
        mode |= O_CREAT;
    if (flags & SSH_FXF_TRUNC)
        mode |= O_TRUNC;
    if (flags & SSH_FXF_EXCL)
        mode |= O_EXCL;
    // Opening with create also makes any missing parent folders first.
    if (mode & O_CREAT) {
        std::error_code error;
        std::filesystem::create_directories(to_fs_path(QFileInfo(*path).path()), error);
        if (error) {
            sftp_reply_status(msg, permission_error(error) ? SSH_FX_PERMISSION_DENIED : SSH_FX_FAILURE,
                              "cannot create the folder");
            return;
        }
    }
    StatBuf st{};
    // Opening a folder as a file is refused before any descriptor is made.
    if (stat_path(*path, &st, true) == 0 && (st.st_mode & S_IFMT) == S_IFDIR) {
        sftp_reply_status(msg, SSH_FX_FAILURE, "is a folder");
        return;
    }
    const int fd = open_path(*path, mode);
    if (fd < 0) {
        const bool denied = permission_error(errno);
        sftp_reply_status(msg, denied ? SSH_FX_PERMISSION_DENIED : SSH_FX_FAILURE,
                          denied ? "permission denied" : "cannot open");
        return;
    }
    // The handle object is built only after open succeeded, so a failed request leaves nothing to
    // clean up.
    auto open = std::make_unique<OpenHandle>();
    open->path = *path;
    open->fd = fd;
    open->can_read = reading;
    open->can_write = writing;
    open->append = (flags & SSH_FXF_APPEND) != 0;
    reply_handle(msg, std::move(open));
}

// The whole listing is taken when the folder is opened, and READDIR pages through it, so names
// added later are not shown.
void LocalSftpInterface::on_opendir(sftp_client_message msg)
{
    const auto path = map_.local(text_of(sftp_client_message_get_filename(msg)));
    if (!path) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "permission denied");
        return;
    }
    auto open = std::make_unique<OpenHandle>();
    open->path = *path;
    open->is_dir = true;
    std::error_code error;
    const bool listed = platform::list_directory(
        *path, [&](const QString& name, bool) { open->names.push_back(name); }, &error);
    if (!listed) {
        const bool denied = permission_error(error);
        sftp_reply_status(msg, denied ? SSH_FX_PERMISSION_DENIED : SSH_FX_NO_SUCH_FILE,
                          denied ? "permission denied" : "no such folder");
        return;
    }
    reply_handle(msg, std::move(open));
}

// Sends up to 100 names from where the last reply stopped. When all names have been sent, or every
// name left has vanished, it answers EOF, which tells the client the listing is over.
void LocalSftpInterface::on_readdir(sftp_client_message msg)
{
    OpenHandle* open = handle_of(msg);
    if (open == nullptr || !open->is_dir) {
        sftp_reply_status(msg, SSH_FX_INVALID_HANDLE, "invalid handle");
        return;
    }
    int sent = 0;
    while (open->next_name < open->names.size() && sent < NAMES_PER_READDIR) {
        const QString& name = open->names[open->next_name++];
        // Uses lstat, so a link is listed with its own attributes.
        StatBuf st{};
        // A name gone since the listing is left out rather than shown without attributes.
        if (stat_path(open->path + QLatin1Char('/') + name, &st, false) != 0)
            continue;
        sftp_attributes_struct attr = attributes_of(st);
        const QByteArray utf8 = name.toUtf8();
        sftp_reply_names_add(msg, utf8.constData(), long_name(name, st).constData(), &attr);
        ++sent;
    }
    if (sent == 0) {
        sftp_reply_status(msg, SSH_FX_EOF, nullptr);
        return;
    }
    sftp_reply_names(msg);
}

void LocalSftpInterface::on_read(sftp_client_message msg)
{
    OpenHandle* open = handle_of(msg);
    if (open == nullptr || open->is_dir) {
        sftp_reply_status(msg, SSH_FX_INVALID_HANDLE, "invalid handle");
        return;
    }
    if (!open->can_read) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "not open for reading");
        return;
    }
    // The offset is the client's on every request, not a file position, so out-of-order reads
    // work; buffer_ grows to the largest request and is reused.
    const qint64 wanted = std::min<qint64>(msg->len, MAX_READ);
    if (buffer_.size() < wanted)
        buffer_.resize(wanted);
    const qint64 got = read_at(open->fd, buffer_.data(), wanted, static_cast<qint64>(msg->offset));
    // A read at or past the end answers EOF, and a short read answers with the bytes it got.
    if (got < 0)
        sftp_reply_status(msg, SSH_FX_FAILURE, "read failed");
    else if (got == 0)
        sftp_reply_status(msg, SSH_FX_EOF, nullptr);
    else
        sftp_reply_data(msg, buffer_.constData(), static_cast<int>(got));
}

// Loops because a write may take fewer bytes than asked, moving the offset each time: 100 bytes at
// 4096 written as 60 and 40 land at 4096 and 4156. A write that returns 0 fails the request.
void LocalSftpInterface::on_write(sftp_client_message msg)
{
    OpenHandle* open = handle_of(msg);
    if (open == nullptr || open->is_dir) {
        sftp_reply_status(msg, SSH_FX_INVALID_HANDLE, "invalid handle");
        return;
    }
    if (!open->can_write) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "not open for writing");
        return;
    }
    // A message without data writes nothing and answers OK.
    const char* data = msg->data != nullptr ? static_cast<const char*>(ssh_string_data(msg->data)) : "";
    const qint64 size = msg->data != nullptr ? static_cast<qint64>(ssh_string_len(msg->data)) : 0;
    qint64 done = 0;
    while (done < size) {
        const qint64 n = write_at(open->fd, data + done, size - done, static_cast<qint64>(msg->offset) + done,
                                  open->append);
        if (n <= 0) {
            sftp_reply_status(msg, SSH_FX_FAILURE, "write failed");
            return;
        }
        done += n;
    }
    sftp_reply_status(msg, SSH_FX_OK, nullptr);
}

void LocalSftpInterface::on_close(sftp_client_message msg)
{
    OpenHandle* open = handle_of(msg);
    if (open == nullptr) {
        sftp_reply_status(msg, SSH_FX_INVALID_HANDLE, "invalid handle");
        return;
    }
    // A failed close of a written file may mean lost data; the client must hear of it.
    int result = 0;
    if (open->fd >= 0) {
        result = close_fd(open->fd);
        open->fd = -1;
    }
    // Unregistered from libssh first, then erased, which destroys the OpenHandle; open must not be
    // touched after this line.
    sftp_handle_remove(sftp_, open);
    handles_.erase(open);
    sftp_reply_status(msg, result == 0 ? SSH_FX_OK : SSH_FX_FAILURE, result == 0 ? nullptr : "close failed");
}

// lstat is used, so a link to a folder is removed as a link.
void LocalSftpInterface::on_remove(sftp_client_message msg)
{
    const auto path = map_.local(text_of(sftp_client_message_get_filename(msg)));
    if (!path) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "permission denied");
        return;
    }
    StatBuf st{};
    if (stat_path(*path, &st, false) == 0 && (st.st_mode & S_IFMT) == S_IFDIR) {
        sftp_reply_status(msg, SSH_FX_FAILURE, "is a folder");
        return;
    }
    std::error_code error;
    // remove returns false without an error when nothing exists at the path; that also answers
    // failure.
    if (!std::filesystem::remove(to_fs_path(*path), error) || error) {
        sftp_reply_status(msg, permission_error(error) ? SSH_FX_PERMISSION_DENIED : SSH_FX_FAILURE, "cannot remove");
        return;
    }
    sftp_reply_status(msg, SSH_FX_OK, nullptr);
}

// Both paths must map, and the mapped root itself cannot be renamed.
void LocalSftpInterface::on_rename(sftp_client_message msg, const QString& from, const QString& to)
{
    const auto source = map_.local(from);
    const auto target = map_.local(to);
    if (!source || !target || *source == map_.root()) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "permission denied");
        return;
    }
    std::error_code error;
    std::filesystem::rename(to_fs_path(*source), to_fs_path(*target), error);
    if (error) {
        sftp_reply_status(msg, permission_error(error) ? SSH_FX_PERMISSION_DENIED : SSH_FX_FAILURE, "cannot rename");
        return;
    }
    sftp_reply_status(msg, SSH_FX_OK, nullptr);
}

// create_directory returns false when the folder already exists, which answers failure; parent
// folders are not created.
void LocalSftpInterface::on_mkdir(sftp_client_message msg)
{
    const auto path = map_.local(text_of(sftp_client_message_get_filename(msg)));
    if (!path) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "permission denied");
        return;
    }
    std::error_code error;
    const bool made = std::filesystem::create_directory(to_fs_path(*path), error);
    if (!made || error) {
        sftp_reply_status(msg, permission_error(error) ? SSH_FX_PERMISSION_DENIED : SSH_FX_FAILURE,
                          "cannot make the folder");
        return;
    }
    sftp_reply_status(msg, SSH_FX_OK, nullptr);
}

// The root cannot be removed, and because lstat is used, a link to a folder counts as not a
// folder; remove deletes only an empty folder.
void LocalSftpInterface::on_rmdir(sftp_client_message msg)
{
    const auto path = map_.local(text_of(sftp_client_message_get_filename(msg)));
    if (!path || *path == map_.root()) {
        sftp_reply_status(msg, SSH_FX_PERMISSION_DENIED, "permission denied");
        return;
    }
    StatBuf st{};
    if (stat_path(*path, &st, false) != 0 || (st.st_mode & S_IFMT) != S_IFDIR) {
        sftp_reply_status(msg, permission_error(errno) ? SSH_FX_PERMISSION_DENIED : SSH_FX_FAILURE, "not a folder");
        return;
    }
    std::error_code error;
    if (!std::filesystem::remove(to_fs_path(*path), error) || error) {
        sftp_reply_status(msg, permission_error(error) ? SSH_FX_PERMISSION_DENIED : SSH_FX_FAILURE,
                          "cannot remove the folder");
        return;
    }
    sftp_reply_status(msg, SSH_FX_OK, nullptr);
}

// Size and permissions are tried whenever they are flagged, but once ok is false the && skips the
// owner and time steps. Only the low twelve mode bits are passed on to permissions.
void LocalSftpInterface::on_setstat(sftp_client_message msg, const QString& client_path)
{
    const auto path = map_.local(client_path);
    const sftp_attributes attr = msg->attr;
    if (!path || attr == nullptr) {
        sftp_reply_status(msg, path ? SSH_FX_FAILURE : SSH_FX_PERMISSION_DENIED, "cannot set attributes");
        return;
    }
    const std::filesystem::path target = to_fs_path(*path);
    std::error_code error;
    bool ok = true;
    if (attr->flags & SSH_FILEXFER_ATTR_SIZE) {
        std::filesystem::resize_file(target, attr->size, error);
        ok = ok && !error;
    }
    if (attr->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        std::filesystem::permissions(target, static_cast<std::filesystem::perms>(attr->permissions & 07777), error);
        ok = ok && !error;
    }
    if (attr->flags & SSH_FILEXFER_ATTR_UIDGID)
        ok = ok && set_owner(*path, attr->uid, attr->gid);
    if (attr->flags & SSH_FILEXFER_ATTR_ACMODTIME)
        ok = ok && set_times(*path, attr->atime, attr->mtime);
    sftp_reply_status(msg, ok ? SSH_FX_OK : SSH_FX_FAILURE, ok ? nullptr : "cannot set attributes");
}

// Returns null when the message has no handle, or when the pointer libssh gives back is not in
// handles_, so a stale or unknown handle never reaches a freed object.
LocalSftpInterface::OpenHandle* LocalSftpInterface::handle_of(sftp_client_message msg) const
{
    if (msg->handle == nullptr)
        return nullptr;
    auto* open = static_cast<OpenHandle*>(sftp_handle(sftp_, msg->handle));
    // Only a handle this session made and has not closed is trusted.
    return handles_.count(open) != 0 ? open : nullptr;
}

// Ownership moves into handles_ only once libssh has issued a handle; otherwise the unique_ptr
// destroys the OpenHandle, closing its descriptor. The handle string is freed after the reply has
// carried it.
void LocalSftpInterface::reply_handle(sftp_client_message msg, std::unique_ptr<OpenHandle> open)
{
    ssh_string handle = sftp_handle_alloc(sftp_, open.get());
    if (handle == nullptr) {
        sftp_reply_status(msg, SSH_FX_FAILURE, "too many open files");
        return;
    }
    OpenHandle* key = open.get();
    handles_.emplace(key, std::move(open));
    sftp_reply_handle(msg, handle);
    ssh_string_free(handle);
}

}  // namespace velmor
