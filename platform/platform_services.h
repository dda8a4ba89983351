#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace velmor::platform {

// The operating-system services the programs use, one implementation per OS.
// Tests substitute their own where they need to control an answer.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // The Windows "AppsUseLightTheme" value of the current user; nothing where the
    // system has no such setting or it cannot be read.
    virtual std::optional<int> apps_use_light_theme() const = 0;

    // Folder of the running executable with links resolved; empty when unknown.
    virtual QString executable_dir() const = 0;

    // Opens a URL (a web address or a local file) with the program the desktop
    // associates with it. False when nothing could be started.
    virtual bool open_url(const QUrl& url) = 0;

    // Whether local files can be moved to the system's recycle bin (the desktop
    // trash elsewhere) instead of being deleted.
    virtual bool has_trash() const { return false; }
    // Moves a local file or folder (a link as the link) to the recycle bin; an
    // empty text on success, else the reason it was refused.
    virtual QString move_to_trash(const QString& path)
    {
        return QStringLiteral("휴지통으로 이동할 수 없습니다: ") + path;
    }
};

std::unique_ptr<PlatformServices> make_native_platform();

}  // namespace velmor::platform
