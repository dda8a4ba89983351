#pragma once

#include "core/selection/selection_rules.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velmor {

class Backend;

// The form names and queries are compared in: every white-space character
// removed (the ideographic and no-break spaces too), then full Unicode case
// folding ("Straße" and "STRASSE" agree). A name matches a query when the
// query's key is part of the name's key, so blanks count nowhere.
QString search_key(const QString& text);
// Whether `name` holds `query_key` (a search_key); cheap for plain ASCII names.
bool name_matches(QStringView name, const QString& query_key);

// Walks the checked range of local folders for names holding `query_key`,
// without asking a rule set per entry: each folder passes its state down, an
// unchecked branch is entered only when a checked rule lies below it, links and
// junctions are neither entered nor matched, and folders are listed without
// reading file status. Folders match too. Touches nothing shared: it is given
// copies and may run on any thread. Unreadable folders and entries are skipped.
// Returns the matched paths (normalised, each once) in walk order.
QStringList search_local_fast(const QStringList& roots, const SelectionRules::RuleList& rules,
                              const QString& query_key);

// The search of an archive or server pane: every selected file at or below
// `path` whose name holds `query_key` (folder names are not matched), added to
// `matches` once. Errors of the backend propagate.
void collect_search_matches(const SelectionRules& rules, const QString& path, const QString& query_key,
                            QStringList& matches, QSet<QString>& seen);

// What a search's result depends on: the storage place and its check rules.
// A result is shown only while the pane's signature is still the one it was
// started with.
struct SearchSignature {
    QString backend;                     // descriptor as JSON text, keys sorted
    QList<QPair<QString, bool>> rules;   // (normalised path, value), sorted

    bool operator==(const SearchSignature& other) const { return backend == other.backend && rules == other.rules; }
    bool operator!=(const SearchSignature& other) const { return !(*this == other); }
};
SearchSignature search_signature(const SelectionRules& rules);

// Normalised, and ordered by folder then name, both case-folded.
QStringList sorted_search_results(const Backend& backend, const QStringList& paths);

}  // namespace velmor
