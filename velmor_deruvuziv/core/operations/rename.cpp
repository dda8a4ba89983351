/*
 * Holds helpers for renaming items on any backend: checking a new name, comparing paths through
 * the backend's path keys, and rewriting check rules after a rename. It also provides a replacing
 * rename. That rename moves an existing target aside to a free temporary name in the same folder,
 * then renames the source into place. If that step fails, it renames the target back. The aside
 * item is removed only after the source is in place, and a failed removal is reported as a
 * returned path rather than an error.
 */
#include "core/operations/rename.h"

#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/operations/deletion.h"
#include "platform/file_status.h"
#include "platform/temp_file.h"

namespace velmor {

bool valid_item_name(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool same_item_path(const Backend& backend, const QString& a, const QString& b)
{
    return backend.path_key(a) == backend.path_key(b);
}

// Each rule is handled independently, so rules unrelated to `old_path` pass through unchanged and
// their order is kept.
SelectionRules::RuleList moved_rules(const Backend& backend, const SelectionRules::RuleList& rules,
                                     const QString& old_path, const QString& new_path)
{
    const QString old_normalized = backend.normalize(old_path);
    const QString renamed = backend.normalize(new_path);
    SelectionRules::RuleList moved;
    for (const auto& rule : rules) {
        QString key = rule.first;
        // This is the rule of the renamed item itself; comparing by path_key lets a differently
        // cased key still follow where the backend ignores case.
        if (same_item_path(backend, key, old_normalized)) {
            key = renamed;
        } else if (backend.is_ancestor(old_normalized, key, false)) {
            // The remainder is cut from the normalised key at the old path's length. For example,
            // old "/a/b", new "/a/c" and rule "/a/b/x/y" leave "/x/y", which is stripped to "x/y"
            // and joined to "/a/c/x/y".
            QString rest = backend.normalize(key).mid(old_normalized.size());
            // Both separator kinds are stripped so that join receives a relative part.
            while (rest.startsWith(backend.sep()) || rest.startsWith(QLatin1Char('/')))
                rest.remove(0, 1);
            key = backend.join(renamed, rest);
        }
        moved.append({key, rule.second});
    }
    return moved;
}

namespace {

bool plain_file(Backend& backend, const QString& path)
{
    // On the local disk a link is not treated as a plain file, even when it points at one.
    return !backend.is_dir(path) && !(is_local(backend) && platform::is_link(backend.normalize(path)));
}

QString free_aside_name(Backend& backend, const QString& folder)
{
    // Gives up after 100 taken names with a BackendError rather than looping forever.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = backend.join(folder, platform::temp_file_name());
        if (!backend.exists(candidate))
            return candidate;
    }
    throw BackendError(BackendError::Kind::Other, QStringLiteral("임시 이름을 만들 수 없습니다: ") + folder);
}

}  // namespace

QString rename_replacing(Backend& backend, const QString& source, const QString& target, bool replace)
{
    // There is nothing to protect when not replacing, when no target exists, or when source and
    // target are one item (such as a rename changing only letter case).
    if (!replace || !backend.exists(target) || same_item_path(backend, source, target)) {
        backend.rename(source, target);
        return {};
    }
    // A plain file over a plain file on the local disk takes one rename, with no aside step.
    if (is_local(backend) && plain_file(backend, source) && plain_file(backend, target)) {
        backend.rename(source, target);
        return {};
    }
    // The aside name sits in the target's own folder, so both renames stay within that folder.
    const QString aside = free_aside_name(backend, backend.dirname(backend.normalize(target)));
    backend.rename(target, aside);
    try {
        backend.rename(source, target);
    } catch (const UserError&) {
        try {
            // Puts the old target back. If even that fails, the error names the aside path so that
            // the user can still find the old target.
            backend.rename(aside, target);
        } catch (const UserError&) {
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("이름을 바꾸지 못했고, 원래 대상을 되돌리지도 못했습니다. 원래 대상: %1")
                                   .arg(aside));
        }
        // Rethrows the original failure of the source rename.
        throw;
    }
    try {
        remove_path_tree(backend, aside);
    } catch (const UserError&) {
        // Removing the old target failed after the rename had succeeded. The rename stands, and
        // the caller receives the leftover path.
        return aside;
    }
    return {};
}

}  // namespace velmor
