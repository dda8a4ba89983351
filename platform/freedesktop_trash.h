#pragma once

#include <QString>

namespace velmor::platform {

// The desktop trash of freedesktop.org systems. A file on the home volume goes to
// `home_trash` ($XDG_DATA_HOME/Trash); a file on any other mount goes to that
// mount's own trash, "$topdir/.Trash/$uid" where an administrator prepared a
// sticky, non-link ".Trash", else "$topdir/.Trash-$uid" (made by us, mode 0700),
// so a trashed file is renamed, never copied across volumes. Each item gets a
// ".trashinfo" record naming where it came from, reserved exclusively before the
// rename so two deletions never take the same name. Returns an empty text on
// success, else why the item could not be trashed (nothing was moved then).
QString move_to_freedesktop_trash(const QString& path, const QString& home_trash);

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
QString default_home_trash();

}  // namespace velmor::platform
