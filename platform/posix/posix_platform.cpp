#include "platform/platform_services.h"
#include "platform/posix/mount_table.h"

#include "platform/freedesktop_trash.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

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

    QList<Drive> local_drives() const override
    {
        // The kernel's table, not the folders: listing /mnt would stat every
        // mount point in it, and a dead network mount never answers.
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return {{QStringLiteral("/"), DriveKind::Disk}};
        return drives_from_mountinfo(table.readAll());
    }

    bool installer_is_powershell() const override { return false; }

    bool start_update_installer(const QString& script_path, QString* error) override
    {
        // Detached in its own session, so it outlives the program it replaces.
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({script_path});
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (process.startDetached())
            return true;
        if (error != nullptr)
            *error = process.errorString();
        return false;
    }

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
