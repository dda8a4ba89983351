/*
 * Keeps one pane's check selection as path rules in a vector, plus three indexes built from it: a
 * hash from exact key to position, a sorted map from comparison key to the positions of its rules,
 * and a table of which comparison-key lengths occur. store() appends a rule and updates all three
 * indexes. Any erase from rules_ shifts later positions, so it is followed by rebuild_index().
 * Each query turns a path into a Query with its normalised and comparison forms. It finds rules
 * above the path by probing the path's ancestor prefixes, and rules below it as one sorted range
 * of by_cmp_. set() clears the subtree, stores the new rule, then drops that rule again if the
 * nearest rule above already gives the same state.
 */
#include "core/selection/selection_rules.h"

#include "core/backends/backend.h"

#include <algorithm>

namespace velmor {

// Paths that normalise to the same key collapse into one rule, which keeps the first one's
// position and the last one's state.
SelectionRules::SelectionRules(std::shared_ptr<const Backend> backend, const RuleList& initial)
    : backend_(std::move(backend))
{
    // No compression here: the rules of a saved file are used as they are.
    for (const auto& [path, state] : initial)
        store(backend_->normalize(path), state);
}

// A value that is not an object yields no rules, and keys come in the object's iteration order.
SelectionRules SelectionRules::from_json(std::shared_ptr<const Backend> backend, const Json& map)
{
    RuleList initial;
    if (map.is_object()) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            const Json& v = it.value();
            // Null and any other untested type stay false. For example, 0 and "" give false, while
            // 2.5 and [1] give true.
            bool state = false;
            if (v.is_boolean())
                state = v.get<bool>();
            else if (v.is_number())
                state = v.get<double>() != 0.0;
            else if (v.is_string())
                state = !v.get<std::string>().empty();
            else if (v.is_array() || v.is_object())
                state = !v.empty();
            initial.append({QString::fromStdString(it.key()), state});
        }
    }
    return SelectionRules(std::move(backend), initial);
}

SelectionRules::Query SelectionRules::query(const QString& path) const
{
    Query q;
    q.key = backend_->normalize(path);
    // Every lookup compares this folded form, so on a case-insensitive backend rules whose keys
    // differ only in case share one by_cmp_ bucket.
    q.cmp = backend_->case_sensitive() ? q.key : q.key.toCaseFolded();
    return q;
}

QString SelectionRules::prefix_of(const QString& cmp) const
{
    // The separator is added only when it is missing, so a root that already ends in it is
    // returned unchanged.
    return cmp.endsWith(backend_->sep()) ? cmp : cmp + backend_->sep();
}

void SelectionRules::note_length(qsizetype length)
{
    // The table grows on demand. For example, a 7-character key makes it at least 8 entries long,
    // so index 7 is valid.
    const auto at = static_cast<size_t>(length);
    if (at >= has_length_.size())
        has_length_.resize(at + 1, false);
    has_length_[at] = true;
}

SelectionRules::Rule SelectionRules::make_rule(const QString& normalized, bool state) const
{
    Rule rule;
    rule.key = normalized;
    rule.cmp = backend_->case_sensitive() ? normalized : normalized.toCaseFolded();
    rule.state = state;
    return rule;
}

void SelectionRules::store(const QString& normalized, bool state)
{
    const auto it = index_.constFind(normalized);
    if (it != index_.constEnd()) {
        // Keeping the position matters because closest() breaks ties between equal-length keys by
        // position.
        rules_[*it].state = state;  // an existing key keeps its place
        return;
    }
    index_.insert(normalized, rules_.size());
    rules_.push_back(make_rule(normalized, state));
    // New positions only increase, so each bucket stays ascending without sorting.
    by_cmp_[rules_.back().cmp].push_back(rules_.size() - 1);
    note_length(rules_.back().cmp.size());
}

template <typename Visit>
void SelectionRules::for_each_ancestor(const Query& q, Visit visit) const
{
    // A rule is above q when q begins with the rule's key followed by the
    // separator (or with the key itself when it ends in one, as roots do). Those
    // keys are exactly the parts of q that end just before or just after one of
    // its separators.
    const QChar sep = backend_->sep();
    const QStringView cmp(q.cmp);
    const auto look = [&](qsizetype length) {
        const auto at = static_cast<size_t>(length);
        // Lengths that no key has skip the map lookup entirely.
        if (at >= has_length_.size() || !has_length_[at])
            return;
        // The transparent ViewLess comparator lets the view be found without building a QString.
        const auto it = by_cmp_.find(cmp.left(length));
        if (it != by_cmp_.end())
            visit(it->second);
    };
    // For cmp "/a/b", the separator at 0 probes "/", and the one at 2 probes "/a" and "/a/". The
    // full length 4 is never probed, so q's own rule is never visited.
    for (qsizetype i = 0; i < cmp.size(); ++i) {
        if (cmp.at(i) != sep)
            continue;
        if (i > 0)
            look(i);
        if (i + 1 < cmp.size())
            look(i + 1);
    }
}

void SelectionRules::remove_at(size_t index)
{
    // Erasing shifts every later position, so all three indexes are rebuilt rather than patched.
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(index));
    rebuild_index();
}

void SelectionRules::rebuild_index()
{
    index_.clear();
    by_cmp_.clear();
    has_length_.clear();
    // Visiting rules_ in order keeps each bucket ascending.
    for (size_t i = 0; i < rules_.size(); ++i) {
        index_.insert(rules_[i].key, i);
        by_cmp_[rules_[i].cmp].push_back(i);
        note_length(rules_[i].cmp.size());
    }
}

void SelectionRules::set(const QString& path, bool state, bool clear_descendants)
{
    const Query q = query(path);
    if (clear_descendants) {
        const QString prefix = prefix_of(q.cmp);
        // Rules at the path itself, including case variants with the same comparison key, survive.
        // Everything below the prefix goes, so the new state covers the whole subtree.
        const auto first_removed = std::remove_if(rules_.begin(), rules_.end(), [&](const Rule& rule) {
            return rule.cmp != q.cmp && rule.cmp.startsWith(prefix);
        });
        // The indexes are rebuilt only when something was actually erased.
        if (first_removed != rules_.end()) {
            rules_.erase(first_removed, rules_.end());
            rebuild_index();
        }
    }
    store(q.key, state);
    // Storing first lets _compress compare the new state with the nearest rule above. For example,
    // setting "/a/b" true under a true "/a" leaves only "/a".
    _compress(q.key);
}

void SelectionRules::_compress(const QString& normalized)
{
    const auto own = direct(normalized);
    // A key with no rule has nothing to compress.
    if (!own)
        return;
    const Query parent = query(backend_->dirname(normalized));
    const auto above = closest(parent, true);
    // The rule stays when there is no rule above or the rule above disagrees.
    if (!above || above->second != *own)
        return;
    const Query self = query(normalized);
    const QString above_cmp = backend_->case_sensitive() ? above->first : above->first.toCaseFolded();
    if (above_cmp == self.cmp)
        return;  // a root is its own parent: its rule is never compressed away
    remove_at(index_.value(normalized));
}

void SelectionRules::set_drag_fast(const QString& path, bool state)
{
    store(backend_->normalize(path), state);
}

void SelectionRules::clear()
{
    rules_.clear();
    index_.clear();
    by_cmp_.clear();
    has_length_.clear();
}

std::optional<QPair<QString, bool>> SelectionRules::closest(const Query& q, bool include_self) const
{
    // Longest key wins; among equal lengths the rule stored first.
    size_t best = rules_.size();
    // best starts at rules_.size() as a no-match marker. Keys are compared by their normalised
    // length, so with "/a" and "/a/b" above "/a/b/c", "/a/b" wins.
    const auto consider = [&](const Bucket& bucket) {
        for (const size_t index : bucket) {
            if (best == rules_.size() || rules_[index].key.size() > rules_[best].key.size() ||
                (rules_[index].key.size() == rules_[best].key.size() && index < best))
                best = index;
        }
    };
    for_each_ancestor(q, consider);
    // for_each_ancestor never visits q's own bucket, so the self case is added here.
    if (include_self) {
        const auto own = by_cmp_.find(q.cmp);
        if (own != by_cmp_.end())
            consider(own->second);
    }
    if (best == rules_.size())
        return std::nullopt;
    return QPair<QString, bool>(rules_[best].key, rules_[best].state);
}

std::optional<QPair<QString, bool>> SelectionRules::closest_rule(const QString& path, bool include_self) const
{
    return closest(query(path), include_self);
}

std::optional<bool> SelectionRules::direct(const QString& key) const
{
    // This is an exact lookup on the normalised key. Unlike the other queries it does not
    // case-fold, so a rule stored under a key differing in case is not found.
    const auto it = index_.constFind(key);
    if (it == index_.constEnd())
        return std::nullopt;
    return rules_[*it].state;
}

std::optional<bool> SelectionRules::direct_state(const QString& path) const
{
    QString key;
    // A path that normalize() rejects by throwing is looked up as given instead of failing.
    try {
        key = backend_->normalize(path);
    } catch (const std::exception&) {
        key = path;
    }
    return direct(key);
}

bool SelectionRules::effective(const QString& path) const
{
    const Query q = query(path);
    // The path's own rule wins. Otherwise the nearest rule above decides, and with no rule at all
    // the path is unselected.
    if (const auto own = direct(q.key))
        return *own;
    const auto above = closest(q, false);
    return above ? above->second : false;
}

bool SelectionRules::has_below(const Query& q, bool state) const
{
    // Every key below q starts with its prefix, so they sit together in key order.
    const QString prefix = prefix_of(q.cmp);
    // lower_bound starts at the first key sorting at or after the prefix. The loop stops at the
    // first key that no longer starts with it.
    for (auto it = by_cmp_.lower_bound(prefix); it != by_cmp_.end() && it->first.startsWith(prefix); ++it) {
        // This skips q's own bucket, which falls in the range when q's comparison key already ends
        // in the separator, as a root's does.
        if (it->first == q.cmp)
            continue;
        for (const size_t index : it->second)
            if (rules_[index].state == state)
                return true;
    }
    return false;
}

bool SelectionRules::has_descendant_state(const QString& path, bool state) const
{
    return has_below(query(path), state);
}

Qt::CheckState SelectionRules::visual_state(const QString& path) const
{
    const Query q = query(path);
    const auto own = direct(q.key);
    // An own rule with no opposing rule below settles the answer with a single range scan.
    if (own && !has_below(q, !*own))
        return *own ? Qt::Checked : Qt::Unchecked;
    bool e;
    if (own) {
        e = *own;
    } else {
        const auto above = closest(q, false);
        e = above ? above->second : false;
    }
    if (!e && !own)
        return has_below(q, true) ? Qt::PartiallyChecked : Qt::Unchecked;
    // Any rule below that disagrees with the effective state makes the path partial. For example,
    // "/a" true with "/a/b" false gives PartiallyChecked for "/a".
    if (has_below(q, !e))
        return Qt::PartiallyChecked;
    return e ? Qt::Checked : Qt::Unchecked;
}

QStringList SelectionRules::selected_roots() const
{
    std::vector<const Rule*> checked;
    for (const Rule& rule : rules_)
        if (rule.state)
            checked.push_back(&rule);
    // Shortest keys come first, and stable_sort keeps insertion order among equal lengths.
    std::stable_sort(checked.begin(), checked.end(),
                     [](const Rule* a, const Rule* b) { return a->key.size() < b->key.size(); });
    QStringList roots;
    for (const Rule* rule : checked) {
        bool covered = false;
        const Query q{rule->key, rule->cmp};
        // Any selected rule above counts, even past a nearer unselected one. With "/a" true,
        // "/a/b" false and "/a/b/c" true, only "/a" is returned.
        for_each_ancestor(q, [&](const Bucket& bucket) {
            for (const size_t index : bucket)
                covered = covered || rules_[index].state;
        });
        if (!covered)
            roots.append(rule->key);
    }
    return roots;
}

bool SelectionRules::subtree_needed(const QString& path) const
{
    return effective(path) || has_selected_descendant(path);
}

Json SelectionRules::to_json() const
{
    std::vector<const Rule*> sorted;
    for (const Rule& rule : rules_)
        sorted.push_back(&rule);
    // toUcs4() compares code points. Characters outside the Basic Multilingual Plane therefore
    // sort after U+E000..U+FFFF, unlike a plain UTF-16 comparison.
    std::sort(sorted.begin(), sorted.end(),
              [](const Rule* a, const Rule* b) { return a->key.toUcs4() < b->key.toUcs4(); });
    Json map = Json::object();
    for (const Rule* rule : sorted)
        map[rule->key.toStdString()] = rule->state;
    return map;
}

SelectionRules::RuleList SelectionRules::rules() const
{
    RuleList list;
    list.reserve(static_cast<qsizetype>(rules_.size()));
    for (const Rule& rule : rules_)
        list.append({rule.key, rule.state});
    return list;
}

}  // namespace velmor
