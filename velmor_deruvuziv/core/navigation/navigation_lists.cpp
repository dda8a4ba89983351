/*
 * Keeps the sidebar's favourite folders and recent folders inside the JSON settings object, and
 * repairs what older versions wrote there. favorite_entries and recent_directories first run
 * ensure. ensure fills missing keys, restores default favourites and merges the legacy per-pane
 * recent lists. The readers then return each list with duplicates removed by path_key.
 * add_favorite, remove_favorite, record_recent and trim_recent go through those readers and
 * rewrite the stored list from what they return, so invalid and duplicate entries disappear on the
 * first write. Paths are compared through the PathStyle given to the constructor.
 */
#include "core/navigation/navigation_lists.h"

#include <QSet>

#include <algorithm>

namespace velmor {
namespace {

// These counts are used when a count setting is missing, zero or unreadable, and ensure writes
// them when the key is absent.
constexpr int FAVORITE_MAX_DEFAULT = 20;
constexpr int RECENT_MAX_DEFAULT = 10;

QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

Json favorites_json(const QList<FavoriteRecord>& records)
{
    Json list = Json::array();
    for (const FavoriteRecord& record : records)
        list.push_back({{"label", record.label.toStdString()}, {"path", record.path.toStdString()}});
    return list;
}

Json paths_json(const QStringList& paths)
{
    Json list = Json::array();
    for (const QString& path : paths)
        list.push_back(path.toStdString());
    return list;
}

}  // namespace

// The table is built once on first call and shared. Each entry holds a folder id, the shown label,
// the folder name under home used when the system gives no path, and the names that mark older
// entries.
const QList<KnownFolderInfo>& known_folder_table()
{
    static const QList<KnownFolderInfo> table = {
        {QStringLiteral("B4BFCC3A-DB2C-424C-B029-7FE99A87C641"), QStringLiteral("바탕화면"), QStringLiteral("Desktop"),
         {QStringLiteral("Desktop"), QStringLiteral("바탕화면"), QStringLiteral("바탕 화면")}},
        {QStringLiteral("374DE290-123F-4565-9164-39C4925E467B"), QStringLiteral("다운로드"), QStringLiteral("Downloads"),
         {QStringLiteral("Downloads"), QStringLiteral("다운로드")}},
        {QStringLiteral("FDD39AD0-238F-46AF-ADB4-6C85480369C7"), QStringLiteral("Documents"), QStringLiteral("Documents"),
         {QStringLiteral("Documents"), QStringLiteral("문서")}},
        {QStringLiteral("33E28130-4E1E-4676-835A-98395C3BC3BB"), QStringLiteral("사진"), QStringLiteral("Pictures"),
         {QStringLiteral("Pictures"), QStringLiteral("사진")}},
        {QStringLiteral("4BD8D571-6D19-48D3-BE97-422220080E43"), QStringLiteral("음악"), QStringLiteral("Music"),
         {QStringLiteral("Music"), QStringLiteral("음악")}},
        {QStringLiteral("18989B1D-99B5-455B-841C-AB7C74E4DDFC"), QStringLiteral("동영상"), QStringLiteral("Videos"),
         {QStringLiteral("Videos"), QStringLiteral("동영상")}},
    };
    return table;
}

NavigationLists::NavigationLists(PathStyle style, QString home, QString cwd, QList<DefaultFavorite> defaults)
    : style_(style), home_(std::move(home)), cwd_(std::move(cwd)), defaults_(std::move(defaults))
{
}

QString NavigationLists::normalized(const QString& path) const
{
    return style_.normalize(path, cwd_, home_);
}

QString NavigationLists::path_key(const QString& path) const
{
    const QString clean = normalized(path);
    // When normalization gives nothing, the raw path is case-folded, so even such a path gets a
    // key.
    if (clean.isEmpty())
        return path.toCaseFolded();
    // Folding case makes differently cased spellings of one folder collide in the duplicate
    // checks.
    return style_.case_sensitive() ? clean : clean.toCaseFolded();
}

QString NavigationLists::last_component(const QString& path) const
{
    QString trimmed = path;
    // Trailing separators are removed, but a lone "/" is kept. Its last component is then empty,
    // and default_label falls back to the whole path.
    while (trimmed.size() > 1 && (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\'))))
        trimmed.chop(1);
    // A backslash separates components only in the Windows style; elsewhere it is an ordinary name
    // character. Under Windows, "C:\Data\Photos\" gives "Photos".
    const qsizetype cut = std::max(trimmed.lastIndexOf(QLatin1Char('/')),
                                   style_.kind() == PathStyle::Kind::Windows ? trimmed.lastIndexOf(QLatin1Char('\\'))
                                                                             : qsizetype(-1));
    return cut < 0 ? trimmed : trimmed.mid(cut + 1);
}

QString NavigationLists::default_label(const QString& path) const
{
    const QString name = last_component(path);
    return name.isEmpty() ? path : name;
}

int NavigationLists::read_count(const Json& settings, const char* key, int fallback)
{
    // A missing key, or non-object settings, gives the fallback.
    if (!settings.is_object() || !settings.contains(key))
        return fallback;
    const Json& value = settings.at(key);
    long long number = 0;
    // Floats are truncated (3.9 gives 3), and strings are trimmed before parsing (" 15 " reads as
    // 15). Any other type, or text that is not an integer, gives the fallback.
    if (value.is_number_integer())
        number = value.get<long long>();
    else if (value.is_number_float())
        number = static_cast<long long>(value.get<double>());
    else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok)
            return fallback;
    } else
        return fallback;
    // Zero counts as unset and gives the default; any other value is clamped to 1..100, so -5
    // gives 1 and 250 gives 100. A float of 0.5 truncates to 0 and also gives the default.
    if (number == 0)
        return fallback;
    return static_cast<int>(std::clamp<long long>(number, 1, 100));
}

int NavigationLists::favorite_max(const Json& settings)
{
    return read_count(settings, "sidebar_favorite_max", FAVORITE_MAX_DEFAULT);
}

int NavigationLists::recent_max(const Json& settings)
{
    return read_count(settings, "sidebar_recent_max", RECENT_MAX_DEFAULT);
}

bool NavigationLists::repair_favorites(Json& settings) const
{
    // With no "favorites" key at all, the defaults are written in display order and reported as a
    // change.
    if (!settings.contains("favorites")) {
        QList<FavoriteRecord> records;
        for (const DefaultFavorite& fav : defaults_)
            records.append({fav.label, fav.path});
        settings["favorites"] = favorites_json(records);
        return true;
    }
    const Json& stored = settings["favorites"];
    // A non-array value is left untouched and not repaired; the readers then show no favourites.
    if (!stored.is_array())
        return false;
    bool changed = false;
    QSet<QString> seen;
    QList<FavoriteRecord> repaired;
    for (const Json& element : stored) {
        // Non-object elements are left out of the repaired list, which is written back only when
        // something else changed.
        if (!element.is_object())
            continue;
        FavoriteRecord record{text_of(element.value("label", Json())), text_of(element.value("path", Json()))};
        // Records are matched to defaults by exact label. Each record carrying a default's label
        // is checked, so duplicates are each repaired.
        for (const DefaultFavorite& fav : defaults_) {
            if (record.label != fav.label)
                continue;
            seen.insert(fav.label);
            // A default's record counts as stale when it has no path, ends in one of the legacy
            // folder names, or starts with the home path. Such a record is pointed at the current
            // default path.
            const bool old_default = record.path.isEmpty() || fav.legacy_names.contains(last_component(record.path)) ||
                                     (!home_.isEmpty() && record.path.startsWith(home_));
            // A path that already equals the default does not count as a change.
            if (old_default && record.path != fav.path) {
                record.path = fav.path;
                changed = true;
            }
        }
        repaired.append(record);
    }
    // A default whose label appears nowhere is appended after the stored records, so a removed
    // default comes back.
    for (const DefaultFavorite& fav : defaults_)
        if (!seen.contains(fav.label)) {
            repaired.append({fav.label, fav.path});
            changed = true;
        }
    if (changed)
        settings["favorites"] = favorites_json(repaired);
    return changed;
}

bool NavigationLists::ensure(Json& settings) const
{
    bool changed = false;
    // A non-object value is replaced by an empty object, and what it held is lost.
    if (!settings.is_object()) {
        settings = Json::object();
        changed = true;
    }
    changed |= repair_favorites(settings);
    // The display switches default to shown and the counts to their defaults. Keys already present
    // are never overwritten, whatever their type.
    const struct {
        const char* key;
        Json value;
    } fills[] = {{"sidebar_show_favorites", true},
                 {"sidebar_show_recent", true},
                 {"sidebar_favorite_max", FAVORITE_MAX_DEFAULT},
                 {"sidebar_recent_max", RECENT_MAX_DEFAULT}};
    for (const auto& fill : fills)
        if (!settings.contains(fill.key)) {
            settings[fill.key] = fill.value;
            changed = true;
        }
    // The single recent list is created once from the old left and right lists, left first,
    // dropping empty and exactly repeated paths. It is written even when empty, so this merge
    // never runs twice.
    if (!settings.contains("recent_dirs")) {
        QStringList merged;
        for (const char* legacy : {"recent_dirs_left", "recent_dirs_right"}) {
            const Json& list = settings.contains(legacy) ? settings[legacy] : Json();
            if (!list.is_array())
                continue;
            for (const Json& element : list) {
                const QString path = text_of(element);
                if (!path.isEmpty() && !merged.contains(path))
                    merged.append(path);
            }
        }
        settings["recent_dirs"] = paths_json(merged);
        changed = true;
    }
    return changed;
}

QList<FavoriteRecord> NavigationLists::favorite_entries(Json& settings) const
{
    // The result of ensure is dropped, so the caller is not told when reading changed the
    // settings.
    ensure(settings);
    QList<FavoriteRecord> result;
    QSet<QString> seen;
    const Json& stored = settings["favorites"];
    if (!stored.is_array())
        return result;
    for (const Json& element : stored) {
        if (!element.is_object())
            continue;
        const QString path = text_of(element.value("path", Json()));
        if (path.isEmpty())
            continue;
        // The first record of each folder wins; later ones with the same key are skipped, even
        // when their label differs.
        const QString key = path_key(path);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QString label = text_of(element.value("label", Json()));
        // Stored empty labels are shown as the default label.
        result.append({label.isEmpty() ? default_label(path) : label, path});
    }
    return result;
}

QStringList NavigationLists::recent_directories(Json& settings) const
{
    ensure(settings);
    QStringList result;
    QSet<QString> seen;
    const Json& stored = settings["recent_dirs"];
    if (!stored.is_array())
        return result;
    for (const Json& element : stored) {
        const QString path = text_of(element);
        if (path.isEmpty())
            continue;
        const QString key = path_key(path);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(path);
    }
    return result;
}

bool NavigationLists::add_favorite(Json& settings, const QString& path, const QString& label) const
{
    if (path.isEmpty())
        return false;
    // The normalized form is what gets stored, and its key is checked against every existing
    // favourite.
    const QString clean = normalized(path);
    const QString key = path_key(clean);
    QList<FavoriteRecord> entries = favorite_entries(settings);
    for (const FavoriteRecord& entry : entries)
        if (path_key(entry.path) == key)
            return false;
    // The list is rewritten from favorite_entries, so filled-in labels become stored labels and
    // skipped duplicates vanish from the settings.
    entries.append({label.isEmpty() ? default_label(clean) : label, clean});
    settings["favorites"] = favorites_json(entries);
    return true;
}

void NavigationLists::remove_favorite(Json& settings, const QString& path) const
{
    // Every favourite with the same key is removed, and the list is rewritten even when none
    // matched.
    const QString key = path_key(path);
    QList<FavoriteRecord> entries = favorite_entries(settings);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const FavoriteRecord& entry) { return path_key(entry.path) == key; }),
                  entries.end());
    settings["favorites"] = favorites_json(entries);
}

void NavigationLists::record_recent(Json& settings, const QString& path) const
{
    if (path.isEmpty())
        return;
    const QString key = path_key(path);
    QStringList recent = recent_directories(settings);
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [&](const QString& entry) { return path_key(entry) == key; }),
                 recent.end());
    // For example, with recent list "A, B, C" and path B, the list becomes "B, A, C", then is cut
    // to recent_max entries (10 by default).
    recent.prepend(normalized(path));
    settings["recent_dirs"] = paths_json(recent.mid(0, recent_max(settings)));
}

void NavigationLists::trim_recent(Json& settings) const
{
    const QStringList recent = recent_directories(settings);
    // This applies a lowered recent count to the stored list, which the reread also deduplicates.
    settings["recent_dirs"] = paths_json(recent.mid(0, recent_max(settings)));
}

}  // namespace velmor
