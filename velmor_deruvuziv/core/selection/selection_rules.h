#pragma once

#include "core/app/json_io.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <Qt>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmor {

class Backend;

// The check selection of one pane: the decisions the user made ("this folder is
// checked", "this sub-folder inside it is not", …) as path rules, never a list of
// files. Whether any other path is selected follows from the nearest rule at or
// above it. Each rule keeps its comparison key (normalised and, on a
// case-insensitive backend, case-folded) computed once when it is stored, and the
// keys are also kept sorted: the rules above a path are found by looking up its
// few ancestors, the rules below it as one contiguous range, so the queries made
// for every painted row cost little however many rules there are.
class SelectionRules final {
public:
    using RuleList = QList<QPair<QString, bool>>;

    explicit SelectionRules(std::shared_ptr<const Backend> backend, const RuleList& initial = {});
    // A saved map of path to boolean; values that are not booleans count by truth.
    static SelectionRules from_json(std::shared_ptr<const Backend> backend, const Json& map);

    const Backend& backend() const { return *backend_; }
    std::shared_ptr<const Backend> backend_ptr() const { return backend_; }

    void set(const QString& path, bool state, bool clear_descendants = true);
    // Stores the state without touching rules below or compressing: the cheap
    // form for long right-button strokes. A later set() tidies the area again.
    void set_drag_fast(const QString& path, bool state);
    void clear();

    std::optional<QPair<QString, bool>> closest_rule(const QString& path, bool include_self = true) const;
    std::optional<bool> direct_state(const QString& path) const;
    bool effective(const QString& path) const;
    bool has_descendant_state(const QString& path, bool state) const;
    bool has_selected_descendant(const QString& path) const { return has_descendant_state(path, true); }
    Qt::CheckState visual_state(const QString& path) const;
    QStringList selected_roots() const;
    bool subtree_needed(const QString& path) const;

    // Every rule, ordered by path in code-point order.
    Json to_json() const;
    // Every rule in insertion order.
    RuleList rules() const;
    int size() const { return static_cast<int>(rules_.size()); }
    bool empty() const { return rules_.empty(); }

private:
    struct Rule {
        QString key;  // as the backend normalises it
        QString cmp;  // comparison form
        bool state;
    };
    // A query path in the same two forms.
    struct Query {
        QString key;
        QString cmp;
    };

    using Bucket = std::vector<size_t>;  // positions in rules_, ascending
    // Orders comparison keys as QString's operator< does, and lets a part of a
    // path be looked up without copying it out first.
    struct ViewLess {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a.compare(b) < 0; }
    };

    Query query(const QString& path) const;
    // The comparison form ending in the separator: what every key below begins with.
    QString prefix_of(const QString& cmp) const;
    void note_length(qsizetype length);
    // Calls `visit` with the bucket of every rule strictly above `q`.
    template <typename Visit>
    void for_each_ancestor(const Query& q, Visit visit) const;
    Rule make_rule(const QString& normalized, bool state) const;
    void store(const QString& normalized, bool state);
    void remove_at(size_t index);
    void rebuild_index();
    void _compress(const QString& normalized);
    std::optional<QPair<QString, bool>> closest(const Query& q, bool include_self) const;
    std::optional<bool> direct(const QString& key) const;
    bool has_below(const Query& q, bool state) const;

    std::shared_ptr<const Backend> backend_;
    std::vector<Rule> rules_;
    QHash<QString, size_t> index_;          // exact key → position in rules_
    std::map<QString, Bucket, ViewLess> by_cmp_;  // comparison key → its rules, sorted by key
    // has_length_[n]: some comparison key is n characters long. Most parts of a
    // path are no rule's length, and are then not looked up at all.
    std::vector<bool> has_length_;
};

}  // namespace velmor
