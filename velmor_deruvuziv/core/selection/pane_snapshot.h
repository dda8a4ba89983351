#pragma once

#include "core/app/json_io.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmor {

class Backend;
class SelectionRules;

// The format names a selection profile carries: the one written, and the one
// of files from the earlier product, read the same way.
inline constexpr const char* SELECTION_FORMAT = "VELMOR_DERUVUZIV_SELECTION_V1";
inline constexpr const char* LEGACY_SELECTION_FORMAT = "ORVIK_TREE_DERUVUZIV_SELECTION_V1";

// The folder a restored selection opens at, so that every rule is inside what
// the pane shows: `current_path` when the rules already are, else the longest
// folder common to all rules (or the folder of a single file), else
// `current_path` again (rules on two drives, a common path that is gone).
QString selection_restore_root(const Backend& backend, const QString& current_path, const QStringList& rule_paths);

// One pane's backend, folder, checks and open folders as the saved JSON object.
Json make_pane_snapshot(const Backend& backend, const QString& current_path, const SelectionRules& rules,
                        const QStringList& expanded_paths);

// Local time of saving, "YYYY-MM-DD HH:MM:SS".
QString saved_at_text(const QDateTime& when = QDateTime::currentDateTime());

// `fresh` followed by the keys of `previous` that `fresh` lacks: what a later
// version added to a file survives our rewriting it.
Json keep_unknown_keys(Json fresh, const Json& previous);

// The object of a JSON file about to be rewritten, when it is one; else null.
Json previous_object(const QString& path);

// The profile object for both panes; `previous` is what the file held before.
Json make_selection_profile(const Json& left, const Json& right, const Json& previous = Json(),
                            const QDateTime& when = QDateTime::currentDateTime());

// Reads a selection profile; UserError with the sentence to show when the file
// cannot be read, is not JSON or is not a profile.
Json read_selection_profile(const QString& path);

// Reads a whole JSON object from a file the user chose; UserError naming the
// file otherwise. `what` names the kind of file in the message.
Json read_json_object(const QString& path, const QString& what);

} // namespace velmor
