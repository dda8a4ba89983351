#pragma once

#include "core/app/json_io.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmor {

// Readers for the values kept in settings.json. Each tolerates a missing value or
// one of the wrong type by answering its default (or nothing).

inline constexpr int SORT_COLUMN_COUNT = 4;

// The sort column of a side (0 name, 1 extension, 2 size, 3 modified): 0 when
// missing or not a number, clamped to 0..3.
int read_sort_column(const Json& settings, const QString& side);
// "desc", "descending" or "1" in any letter case mean descending.
bool read_sort_descending(const Json& settings, const QString& side);

QStringList view_modes();
// One of the five mode names; anything else is "details".
QString normalize_view_mode(const QString& mode);
QString read_view_mode(const Json& settings);

// Exactly two integers, else nothing.
std::optional<QList<int>> read_splitter_sizes(const Json& settings);

// Settings as loaded: an object, whatever the file held.
Json settings_object(const Json& loaded);

// settings.json as the window starts with it: always an object. A file that is
// there but is not a settings object (unreadable, not JSON, nested too deep, or
// another JSON value) would be replaced by the next save, so a copy of it is
// kept first as "<path>.broken" (only the newest one), and `notice` gets the
// sentence for the status line; otherwise `notice` is left empty.
Json load_settings(const QString& path, QString* notice);

}  // namespace velmor
