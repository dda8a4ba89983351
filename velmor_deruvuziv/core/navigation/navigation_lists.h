#pragma once

#include "core/app/json_io.h"
#include "core/backends/path_style.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmor {

// One favourite folder as the sidebar shows it.
struct FavoriteRecord {
    QString label;
    QString path;
    bool operator==(const FavoriteRecord& other) const { return label == other.label && path == other.path; }
};

// A default favourite: its label, the folder the system names for it, and the
// folder names by which older versions' entries for it are recognised.
struct DefaultFavorite {
    QString label;
    QString path;
    QStringList legacy_names;
};

// The six standard folders of the sidebar, in display order. `folder_id` is
// the system's KNOWNFOLDERID text, which the platform answers with a path.
struct KnownFolderInfo {
    QString folder_id;
    QString label;
    QString fallback_name;  // below the home folder
    QStringList legacy_names;
};
const QList<KnownFolderInfo>& known_folder_table();

// The favourite and recent-folder lists kept in the settings object, with the
// repair of what older versions wrote. Holds no state of its own: every call
// reads and rewrites the given settings, and says whether they changed so the
// caller can save them.
class NavigationLists final {
public:
    // `defaults` in display order; `home` is the user's home folder, `cwd` the
    // folder relative paths are taken against.
    NavigationLists(PathStyle style, QString home, QString cwd, QList<DefaultFavorite> defaults);

    // The defaults with `known(folder_id)` asked for each path, falling back to the
    // folder below `home` when it answers nothing.
    template <typename Known>
    static QList<DefaultFavorite> make_defaults(const PathStyle& style, const QString& home, Known known);

    const QList<DefaultFavorite>& defaults() const { return defaults_; }

    QString normalized(const QString& path) const;
    QString path_key(const QString& path) const;
    // The label a folder gets when none is given: its last component, else the path.
    QString default_label(const QString& path) const;

    // Brings the navigation keys into shape; true when anything was changed.
    bool ensure(Json& settings) const;

    QList<FavoriteRecord> favorite_entries(Json& settings) const;
    QStringList recent_directories(Json& settings) const;

    // True when the stored favourites changed (and want saving).
    bool add_favorite(Json& settings, const QString& path, const QString& label = QString()) const;
    void remove_favorite(Json& settings, const QString& path) const;
    // Puts `path` first in the recent list, trimmed to the recent count. The
    // caller checks that the folder exists.
    void record_recent(Json& settings, const QString& path) const;
    void trim_recent(Json& settings) const;

    static int favorite_max(const Json& settings);
    static int recent_max(const Json& settings);

private:
    static int read_count(const Json& settings, const char* key, int fallback);
    QString last_component(const QString& path) const;
    bool repair_favorites(Json& settings) const;

    PathStyle style_;
    QString home_;
    QString cwd_;
    QList<DefaultFavorite> defaults_;
};

template <typename Known>
QList<DefaultFavorite> NavigationLists::make_defaults(const PathStyle& style, const QString& home, Known known)
{
    QList<DefaultFavorite> result;
    for (const KnownFolderInfo& info : known_folder_table()) {
        QString path = known(info.folder_id);
        if (path.isEmpty())
            path = style.normalize(home + style.sep() + info.fallback_name, home, home);
        result.append({info.label, path, info.legacy_names});
    }
    return result;
}

}  // namespace velmor
