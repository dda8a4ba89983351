/*
 * Deletes the items a set of selection rules marks, through a Backend that may be the local disk,
 * a ZIP archive or another store. DeletionWalk::run visits each root and descends only where
 * rules_.subtree_needed says something inside is chosen. Each chosen item goes to
 * _delete_path_with_recycle_fallback, which tries the recycle bin first and otherwise removes the
 * item with remove_path_tree or the backend. permanent_ is shared across the whole walk, so the
 * answer to one refusal covers every later item.
 */
#include "core/operations/deletion.h"

#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/backends/zip_backend.h"
#include "core/selection/selection_rules.h"
#include "platform/file_status.h"

namespace velmor {

void remove_path_tree(Backend& backend, const QString& path)
{
    // This check comes before is_dir, so a local link to a folder is never entered.
    if (is_local(backend) && platform::is_link(backend.normalize(path))) {
        backend.remove_file(path);
        return;
    }
    if (!backend.is_dir(path)) {
        backend.remove_file(path);
        return;
    }
    // Children go first; the folder itself is removed last, once it is empty.
    for (const Entry& entry : backend.list_entries(path)) {
        if (entry.is_dir)
            remove_path_tree(backend, entry.path);
        else
            backend.remove_file(entry.path);
    }
    backend.remove_dir(path);
}

DeletionWalk::DeletionWalk(std::shared_ptr<Backend> backend, const SelectionRules& rules, DeleteMode mode, Hooks hooks)
    : backend_(std::move(backend)), rules_(rules), mode_(mode), hooks_(std::move(hooks))
{
    // Permanent mode settles the answer in advance, so ask_permanent is never called.
    if (mode_ == DeleteMode::Permanent)
        permanent_ = true;
}

bool DeletionWalk::is_link(const QString& path) const
{
    return is_local(*backend_) && platform::is_link(backend_->normalize(path));
}

void DeletionWalk::run(const QStringList& roots)
{
    for (const QString& root : roots)
        _delete_selected_node(root);
}

void DeletionWalk::_delete_selected_node(const QString& path)
{
    if (hooks_.step) {
        // The label says moving to the bin only when recycling can happen at all.
        const bool recycling = mode_ == DeleteMode::Recycle && hooks_.to_trash;
        hooks_.step((recycling ? QStringLiteral("휴지통으로 이동 중\n") : QStringLiteral("삭제 중\n")) + path);
    }
    // A link to a folder is deleted as the link: what it leads to is not selected.
    if (!is_link(path) && backend_->is_dir(path)) {
        // Nothing below this folder is selected, so it is left alone.
        if (!rules_.subtree_needed(path))
            return;
        // whole means the folder is chosen and no descendant is marked unchosen, so the folder can
        // go in one step.
        const bool whole = rules_.effective(path) && !rules_.has_descendant_state(path, false);
        if (whole && is_zip(*backend_)) {
            static_cast<ZipBackend&>(*backend_).remove_tree(path);
            return;
        }
        if (whole && is_local(*backend_)) {
            _delete_path_with_recycle_fallback(path);
            return;
        }
        // Otherwise the children are visited: folders only where something inside is chosen, files
        // only when chosen.
        for (const Entry& entry : backend_->list_entries(path)) {
            if (entry.is_dir) {
                if (rules_.subtree_needed(entry.path))
                    _delete_selected_node(entry.path);
            } else if (rules_.effective(entry.path)) {
                _delete_selected_node(entry.path);
            }
        }
        // A folder that is not chosen itself only had its contents thinned, and it stays.
        if (!rules_.effective(path))
            return;
        // Exceptions left inside keep the folder; that is no failure.
        try {
            // A folder still holding excluded items is not empty and is kept, while cancellation
            // still propagates.
            if (backend_->is_empty_dir(path))
                _delete_path_with_recycle_fallback(path);
        } catch (const OperationCancelled&) {
            throw;
        } catch (const UserError&) {
        }
        return;
    }
    if (rules_.effective(path))
        _delete_path_with_recycle_fallback(path);
}

void DeletionWalk::_delete_path_with_recycle_fallback(const QString& path)
{
    // Only local items go to the bin; an empty refusal text means the move succeeded.
    if (mode_ == DeleteMode::Recycle && hooks_.to_trash && is_local(*backend_)) {
        const QString refusal = hooks_.to_trash(backend_->normalize(path));
        if (refusal.isEmpty())
            return;
        // The question is asked once per walk; with no ask hook the answer is no.
        if (!permanent_.has_value())
            permanent_ = hooks_.ask_permanent && hooks_.ask_permanent(path, refusal);
        // A "no" stops the whole command, not just this item.
        if (!*permanent_)
            throw OperationCancelled();
    }
    if (is_link(path) || !backend_->is_dir(path))
        backend_->remove_file(path);
    else if (is_local(*backend_))
        remove_path_tree(*backend_, path);
    else
        backend_->remove_dir(path);
}

}  // namespace velmor
