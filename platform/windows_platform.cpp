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

    bool has_trash() const override { return true; }
    QString move_to_trash(const QString& path) override
    {
        const QString absolute = QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
        const int result = win32::send_to_recycle_bin(absolute.toStdWString());
        if (result == 0)
            return {};
        return QStringLiteral("휴지통으로 이동할 수 없습니다: %1 (%2)").arg(path).arg(result);
    }
};

}  // namespace

std::unique_ptr<PlatformServices> make_native_platform()
{
    return std::make_unique<WindowsPlatform>();
}

}  // namespace velmor::platform
