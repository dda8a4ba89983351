/*
 * Table-driven tests for human_size, which writes sizes in 1024-based units with one decimal and
 * thousands separators, and for format_mtime. format_mtime turns a stamp in seconds into local
 * time to the minute, or into an empty string when the stamp is zero, not finite or out of range.
 */
#include "core/app/format.h"

#include <QDateTime>
#include <QtTest>

#include <limits>

using namespace velmor;

class TestFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void human_size_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        // A negative size means unknown and gives an empty string.
        QTest::newRow("unknown size is blank") << qint64(-1) << QString();
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("bytes get thousands commas") << qint64(1023) << QStringLiteral("1,023 B");
        QTest::newRow("first kilobyte") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("one decimal") << qint64(1536) << QStringLiteral("1.5 KB");
        // 1048575 is one byte short of 1048576, so KB is chosen; 1048575 / 1024 = 1023.999, which
        // rounds to 1,024.0 and is not promoted to MB.
        QTest::newRow("unit chosen before rounding") << qint64(1048575) << QStringLiteral("1,024.0 KB");
        QTest::newRow("first megabyte") << qint64(1048576) << QStringLiteral("1.0 MB");
        // 2048 * 1024^5 is 2^61, which fits in qint64; PB is the largest unit, so the value stays
        // in PB.
        QTest::newRow("petabytes stay the last unit")
            << qint64(2048) * 1024 * 1024 * 1024 * 1024 * 1024 << QStringLiteral("2,048.0 PB");
    }
    void human_size()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QCOMPARE(velmor::human_size(size), text);
    }

    void format_mtime_data()
    {
        QTest::addColumn<double>("stamp");
        // A zero stamp counts as no time and gives an empty string.
        QTest::newRow("zero") << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("beyond year 9999") << 1e15;
        QTest::newRow("before year 1") << -1e15;
    }
    void format_mtime()
    {
        QFETCH(double, stamp);
        QCOMPARE(velmor::format_mtime(stamp), QString());
    }

    void format_mtime_is_local_minutes()
    {
        const QDateTime local(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::LocalTime);
        // Adding 0.9 s gives 58.9 s past the minute, and the text still shows 23:59, so seconds
        // are cut off rather than rounded up into the next day.
        const double stamp = local.toMSecsSinceEpoch() / 1000.0 + 0.9;
        QCOMPARE(velmor::format_mtime(stamp), QStringLiteral("2024-02-29 23:59"));
    }
};

QTEST_GUILESS_MAIN(TestFormat)
#include "test_format.moc"
