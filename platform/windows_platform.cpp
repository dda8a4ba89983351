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

    QList<Drive> local_drives() const override
    {
        unsigned long mask = 0;
        if (!win32::logical_drives(&mask))
            return {};
        QList<Drive> drives;
        for (int bit = 0; bit < 26; ++bit) {
            if ((mask & (1UL << bit)) == 0)
                continue;
            const QString root = QString(QChar(u'A' + bit)) + QStringLiteral(":\\");
            const unsigned int type = win32::drive_type(root.toStdWString());
            const DriveKind kind = type == 2 ? DriveKind::Removable : type == 4 ? DriveKind::Network : DriveKind::Disk;
            drives.append({root, kind});
        }
        return drives;
    }

    bool installer_is_powershell() const override { return true; }

    bool start_update_installer(const QString& script_path, QString* error) override
    {
        const QString command = QStringLiteral("powershell.exe -NoProfile -ExecutionPolicy Bypass -File \"%1\"")
                                    .arg(QDir::toNativeSeparators(script_path));
        std::wstring reason;
        if (win32::start_hidden_process(command.toStdWString(), &reason))
            return true;
        if (error != nullptr)
            *error = QString::fromStdWString(reason);
        return false;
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
