/*
 * Builds the list of drive buttons from the text of a mountinfo table. Each line's mount point
 * (field 4) is unescaped and kept only if it lies below /mnt/, /media/ or /run/media/, and the
 * file system type that follows the "-" separator marks it as Network. Entries are grouped by
 * base, sorted by path within each group, and appended after "/" in base order, with each path
 * appearing once.
 */
#include "platform/posix/mount_table.h"

#include <QList>
#include <QSet>

#include <algorithm>

namespace velmor::platform {
namespace {

// Mount points in the table escape blanks and backslashes as octal (\040).
QString unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs three more characters after the backslash, e.g. "a\040b" becomes "a b"; a
        // backslash without three valid octal digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

bool is_network_type(const QByteArray& type)
{
    static const QSet<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
                                             "glusterfs", "9p", "davfs", "fuse.sshfs", "sshfs", "fuse.rclone",
                                             "fuse.davfs2", "fuse.s3fs"};
    return network.contains(type);
}

}  // namespace

QList<Drive> drives_from_mountinfo(const QByteArray& mountinfo)
{
    static const QString bases[] = {QStringLiteral("/mnt/"), QStringLiteral("/media/"), QStringLiteral("/run/media/")};
    QList<Drive> per_base[3];
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        // Lines that are too short or lack the "-" separator, such as the empty last line after a
        // final newline, are skipped.
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        const QString point = unescape(fields[4]);
        for (int base = 0; base < 3; ++base) {
            // The base folder itself, e.g. exactly "/mnt/", is not a drive; only mounts below it
            // are.
            if (!point.startsWith(bases[base]) || point.size() == bases[base].size())
                continue;
            // Mounts under /mnt/ count as Disk, those under /media/ or /run/media/ as Removable,
            // unless the type makes them Network.
            DriveKind kind = base == 0 ? DriveKind::Disk : DriveKind::Removable;
            if (is_network_type(fields[dash + 1]))
                kind = DriveKind::Network;
            per_base[base].append({point, kind});
            break;
        }
    }
    // "/" always comes first and is marked seen, so a root mount line can never add it a second
    // time.
    QList<Drive> drives{{QStringLiteral("/"), DriveKind::Disk}};
    QSet<QString> seen{QStringLiteral("/")};
    for (QList<Drive>& found : per_base) {
        // stable_sort keeps the table's order for equal paths, so the first mount listed for a
        // point sets its kind.
        std::stable_sort(found.begin(), found.end(), [](const Drive& a, const Drive& b) { return a.path < b.path; });
        for (const Drive& drive : found) {
            // A point mounted twice (stacked mounts) is one button, with its first kind.
            if (!seen.contains(drive.path)) {
                seen.insert(drive.path);
                drives.append(drive);
            }
        }
    }
    return drives;
}

}  // namespace velmor::platform
