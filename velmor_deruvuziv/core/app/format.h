#pragma once

#include <QString>

namespace velmor {

// "1,023 B", "1.0 KB", "1,024.0 KB", … "2,048.0 PB"; empty for a negative size.
QString human_size(qint64 size);

// "YYYY-MM-DD HH:MM" in local time; empty for 0 or a time that cannot be shown.
QString format_mtime(double seconds_since_epoch);

// "1,234,567": thousands grouped with commas.
QString group_thousands(qint64 value);

}  // namespace velmor
