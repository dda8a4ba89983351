#include "core/remote/sftp_path_map.h"

#include "core/backends/path_style.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace velmor {

namespace {

// "C:", "d:foo": on Windows such a component would leave the share for
// another drive, so it is refused everywhere alike.
bool names_a_drive(const QString& component)
{
    return component.size() >= 2 && component.at(1) == QLatin1Char(':') && component.at(0).isLetter();
}

}  // namespace

SftpPathMap::SftpPathMap(const QString& root)
    : root_(QDir::cleanPath(QFileInfo(root).absoluteFilePath()))
    , real_root_(QFileInfo(root_).canonicalFilePath())
{
}

std::optional<QString> SftpPathMap::local(const QString& client_path) const
{
    QString path = client_path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (names_a_drive(part))
            return std::nullopt;
        if (part == QLatin1String("..")) {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    const QString local = kept.isEmpty() ? root_ : QDir::cleanPath(root_ + QLatin1Char('/') + kept.join(QLatin1Char('/')));
    if (!inside_share(local))
        return std::nullopt;
    return local;
}

QString SftpPathMap::canonical(const QString& client_path) const
{
    const auto local_path = local(client_path);
    if (!local_path || *local_path == root_)
        return QStringLiteral("/");
    return QLatin1Char('/') + QDir(root_).relativeFilePath(*local_path);
}

bool SftpPathMap::inside_share(const QString& local_path) const
{
    if (real_root_.isEmpty())
        return false;
    // Walk up to the nearest part that exists and resolve its links; the parts
    // below it do not exist yet, so they cannot be links.
    QString probe = local_path;
    QStringList missing;
    for (;;) {
        const QFileInfo info(probe);
        if (info.exists()) {
            const QString real = info.canonicalFilePath();
            if (real.isEmpty())
                return false;
            missing.prepend(real);
            return within_real_root(QDir::cleanPath(missing.join(QLatin1Char('/'))));
        }
        // A dangling link: writing through it would create its target, wherever that is.
        if (info.isSymLink())
            return false;
        const QString parent = info.path();
        if (parent == probe || probe == root_)
            return false;
        missing.prepend(info.fileName());
        probe = parent;
    }
}

bool SftpPathMap::within_real_root(const QString& real_path) const
{
    const Qt::CaseSensitivity cs = PathStyle::native().case_sensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (real_path.compare(real_root_, cs) == 0)
        return true;
    const QString prefix = real_root_.endsWith(QLatin1Char('/')) ? real_root_ : real_root_ + QLatin1Char('/');
    return real_path.startsWith(prefix, cs);
}

}  // namespace velmor
