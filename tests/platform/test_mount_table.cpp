/*
 * Feeds hand-built mountinfo text to drives_from_mountinfo and compares the returned list, path
 * and kind in order, with an expected one. Rows cover an empty table, mounts that are no drives,
 * the order of bases, network file systems, escaped names with a duplicate mount, and damaged
 * lines.
 */
#include "platform/posix/mount_table.h"

#include <QtTest>

using namespace velmor::platform;

// Lets QList<Drive> serve as a column type in the test data.
Q_DECLARE_METATYPE(QList<Drive>)

namespace {

QByteArray line(const char* point, const char* type, const char* source = "/dev/sda1")
{
    // e.g. line("/mnt/y", "ext4") gives "36 25 8:1 / /mnt/y rw,relatime shared:1 - ext4 /dev/sda1
    // rw\n": ids, device, root, mount point, options, an optional field, the "-" separator, type,
    // source and super options.
    return QByteArray("36 25 8:1 / ") + point + " rw,relatime shared:1 - " + type + ' ' + source + " rw\n";
}

}  // namespace

class TestMountTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drives_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QList<Drive>>("expected");
        // The root drive comes first in every row, even for an empty table.
        const Drive root{QStringLiteral("/"), DriveKind::Disk};
        QTest::newRow("empty table: the root alone") << QByteArray() << QList<Drive>{root};
        // Only the root remains: /proc, /mnt itself and a mount outside /mnt, /media and
        // /run/media give no drive.
        QTest::newRow("system mounts are no drives")
            << line("/", "ext4") + line("/proc", "proc") + line("/mnt", "ext4") + line("/home/u/mnt/x", "ext4")
            << QList<Drive>{root};
        // Whatever the table's order, /mnt mounts come first (Disk), then /media and then
        // /run/media (Removable), each group sorted by path.
        QTest::newRow("bases in order, sorted within each")
            << line("/run/media/kim/STICK", "vfat") + line("/media/b", "vfat") + line("/mnt/z", "ext4") +
                   line("/media/a", "exfat") + line("/mnt/data", "xfs")
            << QList<Drive>{root,
                            {QStringLiteral("/mnt/data"), DriveKind::Disk},
                            {QStringLiteral("/mnt/z"), DriveKind::Disk},
                            {QStringLiteral("/media/a"), DriveKind::Removable},
                            {QStringLiteral("/media/b"), DriveKind::Removable},
                            {QStringLiteral("/run/media/kim/STICK"), DriveKind::Removable}};
        // nfs4 and cifs are Network even when mounted under /mnt or /media.
        QTest::newRow("network file systems, wherever mounted")
            << line("/mnt/nas", "nfs4", "nas:/vol") + line("/media/share", "cifs", "//srv/share")
            << QList<Drive>{root,
                            {QStringLiteral("/mnt/nas"), DriveKind::Network},
                            {QStringLiteral("/media/share"), DriveKind::Network}};
        // \040 is the octal escape for a blank, giving "/media/My Disk"; the second identical line
        // adds no drive.
        QTest::newRow("escaped blanks, and a point mounted twice is one drive")
            << line("/media/My\\040Disk", "vfat") + line("/media/My\\040Disk", "vfat")
            << QList<Drive>{root, {QStringLiteral("/media/My Disk"), DriveKind::Removable}};
        QTest::newRow("damaged lines are skipped")
            << QByteArray("garbage\n36 25 8:1 / /mnt/x rw\n") + line("/mnt/y", "ext4")
            << QList<Drive>{root, {QStringLiteral("/mnt/y"), DriveKind::Disk}};
    }

    void drives()
    {
        QFETCH(QByteArray, table);
        QFETCH(QList<Drive>, expected);
        const QList<Drive> found = drives_from_mountinfo(table);
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].path, expected[i].path);
            // Kinds are compared as int, so a mismatch prints both values as numbers.
            QCOMPARE(static_cast<int>(found[i].kind), static_cast<int>(expected[i].kind));
        }
    }
};

QTEST_GUILESS_MAIN(TestMountTable)
#include "test_mount_table.moc"
