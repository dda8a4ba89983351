#pragma once

#include "core/selection/selection_rules.h"

#include <QString>

namespace velmor {

class Backend;

// A name a file or folder can be given in place: not empty, not "." or "..",
// and without "/" or "\" (anything else is the file system's to refuse).
bool valid_item_name(const QString& name);

// Two paths of `backend` name the same item (letter case aside where the
// backend ignores it).
bool same_item_path(const Backend& backend, const QString& a, const QString& b);

// The rules after `old_path` was renamed to `new_path`: the rule of the item
// itself and every rule below it follow it, values and order kept.
SelectionRules::RuleList moved_rules(const Backend& backend, const SelectionRules::RuleList& rules,
                                     const QString& old_path, const QString& new_path);

// Renames `source` to `target`. With `replace`, an existing target is first
// renamed aside to a hidden temporary name in its folder, and removed only once
// the rename succeeded; when the rename fails it is put back, so a failed
// replacing rename loses nothing. A plain file replacing a plain file on the
// local disk is one atomic rename. Returns the path of an old target that
// could not be removed afterwards (empty when none is left).
QString rename_replacing(Backend& backend, const QString& source, const QString& target, bool replace);

}  // namespace velmor
