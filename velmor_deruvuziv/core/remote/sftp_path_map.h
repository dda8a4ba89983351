#pragma once

#include <QString>

#include <optional>

namespace velmor {

// Where a client's path lands in the shared folder. Every request of the
// built-in SFTP server goes through `local`, so nothing outside the share can be
// named: ".." never climbs above the root, a drive name is no way out, and
// symbolic links are followed before the check, so a link (or a linked parent
// folder) inside the share that leads outside is refused as well.
class SftpPathMap final {
public:
    // `root` must be an existing folder; its real path (links resolved) is taken now.
    explicit SftpPathMap(const QString& root);

    const QString& root() const { return root_; }

    // The local path for a client path, or nothing when it would leave the share.
    // The path keeps its own last component (a link inside the share is removed
    // or renamed as a link), but its real path — of the target, or of the nearest
    // existing parent for a path still to be made — must lie inside the share's.
    std::optional<QString> local(const QString& client_path) const;

    // The client's view of a path: "/" for the root, else "/" and the path
    // relative to the root; "/" for a path that cannot be mapped.
    QString canonical(const QString& client_path) const;

private:
    bool inside_share(const QString& local_path) const;
    bool within_real_root(const QString& real_path) const;

    QString root_;       // absolute and clean
    QString real_root_;  // with every link resolved
};

}  // namespace velmor
