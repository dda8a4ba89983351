/*
 * Turns sizes, counts and file times into text, always with US-English grouping so the output does
 * not depend on the system locale.
 */
#include "core/app/format.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace velmor {
namespace {

const QLocale& grouping_locale()
{
    // Built once and shared, so each call skips building a new locale.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

}  // namespace

QString group_thousands(qint64 value)
{
    return grouping_locale().toString(value);
}

QString human_size(qint64 size)
{
    if (size < 0)
        return QString();
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr int last_unit = 5;
    double value = static_cast<double>(size);
    int unit = 0;
    // Divides by 1024 until the value is under 1024 or reaches PB. For example, 1536 becomes 1.5
    // and unit 1, so the result is "1.5 KB". Larger values stay in PB, which gives "2,048.0 PB".
    while (value >= 1024.0 && unit < last_unit) {
        value /= 1024.0;
        ++unit;
    }
    // Plain bytes show the exact count without a decimal, for example "1,023 B".
    if (unit == 0)
        return group_thousands(size) + QStringLiteral(" B");
    return grouping_locale().toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString format_mtime(double seconds_since_epoch)
{
    // Year 1 to year 9999 is what a four-digit year can show.
    constexpr double earliest = -62135596800.0;
    constexpr double latest = 253402300799.0;
    // Zero means "no time" and gives empty text. NaN and infinity are also refused before the
    // multiply and cast below.
    if (seconds_since_epoch == 0.0 || !std::isfinite(seconds_since_epoch) || seconds_since_epoch < earliest ||
        seconds_since_epoch > latest)
        return QString();
    // floor, not rounding, so 1.9999 s becomes 1999 ms and never moves into the next minute.
    const auto msecs = static_cast<qint64>(std::floor(seconds_since_epoch * 1000.0));
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    // Local time can shift a boundary instant into year 0 or year 10000, so the year is checked
    // again after conversion.
    if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999)
        return QString();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace velmor
