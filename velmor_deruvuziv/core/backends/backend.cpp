/*
 * Shared behaviour of the storage interface, built only on its virtual calls. kind() reads the
 * descriptor's "kind" text, and the is_local, is_zip and is_sftp helpers compare against it.
 * path_key() and is_ancestor() compare paths after normalize() and case folding where
 * case_sensitive() says so. descriptors_equal() ignores key order, and sort_entries() gives
 * listings their folders-first, case-folded order.
 */
#include "core/backends/backend.h"

#include "platform/temp_file.h"

#include <algorithm>
#include <vector>

namespace velmor {

QString Backend::kind() const
{
    // A descriptor with no "kind", or with a non-string one, yields an empty string, so every is_*
    // helper answers false for it.
    const auto d = descriptor();
    const auto it = d.find("kind");
    return it != d.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString Backend::create_temporary_file(const QString& folder)
{
    // Up to 16 random names are tried, each checked with exists(); the winner is only returned,
    // not created, so the caller's open_write makes the file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = join(folder, platform::temp_file_name());
        if (!exists(candidate))
            return candidate;
    }
    throw BackendError(BackendError::Kind::Other,
                       QStringLiteral("임시 파일을 만들 수 없습니다: %1").arg(normalize(folder)));
}

bool Backend::can_rename_to(const Backend&) const
{
    return false;
}

bool Backend::same_target(const Backend& other) const
{
    return descriptors_equal(descriptor(), other.descriptor());
}

QString Backend::path_key(const QString& path) const
{
    const QString normalized = normalize(path);
    return case_sensitive() ? normalized : normalized.toCaseFolded();
}

// Appending the separator keeps a sibling that shares a prefix out. Ancestor "/a" becomes "/a/",
// so child "/ab" fails and "/a/b" passes. A root that already ends in the separator is not
// doubled.
bool Backend::is_ancestor(const QString& ancestor, const QString& child, bool allow_equal) const
{
    QString a = path_key(ancestor);
    const QString c = path_key(child);
    if (a == c)
        return allow_equal;
    if (!a.endsWith(sep()))
        a += sep();
    return c.startsWith(a);
}

bool Backend::is_empty_dir(const QString& folder) const
{
    return list_entries(folder).isEmpty();
}

bool is_local(const Backend& backend)
{
    return backend.kind() == QLatin1String("local");
}

bool is_zip(const Backend& backend)
{
    return backend.kind() == QLatin1String("zip");
}

bool is_sftp(const Backend& backend)
{
    return backend.kind() == QLatin1String("sftp");
}

bool descriptors_equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b)
{
    // The plain json type keeps objects in a sorted map, so key order stops mattering.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// The stable sort runs over small keyed records holding indexes. The entries are then moved out of
// the original list in that order, and the list is replaced whole.
void sort_entries(QList<Entry>& entries)
{
    // Fold each name once; huge folders would otherwise fold every name many times.
    struct Keyed {
        bool is_dir;
        QString key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyed.push_back({entries.at(i).is_dir, entries.at(i).name.toCaseFolded(), i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
        // Folders sort before files whatever their names. Only among equals in kind does the
        // folded name decide.
        if (x.is_dir != y.is_dir)
            return x.is_dir;
        return x.key < y.key;
    });
    QList<Entry> sorted;
    sorted.reserve(entries.size());
    for (const Keyed& k : keyed)
        sorted.append(std::move(entries[k.index]));
    entries = std::move(sorted);
}

}  // namespace velmor
