#include "platform/platform_services.h"
#include "platform/windows/win32_services.h"

#include <QDir>

namespace velmor::platform {
namespace {

class WindowsPlatform final : public PlatformServices {
public:
    std::optional<int> apps_use_light_theme() const override
    {
        int value = 0;
        if (!win32::read_apps_use_light_theme(&value))
            return std::nullopt;
        return value;
    }

    QString executable_dir() const override
    {
        return QDir::fromNativeSeparators(QString::fromStdWString(win32::executable_dir()));
    }

    bool open_url(const QUrl& url) override
    {
        const QString target = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
        return win32::shell_open(target.toStdWString());
    }
};

}  // namespace

std::unique_ptr<PlatformServices> make_native_platform()
{
    return std::make_unique<WindowsPlatform>();
}

}  // namespace velmor::platform
