/*
 * Moves a file or folder into a freedesktop.org-style trash. Items on the home trash's device go
 * to the home trash. Items elsewhere go to a trash at the top of their own volume: the shared
 * ".Trash/<uid>" if ".Trash" is a sticky folder, otherwise ".Trash-<uid>". The .trashinfo record
 * is first claimed under a free name with O_EXCL, and only then is the item renamed into files/,
 * so the name cannot be taken meanwhile. If the rename fails, the record is removed again. The
 * result is an empty string on success, otherwise a message that states the reason.
 */
#include "platform/freedesktop_trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::platform {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool device_of(const QString& path, dev_t* device, bool follow = true)
{
    struct stat st {};
    // With follow false, lstat gives the device of the link itself, so trashing a link moves the
    // link and not its target.
    const int rc = follow ? ::stat(native(path).constData(), &st) : ::lstat(native(path).constData(), &st);
    if (rc != 0)
        return false;
    *device = st.st_dev;
    return true;
}

// A folder of our own (made 0700 when missing); false when the path is anything
// else, a link included, or belongs to someone else.
bool own_folder(const QString& path)
{
    const QByteArray p = native(path);
    // EEXIST is accepted, and the lstat below then decides whether the existing entry really is a
    // folder owned by this user.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool prepare(const QString& trash)
{
    // The folder and both its files/ and info/ subfolders must all pass; stops at the first that
    // does not.
    return own_folder(trash) && own_folder(trash + QStringLiteral("/files")) && own_folder(trash + QStringLiteral("/info"));
}

// The mount point holding `path`: the last folder upwards on the same device.
QString volume_top(const QString& folder, dev_t device)
{
    QString top = folder;
    for (;;) {
        const QString up = QFileInfo(top).dir().absolutePath();
        dev_t up_device = 0;
        // Stops at "/", where the parent is the folder itself, or at the first parent on another
        // device or one that cannot be statted.
        if (up == top || !device_of(up, &up_device) || up_device != device)
            return top;
        top = up;
    }
}

// The trash of another volume, or empty when it has none we may use.
QString volume_trash(const QString& top)
{
    const QString uid = QString::number(::getuid());
    const QString shared = QDir(top).filePath(QStringLiteral(".Trash"));
    struct stat st {};
    // A shared trash counts only as a real sticky folder; a link could lead anywhere.
    if (::lstat(native(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (prepare(mine))
            return mine;
    }
    // If the shared trash is missing or unusable, the fallback is a per-user trash at the volume
    // top; an empty result means neither could be prepared.
    const QString own = QDir(top).filePath(QStringLiteral(".Trash-") + uid);
    return prepare(own) ? own : QString();
}

// Reserves "<name>.trashinfo" (then "<name> 2", …) exclusively and writes it.
QString reserve_info(const QString& trash, const QString& name, const QByteArray& record, QString* reason)
{
    // Tries "name", then "name 2", "name 3" and so on, up to "name 9999".
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1 %2").arg(name).arg(n);
        // A name already present in files/, even as a dangling link that exists() does not see, is
        // passed over.
        if (QFileInfo::exists(trash + QStringLiteral("/files/") + candidate) ||
            QFileInfo(trash + QStringLiteral("/files/") + candidate).isSymLink())
            continue;
        const QString info = trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        // O_EXCL makes the claim atomic: if another process claims the same name first, EEXIST
        // just moves on to the next number.
        const int fd = ::open(native(info).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
        // A single write call; anything short of the whole record counts as a failure, and the
        // half-written record is removed.
        const bool written = ::write(fd, record.constData(), static_cast<size_t>(record.size())) == record.size();
        ::close(fd);
        if (!written) {
            QFile::remove(info);
            *reason = QStringLiteral("휴지통 정보를 쓸 수 없습니다.");
            return {};
        }
        return candidate;
    }
    *reason = QStringLiteral("휴지통에 빈 이름이 없습니다.");
    return {};
}

}  // namespace

QString default_home_trash()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and ~/.local/share is used instead.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

QString move_to_freedesktop_trash(const QString& path, const QString& home_trash)
{
    const QString refused = QStringLiteral("휴지통으로 이동할 수 없습니다: %1").arg(path);
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString name = QFileInfo(absolute).fileName();
    dev_t item_device = 0;
    // A path ending in a separator, or one that cannot be statted even as a link, has no name to
    // trash.
    if (name.isEmpty() || !device_of(absolute, &item_device, false))
        return refused + QStringLiteral(" (찾을 수 없습니다)");

    // The home trash's volume is where its data folder lives, made if need be.
    QDir().mkpath(QFileInfo(home_trash).absolutePath());
    dev_t home_device = 0;
    QString trash;
    QString shown_path = absolute;
    const QString folder = QFileInfo(absolute).absolutePath();
    if (device_of(QFileInfo(home_trash).absolutePath(), &home_device) && home_device == item_device) {
        if (prepare(home_trash))
            trash = home_trash;
    } else {
        const QString top = volume_top(folder, item_device);
        trash = volume_trash(top);
        // Items in a volume's own trash name their place relative to its top.
        shown_path = QDir(top).relativeFilePath(absolute);
    }
    if (trash.isEmpty())
        return refused + QStringLiteral(" (쓸 수 있는 휴지통이 없습니다)");

    // The path is percent-encoded with '/' kept as it is, and the date is written in local time
    // without a zone.
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(shown_path, "/") + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() +
                              "\n";
    QString reason;
    const QString slot = reserve_info(trash, name, record, &reason);
    if (slot.isEmpty())
        return refused + QStringLiteral(" (") + reason + QLatin1Char(')');
    const QString target = trash + QStringLiteral("/files/") + slot;
    // rename stays within one device, which the choice of trash made above ensures; on failure the
    // claimed record is removed, so no orphan stays in info/.
    if (::rename(native(absolute).constData(), native(target).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(trash + QStringLiteral("/info/") + slot + QStringLiteral(".trashinfo"));
        return refused + QStringLiteral(" (") + why + QLatin1Char(')');
    }
    return {};
}

}  // namespace velmor::platform
