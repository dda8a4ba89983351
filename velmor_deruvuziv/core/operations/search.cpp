/*
 * Implements name search over panes. search_key and name_matches define matching as a substring
 * test on whitespace-free, fully case-folded keys. LocalWalk searches local folders directly,
 * deciding each entry's checked state from a hash of rules and the state its folder passes down.
 * collect_search_matches does the same through SelectionRules on any backend, matching files only.
 * search_signature captures what a result depends on, so a caller can tell whether the result is
 * still current. sorted_search_results orders paths for display.
 */
#include "core/operations/search.h"

#include "core/backends/backend.h"
#include "core/backends/local_backend.h"
#include "platform/dir_listing.h"

#include <QHash>
#include <QVarLengthArray>

#include <unicode/ucasemap.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>

namespace velmor {
namespace {

// When ICU reports an error, for example a result longer than the buffer, the text falls back to
// Qt's case folding of the unfolded text.
QString full_case_fold(const QString& text)
{
    // Full folding can grow a text (ß → ss, ﬃ → ffi): at most three times.
    QString folded(text.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                      reinterpret_cast<const UChar*>(text.constData()), static_cast<int32_t>(text.size()),
                      U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    // u_strFoldCase returns the number of UTF-16 units written, so the buffer is cut to the folded
    // text.
    folded.truncate(length);
    return folded;
}

bool ascii_space(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

// Spaces are removed before folding, using Qt's Unicode notion of white space.
QString search_key(const QString& text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            compact.append(c);
    return full_case_fold(compact);
}

// For pure ASCII names this produces the same key as search_key: the same white space is dropped
// and A–Z are lowered. For example, "My File.TXT" becomes "myfile.txt". The first non-ASCII
// character abandons the stack copy and folds the whole name the full way.
bool name_matches(QStringView name, const QString& query_key)
{
    // Nearly every name is plain ASCII: fold it on the stack, no allocation.
    QVarLengthArray<char16_t, 256> folded;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return search_key(name.toString()).contains(query_key);
        if (ascii_space(u))
            continue;
        folded.append(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
    }
    return QStringView(folded.constData(), folded.size()).contains(query_key);
}

namespace {

// One local search: rules keyed the way the platform compares paths.
class LocalWalk final {
public:
    // rules_ maps each rule's path key to its value, and rule_parents_ holds the folder of each
    // rule. For a checked rule, needed_ and rule_parents_ also gain every ancestor up to the root.
    // For example, a checked "/a/b" puts "/a/b", "/a" and "/" into needed_. The climb stops when
    // dirname returns its own input.
    LocalWalk(const SelectionRules::RuleList& rules, const QString& query_key) : query_(query_key)
    {
        for (const auto& rule : rules) {
            const QString key = backend_.path_key(rule.first);
            rules_.insert(key, rule.second);
            rule_parents_.insert(backend_.dirname(key));
            if (!rule.second)
                continue;
            // A checked rule makes every folder on the way to it worth entering.
            for (QString up = key;;) {
                needed_.insert(up);
                const QString parent = backend_.dirname(up);
                if (parent == up)
                    break;
                rule_parents_.insert(parent);
                up = parent;
            }
        }
    }

    void root(const QString& path)
    {
        const QString normalized = backend_.normalize(path);
        const QString key = backend_.path_key(normalized);
        const auto own = rules_.constFind(key);
        // A root without its own rule counts as checked.
        const bool state = own == rules_.constEnd() || own.value();
        // A root that does not exist is skipped silently.
        if (!backend_.exists(normalized))
            return;  // a root that cannot be examined
        if (backend_.is_dir(normalized))
            walk(normalized, key, state);
        else if (state && name_matches(backend_.basename(normalized), query_))
            record(normalized, key);
    }

    QStringList matches() const { return matches_; }

private:
    QString child(const QString& folder, const QString& name) const
    {
        // No separator is added after a folder that already ends with one, such as a drive or
        // file-system root.
        return folder.endsWith(sep_) ? folder + name : folder + sep_ + name;
    }
    // Entry keys are built here from the listed names rather than through path_key, folding case
    // only where the backend ignores it.
    QString key_of(const QString& path) const { return backend_.case_sensitive() ? path : path.toCaseFolded(); }

    void record(const QString& path, const QString& key)
    {
        // Keys make overlapping roots or differently cased paths record a match only once.
        if (!seen_.contains(key)) {
            seen_.insert(key);
            matches_.append(path);
        }
    }

    void walk(const QString& folder, const QString& key, bool inherited)
    {
        const auto own = rules_.constFind(key);
        // A folder's own rule overrides the state passed down from its parent.
        const bool state = own == rules_.constEnd() ? inherited : own.value();
        // The whole subtree is skipped, unlisted.
        if (!state && !needed_.contains(key))
            return;  // an exception with nothing checked below it
        if (state && name_matches(backend_.basename(folder), query_))
            record(folder, key);
        // Only a folder holding rules or the way to one needs its entries' own keys.
        const bool has_rules = rule_parents_.contains(key);
        std::vector<QString> folders;
        platform::list_directory_views(folder, [&](QStringView name, platform::EntryKind kind) {
            // Entries of kind Other are neither matched nor entered.
            if (kind == platform::EntryKind::Other)
                return;
            bool selected = state;
            QString path;
            QString entry_key;
            // Building a path and key for each entry costs allocations, so this is done only where
            // a rule might apply.
            if (has_rules) {
                path = child(folder, name.toString());
                entry_key = key_of(path);
                const auto rule = rules_.constFind(entry_key);
                if (rule != rules_.constEnd())
                    selected = rule.value();
            }
            if (kind == platform::EntryKind::Folder) {
                // An unchecked folder is still entered when a checked rule lies below it.
                if (selected || (has_rules && needed_.contains(entry_key)))
                    folders.push_back(name.toString());
            } else if (selected && name_matches(name, query_)) {
                // In a folder without rules, the path is built only once an entry matches.
                if (path.isEmpty()) {
                    path = child(folder, name.toString());
                    entry_key = key_of(path);
                }
                record(path, entry_key);
            }
        });
        // Subfolders are walked after the listing finishes, so listings never nest; recursion
        // depth equals folder depth.
        for (const QString& name : folders) {
            const QString path = child(folder, name);
            walk(path, key_of(path), state);
        }
    }

    LocalBackend backend_;
    const QChar sep_ = backend_.sep();
    QString query_;
    QHash<QString, bool> rules_;
    QSet<QString> rule_parents_;
    QSet<QString> needed_;
    QSet<QString> seen_;
    QStringList matches_;
};

}  // namespace

QStringList search_local_fast(const QStringList& roots, const SelectionRules::RuleList& rules,
                              const QString& query_key)
{
    LocalWalk walk(rules, query_key);
    for (const QString& root : roots)
        walk.root(root);
    return walk.matches();
}

void collect_search_matches(const SelectionRules& rules, const QString& path, const QString& query_key,
                            QStringList& matches, QSet<QString>& seen)
{
    const Backend& backend = rules.backend();
    // subtree_needed prunes branches with nothing selected before any listing.
    if (!rules.subtree_needed(path))
        return;
    const auto take = [&](const QString& file) {
        const QString normalized = backend.normalize(file);
        if (!seen.contains(normalized)) {
            seen.insert(normalized);
            matches.append(normalized);
        }
    };
    // A file given as `path` is tested directly. Folders reached through listings are recursed
    // into but never matched by name.
    if (!backend.is_dir(path)) {
        if (rules.effective(path) && name_matches(backend.basename(path), query_key))
            take(path);
        return;
    }
    for (const Entry& entry : backend.list_entries(path)) {
        if (entry.is_dir)
            collect_search_matches(rules, entry.path, query_key, matches, seen);
        else if (rules.effective(entry.path) && name_matches(entry.name, query_key))
            take(entry.path);
    }
}

SearchSignature search_signature(const SelectionRules& rules)
{
    SearchSignature signature;
    // A plain json object keeps its keys sorted, so equal places give equal texts.
    const nlohmann::json sorted = nlohmann::json::parse(rules.backend().descriptor().dump());
    // Invalid UTF-8 is replaced rather than thrown on, so a signature can always be built.
    signature.backend = QString::fromStdString(sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    for (const auto& rule : rules.rules())
        signature.rules.append({rules.backend().normalize(rule.first), rule.second});
    std::sort(signature.rules.begin(), signature.rules.end());
    return signature;
}

QStringList sorted_search_results(const Backend& backend, const QStringList& paths)
{
    struct Row {
        QString path;
        QString folder;
        QString name;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths) {
        const QString normalized = backend.normalize(path);
        // Folder and name are folded once here, not on every comparison.
        rows.push_back({normalized, backend.dirname(normalized).toCaseFolded(), backend.basename(normalized).toCaseFolded()});
    }
    // Paths compare by folder first. For example, "/a/z.txt" sorts before "/b/a.txt". The stable
    // sort keeps the input order for paths equal after folding.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
    });
    QStringList sorted;
    for (const Row& row : rows)
        sorted.append(row.path);
    return sorted;
}

}  // namespace velmor
