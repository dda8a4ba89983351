/*
 * Builds and reads the JSON of saved pane selections. make_pane_snapshot records one pane's
 * backend descriptor, normalized folder, rules and, for non-local backends, its open folders, plus
 * a restore root that selection_restore_root derives from the rule paths. make_selection_profile
 * wraps two snapshots with the format name and save time, and keep_unknown_keys carries keys over
 * from the previous file, both at the top level and within each pane. read_json_object and
 * read_selection_profile go the other way, turning unreadable, non-JSON, non-object or
 * unknown-format files into UserError.
 */
#include "core/selection/pane_snapshot.h"

#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/selection/selection_rules.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace velmor {
namespace {

// Climbs from the first path one dirname at a time until the candidate is an ancestor of every
// path. Example: /a/b/x and /a/c try /a/b/x, then /a/b, then /a, which covers both. The caller
// ensures paths is non-empty.
std::optional<QString> common_path(const Backend& backend, const QStringList& paths)
{
    QString candidate = paths.first();
    for (;;) {
        bool covers_all = true;
        for (const QString& path : paths) {
            if (!backend.is_ancestor(candidate, path, true)) {
                covers_all = false;
                break;
            }
        }
        if (covers_all)
            return candidate;
        const QString up = backend.dirname(candidate);
        // A root that does not hold every rule: they lie on different drives.
        if (up == candidate)
            return std::nullopt;
        candidate = up;
    }
}

// Any exception counts as not a folder, so a vanished or unreachable path falls through to the
// next choice.
bool is_folder(const Backend& backend, const QString& path)
{
    try {
        return backend.is_dir(path);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

QString selection_restore_root(const Backend& backend, const QString& current_path, const QStringList& rule_paths)
{
    // A failure to normalize anything returns current_path exactly as given.
    try {
        const QString current = backend.normalize(current_path);
        if (rule_paths.isEmpty())
            return current;
        QStringList paths;
        for (const QString& path : rule_paths)
            paths.append(backend.normalize(path));
        bool inside = true;
        for (const QString& path : paths)
            inside = inside && backend.is_ancestor(current, path, true);
        if (inside)
            return current;
        const std::optional<QString> common = common_path(backend, paths);
        if (!common)
            return current;
        const QString folder = backend.normalize(*common);
        if (is_folder(backend, folder))
            return folder;
        // This is the single-file case: with the only rule /a/f.txt, the common path is the file
        // itself, which is not a folder, so /a is returned.
        const QString parent = backend.dirname(folder);
        if (is_folder(backend, parent))
            return parent;
        return current;
    } catch (const std::exception&) {
        return current_path;
    }
}

Json make_pane_snapshot(const Backend& backend, const QString& current_path, const SelectionRules& rules,
                        const QStringList& expanded_paths)
{
    Json snapshot = Json::object();
    snapshot["backend"] = backend.descriptor();
    QString current = current_path;
    // When normalizing throws, the path is kept as given.
    try {
        current = backend.normalize(current_path);
    } catch (const std::exception&) {
    }
    snapshot["current_path"] = current.toStdString();
    const Json map = rules.to_json();
    // Rules that do not serialize to an object are saved as an empty object, so the key loop below
    // always sees an object.
    snapshot["rules"] = map.is_object() ? map : Json::object();
    Json expanded = Json::array();
    // The local view asks the rules for every row it paints; only the
    // listed views of archives and servers need their open folders back.
    if (!is_local(backend))
        for (const QString& path : expanded_paths)
            expanded.push_back(path.toStdString());
    snapshot["expanded_paths"] = expanded;
    QStringList rule_paths;
    // The rule keys are the checked paths, which decide the restore root.
    for (const auto& item : snapshot["rules"].items())
        rule_paths.append(QString::fromStdString(item.key()));
    snapshot["restore_root_path"] = selection_restore_root(backend, current, rule_paths).toStdString();
    return snapshot;
}

QString saved_at_text(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Keys present in both keep the fresh value; if either side is not an object, fresh is returned
// unchanged.
Json keep_unknown_keys(Json fresh, const Json& previous)
{
    if (!fresh.is_object() || !previous.is_object())
        return fresh;
    for (const auto& item : previous.items())
        if (!fresh.contains(item.key()))
            fresh[item.key()] = item.value();
    return fresh;
}

Json previous_object(const QString& path)
{
    const Json old = load_json(path, Json());
    return old.is_object() ? old : Json();
}

Json make_selection_profile(const Json& left, const Json& right, const Json& previous, const QDateTime& when)
{
    Json profile = Json::object();
    profile["format"] = SELECTION_FORMAT;
    profile["saved_at"] = saved_at_text(when).toStdString();
    const Json old = previous.is_object() ? previous : Json::object();
    // Each pane is merged with its old counterpart first; the top-level merge afterwards leaves
    // left and right alone because the profile already has them.
    profile["left"] = keep_unknown_keys(left, old.value("left", Json()));
    profile["right"] = keep_unknown_keys(right, old.value("right", Json()));
    return keep_unknown_keys(profile, old);
}

Json read_json_object(const QString& path, const QString& what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("%1 파일을 읽을 수 없습니다: %2\n%3").arg(what, path, file.errorString()));
    const std::optional<Json> data = parse_json(file.readAll());
    if (!data)
        throw UserError(QStringLiteral("%1 파일이 올바른 JSON이 아닙니다: %2").arg(what, path));
    if (!data->is_object())
        throw UserError(QStringLiteral("%1 파일의 내용이 올바르지 않습니다: %2").arg(what, path));
    return *data;
}

Json read_selection_profile(const QString& path)
{
    Json profile = read_json_object(path, QStringLiteral("선택"));
    const QString format = json_string(profile, "format");
    // The current and the legacy format names are both accepted; anything else, including a
    // missing format, raises.
    if (format != QLatin1String(SELECTION_FORMAT) && format != QLatin1String(LEGACY_SELECTION_FORMAT))
        throw UserError(QStringLiteral("지원하지 않는 선택 파일 형식입니다."));
    return profile;
}

} // namespace velmor
