#pragma once

#include "core/app/user_error.h"
#include "core/backends/entry.h"
#include "core/backends/streams.h"
#include "platform/file_copy.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velmor {

// A storage failure. The kind lets callers tell a refused permission from a
// missing path; the message is the sentence shown to the user.
class BackendError : public UserError {
public:
    enum class Kind { PermissionDenied, NotFound, NotADirectory, AlreadyExists, Other };

    BackendError(Kind kind, const QString& message) : UserError(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Modification time and permission bits that a copy carries to its copy.
using FileAttributes = platform::FileAttributes;

// The storage interface every pane, rule set and command works through: a local
// disk, the inside of a ZIP file or an SFTP server. Held by shared_ptr, since
// panes and the SFTP connection cache may share one.
class Backend {
public:
    virtual ~Backend() = default;

    virtual QChar sep() const { return QLatin1Char('/'); }
    virtual bool case_sensitive() const { return true; }

    // The storage place this backend stands for ({"kind": "local"} and the like).
    virtual nlohmann::ordered_json descriptor() const = 0;
    virtual QString display_name() const = 0;
    QString kind() const;

    virtual QString normalize(const QString& path) const = 0;
    virtual QString join(const QString& parent, const QString& name) const = 0;
    virtual QString basename(const QString& path) const = 0;
    // The parent folder; a root is its own parent.
    virtual QString dirname(const QString& path) const = 0;

    // Direct children, folders first, then by case-folded name.
    virtual QList<Entry> list_entries(const QString& folder) const = 0;
    // The listing for walks that weigh or copy every file: like list_entries, and
    // with the size and time of every entry however large the folder. The base
    // lists as list_entries does.
    virtual QList<Entry> list_entries_full(const QString& folder) const { return list_entries(folder); }
    virtual bool is_dir(const QString& path) const = 0;
    virtual bool exists(const QString& path) const = 0;
    virtual qint64 size(const QString& path) const = 0;

    virtual void ensure_dir(const QString& path) = 0;
    virtual std::unique_ptr<ReadStream> open_read(const QString& path) = 0;
    virtual std::unique_ptr<WriteStream> open_write(const QString& path) = 0;
    virtual void remove_file(const QString& path) = 0;
    virtual void remove_dir(const QString& path) = 0;
    virtual void rename(const QString& source, const QString& destination) = 0;

    // Reserves a fresh temporary file in `folder` for writing a file that is
    // renamed into place once complete, and returns its path. Its name is short
    // and random, so it never is a user's file or a link planted in advance; a
    // backend that can create files exclusively creates it empty, the base picks
    // a random name nothing holds yet. Raises when none can be had.
    virtual QString create_temporary_file(const QString& folder);

    // The time and permissions of a file or folder that a copy keeps; parts the
    // storage does not know stay unknown.
    virtual FileAttributes file_attributes(const QString& /*path*/) const { return {}; }
    // Gives a file or folder a copy wrote the known parts of `attributes`, where
    // this storage can keep them. Never raises: a copy whose time could not be
    // kept is still a sound copy. The base keeps nothing.
    virtual void set_file_attributes(const QString& /*path*/, const FileAttributes& /*attributes*/) {}
    // Fills `target`, an empty temporary of this backend from
    // create_temporary_file, with the file `source` of `from` by the storage's own
    // means (the kernel's copy between two local files), time and permissions
    // included. `step(copied)` runs after each block and may throw to stop.
    // False, with nothing done, when this pair has no such means: then the caller
    // streams. Raises BackendError when the copy fails.
    virtual bool copy_file_from(Backend& /*from*/, const QString& /*source*/, const QString& /*target*/,
                                const std::function<void(qint64)>& /*step*/)
    {
        return false;
    }
    // Copies `source` of `from` into `target`, which does not exist, so that it
    // appears under that name only once whole (times and modes kept). False,
    // with nothing done, where this pair or this storage cannot: the caller
    // then copies through a temporary name.
    virtual bool create_file_from(Backend& /*from*/, const QString& /*source*/, const QString& /*target*/,
                                  const std::function<void(qint64)>& /*step*/)
    {
        return false;
    }

    // True when create_file_from with `from` as the source may run on several
    // background threads at once (and beside the GUI thread's own calls). The
    // base says no.
    virtual bool creates_files_concurrently_from(const Backend& /*from*/) const { return false; }

    // The path with links resolved, for telling whether two paths reach the same
    // place; the normalised path where the storage has no links.
    virtual QString real_path(const QString& path) const { return normalize(path); }

    // True for a FIFO, socket or device node (after links): something that is
    // neither a file nor a folder and must never be opened as a file, since
    // reading it can block for ever or never end.
    virtual bool is_special_file(const QString& /*path*/) const { return false; }

    // True when a move from this backend to `other` can be done by rename.
    virtual bool can_rename_to(const Backend& other) const;
    virtual bool same_target(const Backend& other) const;
    bool is_ancestor(const QString& ancestor, const QString& child, bool allow_equal = true) const;
    virtual bool is_empty_dir(const QString& folder) const;

    // Comparison key of a path: normalised, and case-folded where case does not count.
    QString path_key(const QString& path) const;
};

// What kind of place a backend stands for. The descriptor's "kind" text is
// read here only, so callers never compare its spelling.
bool is_local(const Backend& backend);
bool is_zip(const Backend& backend);
bool is_sftp(const Backend& backend);

// Descriptors are equal when they hold the same keys with equal values, in any order.
bool descriptors_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

// Sorts entries the way every listing is shown: folders first, then by
// case-folded name, equal keys keeping their order.
void sort_entries(QList<Entry>& entries);

}  // namespace velmor
