#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmor {

class Backend;
class SelectionRules;

enum class DeleteMode { Recycle, Permanent };

// Removes a file, or a folder with everything in it, through `backend`. A link
// (listed as a non-folder) is removed as the link, never followed.
void remove_path_tree(Backend& backend, const QString& path);

// One delete command's walk over what `rules` select: checked folders go whole
// (an archive's in one directory update), folders holding unchecked exceptions
// are emptied of everything else and then kept, with the exceptions. Files in
// recycle mode go to the recycle bin; the first item it refuses asks once
// whether refused items may be deleted permanently, and that answer holds for
// the rest of the command. Raises OperationCancelled (cancel, or "no" to that
// question) or UserError; what was deleted before stays deleted.
class DeletionWalk final {
public:
    struct Hooks {
        // Before each item, with the text to show: lets events run and raises
        // OperationCancelled when the user cancelled.
        std::function<void(const QString& label)> step;
        // Moves a local item to the recycle bin: empty on success, else why not.
        // Empty function: this place has no recycle bin.
        std::function<QString(const QString& path)> to_trash;
        // The one question after a refusal: delete permanently instead?
        std::function<bool(const QString& path, const QString& reason)> ask_permanent;
    };

    DeletionWalk(std::shared_ptr<Backend> backend, const SelectionRules& rules, DeleteMode mode, Hooks hooks);

    void run(const QStringList& roots);
    void _delete_selected_node(const QString& path);
    void _delete_path_with_recycle_fallback(const QString& path);

    // Whether refused items are deleted permanently: undecided until asked.
    std::optional<bool> permanent() const { return permanent_; }

private:
    bool is_link(const QString& path) const;

    std::shared_ptr<Backend> backend_;
    const SelectionRules& rules_;
    DeleteMode mode_;
    Hooks hooks_;
    std::optional<bool> permanent_;
};

}  // namespace velmor
