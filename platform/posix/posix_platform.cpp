/*
 * Implements the platform services for POSIX systems, handed out by make_native_platform as a
 * single PosixPlatform object. Drives come from the kernel's mount table through
 * drives_from_mountinfo, Windows known-folder IDs map onto XDG locations, programs and the update
 * script start detached through QProcess, and deletion goes to the freedesktop trash. Windows-only
 * services answer that they are absent or return a refusal. The object holds no state, so its
 * methods may be called in any order.
 */
#include "platform/platform_services.h"
#include "platform/posix/mount_table.h"

#include "platform/freedesktop_trash.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace velmor::platform {
namespace {

// The XDG user folder that stands for a Windows known folder.
std::optional<QStandardPaths::StandardLocation> xdg_location(const QString& folder_id)
{
    // Each entry pairs a Windows known-folder ID, written without braces, with the XDG location
    // that stands for it; the IDs are compared without regard to case.
    static const struct {
        const char* id;
        QStandardPaths::StandardLocation location;
    } table[] = {{"B4BFCC3A-DB2C-424C-B029-7FE99A87C641", QStandardPaths::DesktopLocation},
                 {"374DE290-123F-4565-9164-39C4925E467B", QStandardPaths::DownloadLocation},
                 {"FDD39AD0-238F-46AF-ADB4-6C85480369C7", QStandardPaths::DocumentsLocation},
                 {"33E28130-4E1E-4676-835A-98395C3BC3BB", QStandardPaths::PicturesLocation},
                 {"4BD8D571-6D19-48D3-BE97-422220080E43", QStandardPaths::MusicLocation},
                 {"18989B1D-99B5-455B-841C-AB7C74E4DDFC", QStandardPaths::MoviesLocation}};
    for (const auto& entry : table)
        if (folder_id.compare(QLatin1String(entry.id), Qt::CaseInsensitive) == 0)
            return entry.location;
    return std::nullopt;
}

class PosixPlatform final : public PlatformServices {
public:
    std::optional<int> apps_use_light_theme() const override { return std::nullopt; }

    QString executable_dir() const override
    {
        // /proc/self/exe is the running binary with every link resolved.
        const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        // If the link cannot be resolved, canonicalFilePath is empty, so the file name is empty
        // and an empty string is returned rather than a wrong folder.
        return exe.fileName().isEmpty() ? QString() : exe.absolutePath();
    }

    bool open_url(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    QList<Drive> local_drives() const override
    {
        // The kernel's table, not the folders: listing /mnt would stat every
        // mount point in it, and a dead network mount never answers.
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        // Without a readable table, only the root is listed, as a disk.
        if (!table.open(QIODevice::ReadOnly))
            return {{QStringLiteral("/"), DriveKind::Disk}};
        return drives_from_mountinfo(table.readAll());
    }

    bool installer_is_powershell() const override { return false; }

    bool start_update_installer(const QString& script_path, QString* error) override
    {
        // Detached in its own session, so it outlives the program it replaces.
        QProcess process;
        // The script is handed to the shell as its argument, so it runs even without its own
        // execute permission.
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({script_path});
        // All three standard streams go to the null device, so the detached script neither writes
        // into this program's terminal nor waits on its input.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (process.startDetached())
            return true;
        if (error != nullptr)
            *error = process.errorString();
        return false;
    }

    QString known_folder_path(const QString& folder_id) const override
    {
        const auto location = xdg_location(folder_id);
        if (!location)
            return {};
        // XDG marks a folder it does not have by pointing it at the home folder.
        const QString path = QStandardPaths::writableLocation(*location);
        // For example, if the music location resolves to the home folder itself, the folder counts
        // as missing and the result is empty.
        if (path.isEmpty() || QDir(path) == QDir(QDir::homePath()))
            return {};
        return QDir::cleanPath(path);
    }

    bool start_program(const QString& program, const QStringList& arguments, QString* error) override
    {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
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

    bool has_windows_network() const override { return false; }

    // Every Windows network request gets the same refusal, whatever its arguments.
    NetResult run_net(const QStringList&, int) override { return refused(); }

    NetResult map_network_drive(const QString&, const QString&, const QString&, const QString&, bool, int) override
    {
        return refused();
    }

    QStringList drive_roots_in_use() const override { return {QStringLiteral("/")}; }
    QStringList network_drive_letters() const override { return {}; }

private:
    static NetResult refused()
    {
        // Only the error text is set; every other field keeps its default.
        NetResult result;
        result.error = QStringLiteral("Windows 전용 기능입니다.");
        return result;
    }
};

}  // namespace

std::unique_ptr<PlatformServices> make_native_platform()
{
    return std::make_unique<PosixPlatform>();
}

}  // namespace velmor::platform
