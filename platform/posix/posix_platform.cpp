#include "platform/platform_services.h"

#include "platform/freedesktop_trash.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace velmor::platform {
namespace {

class PosixPlatform final : public PlatformServices {
public:
    std::optional<int> apps_use_light_theme() const override { return std::nullopt; }

    QString executable_dir() const override
    {
        // /proc/self/exe is the running binary with every link resolved.
        const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        return exe.fileName().isEmpty() ? QString() : exe.absolutePath();
    }

    bool open_url(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool has_trash() const override { return true; }
    QString move_to_trash(const QString& path) override
    {
        return move_to_freedesktop_trash(path, default_home_trash());
    }
};

}  // namespace

std::unique_ptr<PlatformServices> make_native_platform()
{
    return std::make_unique<PosixPlatform>();
}

}  // namespace velmor::platform
