/*
 * Chooses and caches the icons of pane items. Folders share one style icon, and local image files
 * get a preview of their own content, cached by path key. Local .exe files get a system icon per
 * path, and every other file shares one icon per extension. icon() is the full lookup that fills
 * these caches, while cheap_icon answers only from them, so the first paint never reads a file.
 */
#include "gui/panes/entry_icons.h"

#include "core/backends/backend.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QStyle>

namespace velmor {
namespace {

QString extension_of(const QString& name)
{
    // Takes the last dot and what follows it, case-folded: "Photo.JPG" gives ".jpg". A name with
    // no dot, or only a leading one such as ".bashrc", gives an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot).toCaseFolded();
}

bool is_previewable(const QString& extension)
{
    static const QStringList images = {QStringLiteral(".bmp"), QStringLiteral(".gif"),  QStringLiteral(".ico"),
                                       QStringLiteral(".jpg"), QStringLiteral(".png"),  QStringLiteral(".jpeg"),
                                       QStringLiteral(".webp")};
    return images.contains(extension);
}

}  // namespace

QIcon EntryIcons::icon(const Entry& entry, const Backend& backend)
{
    if (entry.is_dir) {
        if (folder_icon_.isNull())
            folder_icon_ = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        return folder_icon_;
    }
    // Previews are read only for the local backend, where entry.path is a file on this disk.
    const bool local = backend.kind() == QLatin1String("local");
    const QString extension = extension_of(entry.name);
    if (local && is_previewable(extension)) {
        const QString key = backend.path_key(entry.path);
        const auto cached = previews_.constFind(key);
        if (cached != previews_.constEnd())
            return *cached;
        // .ico files load through QIcon so that all sizes in the file are kept; other images load
        // as a single pixmap.
        QIcon preview = extension == QLatin1String(".ico") ? QIcon(entry.path) : QIcon(QPixmap(entry.path));
        // A preview that fails to load, or has no sizes, is not cached. The entry falls through to
        // the type icon, and the file is read again on the next call.
        if (!preview.isNull() && !preview.availableSizes().isEmpty()) {
            previews_.insert(key, preview);
            return preview;
        }
    }
    const QString key = cache_key(entry, local);
    const auto cached = by_key_.constFind(key);
    if (cached != by_key_.constEnd())
        return *cached;
    // Remote entries pass only their name, since their path is not on this disk.
    QIcon icon = provider_.icon(local ? QFileInfo(entry.path) : QFileInfo(entry.name));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    by_key_.insert(key, icon);
    return icon;
}

// Local .exe files are keyed by absolute path because each program has its own icon. All others
// are keyed by extension, such as "ext:.txt", and files without an extension share "ext:".
QString EntryIcons::cache_key(const Entry& entry, bool local) const
{
    const QString extension = extension_of(entry.name);
    if (local && extension == QLatin1String(".exe"))
        return QStringLiteral("path:") + QFileInfo(entry.path).absoluteFilePath();
    return QStringLiteral("ext:") + extension;
}

// Folders always count as cheap, since one icon is reused. Local image files always return
// nothing, even when a preview is cached, which leaves them to icon().
std::optional<QIcon> EntryIcons::cheap_icon(const Entry& entry, const Backend& backend)
{
    if (entry.is_dir)
        return icon(entry, backend);
    const bool local = backend.kind() == QLatin1String("local");
    if (local && is_previewable(extension_of(entry.name)))
        return std::nullopt;
    const auto cached = by_key_.constFind(cache_key(entry, local));
    if (cached != by_key_.constEnd())
        return *cached;
    return std::nullopt;
}

}  // namespace velmor
