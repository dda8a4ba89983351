/*
 * Turns paths as typed into absolute POSIX or Windows paths in normal form, and splits such paths
 * into root, parent and last name. normalize first asks already_normal whether the path can be
 * returned unchanged. Otherwise the style's own routine expands "~", puts the current folder in
 * front of a relative path, and collapse rebuilds the components below the root. root_of, dirname
 * and basename expect a normalised path and find the Windows root length through
 * windows_drive_length.
 */
#include "core/backends/path_style.h"

#include <QDir>
#include <QStringList>

namespace velmor {
namespace {

// Joins the components below `root`, resolving "." and ".." ("..": never above the root).
QString collapse(const QString& root, const QString& rest, QChar sep)
{
    QStringList parts;
    for (const QString& part : rest.split(sep, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // ".." drops the last kept component and is ignored once none is left, so root "/" with
        // rest "/a/../../b" gives "/b".
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return root + parts.join(sep);
}

QString expand_home(const QString& path, const QString& home, QChar sep)
{
    if (path == QLatin1String("~"))
        return home;
    // Only a lone "~" or "~" plus separator is expanded: with home "/h", "~/x" gives "/h/x", while
    // "~bob" is returned unchanged.
    if (path.startsWith(QLatin1Char('~')) && path.size() > 1 && path.at(1) == sep)
        return home + path.mid(1);
    return path;
}

bool is_drive_letter(const QString& path)
{
    // Only an ASCII letter counts as a drive, so a non-Latin letter before ':' is not a drive.
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() && path.at(0).unicode() < 128;
}

// Length of the drive part of a Windows path: "C:" or "\\server\share"; 0 when none.
qsizetype windows_drive_length(const QString& path)
{
    // A UNC root ends at the separator after the share: "\\srv\share\a" has server_end 5 and
    // share_end 11, so the drive is "\\srv\share". Three leading backslashes are not UNC.
    if (path.startsWith(QLatin1String("\\\\")) && path.size() > 2 && path.at(2) != QLatin1Char('\\')) {
        const qsizetype server_end = path.indexOf(QLatin1Char('\\'), 2);
        if (server_end < 0)
            return path.size();
        const qsizetype share_end = path.indexOf(QLatin1Char('\\'), server_end + 1);
        return share_end < 0 ? path.size() : share_end;
    }
    return is_drive_letter(path) ? 2 : 0;
}

}  // namespace

PathStyle PathStyle::posix()
{
    return PathStyle(Kind::Posix);
}

PathStyle PathStyle::windows()
{
    return PathStyle(Kind::Windows);
}

PathStyle PathStyle::native()
{
    // Qt's native separator decides the style, so the Windows style is used only where it is a
    // backslash.
    return QDir::separator() == QLatin1Char('\\') ? windows() : posix();
}

namespace {

// Whether an absolute path is already in normal form: no empty, "." or ".."
// component and no trailing separator. Most paths handed around are, and
// answering them as they are saves splitting and joining (and asking the system
// for the current folder) on every comparison.
bool already_normal(const QString& path, qsizetype root_length, QChar sep)
{
    if (path.size() == root_length)
        return true;
    if (path.endsWith(sep))
        return false;
    qsizetype start = root_length;  // first character of the current component
    // Running to path.size() inclusive treats the end as one more separator, so the last component
    // is checked too; "/a//b" fails on its empty component.
    for (qsizetype i = root_length; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != sep)
            continue;
        const qsizetype length = i - start;
        if (length == 0)
            return false;
        if (path.at(start) == QLatin1Char('.') && (length == 1 || (length == 2 && path.at(start + 1) == QLatin1Char('.'))))
            return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

QString PathStyle::normalize(const QString& path, const QString& cwd, const QString& home) const
{
    if (kind_ == Kind::Posix) {
        if (path.startsWith(QLatin1Char('/')) && already_normal(path, 1, sep()))
            return path;
        return normalize_posix(path, cwd, home);
    }
    // The shortcut covers only "X:\" paths with no forward slash; UNC paths always take the full
    // route.
    if (path.size() >= 3 && is_drive_letter(path) && path.at(2) == sep() && !path.contains(QLatin1Char('/')) &&
        already_normal(path, 3, sep()))
        return path;
    return normalize_windows(path, cwd, home);
}

QString PathStyle::normalize_posix(QString path, const QString& cwd, const QString& home) const
{
    path = expand_home(path, home, sep());
    if (!path.startsWith(QLatin1Char('/')))
        path = cwd + QLatin1Char('/') + path;
    return collapse(QStringLiteral("/"), path, sep());
}

QString PathStyle::normalize_windows(QString path, const QString& cwd, const QString& home) const
{
    const QChar bs = sep();
    path.replace(QLatin1Char('/'), bs);
    path = expand_home(path, QString(home).replace(QLatin1Char('/'), bs), bs);
    QString base = QString(cwd).replace(QLatin1Char('/'), bs);
    qsizetype drive_len = windows_drive_length(path);
    QString drive = path.left(drive_len);
    QString rest = path.mid(drive_len);
    const bool rooted = rest.startsWith(bs);
    // With cwd "C:\w": "\x" becomes "C:\x", "x" becomes "C:\w\x", "c:x" becomes "c:\w\x" (the
    // drive keeps its spelling), and "D:x" becomes "D:\x".
    if (drive.isEmpty() || !rooted) {
        const QString base_drive = base.left(windows_drive_length(base));
        if (drive.isEmpty() && rooted) {
            drive = base_drive;  // "\x" is on the current drive
        } else if (drive.isEmpty() || drive.compare(base_drive, Qt::CaseInsensitive) == 0) {
            if (drive.isEmpty())
                drive = base_drive;
            rest = base.mid(base_drive.size()) + bs + rest;
        } else {
            rest = bs + rest;  // "D:x" with another current drive: relative to that drive's root
        }
    }
    return collapse(drive + bs, rest, bs);
}

QString PathStyle::root_of(const QString& normalized) const
{
    if (kind_ == Kind::Posix)
        return QStringLiteral("/");
    return normalized.left(windows_drive_length(normalized)) + sep();
}

QString PathStyle::basename(const QString& normalized) const
{
    // A root is its own basename, so "C:\" gives "C:\".
    if (is_root(normalized))
        return normalized;
    QString trimmed = normalized;
    while (trimmed.endsWith(sep()))
        trimmed.chop(1);
    const QString name = trimmed.mid(trimmed.lastIndexOf(sep()) + 1);
    return name.isEmpty() ? normalized : name;
}

QString PathStyle::dirname(const QString& normalized) const
{
    const QString root = root_of(normalized);
    if (normalized.size() <= root.size())
        return root;
    const qsizetype cut = normalized.lastIndexOf(sep());
    // A last separator that is part of the root gives the root: for "C:\a", cut is 2 and the
    // root's length is 3, so the result is "C:\". "/a/b" gives "/a".
    if (cut < root.size())
        return root;
    return normalized.left(cut);
}

}  // namespace velmor
