#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace velmor::platform {

// What a drive button shows: a fixed disk, a removable one, or a network mount.
enum class DriveKind { Disk, Removable, Network };

struct Drive {
    QString path;
    DriveKind kind = DriveKind::Disk;
    bool operator==(const Drive& other) const { return path == other.path && kind == other.kind; }
};

// What a `net` command (or a drive mapping) gave back.
struct NetResult {
    bool started = false;    // false: `error` says why nothing ran
    bool timed_out = false;  // stopped at the time limit
    int exit_code = -1;
    QString out;
    QString err;
    QString error;
};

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

    // The drives a pane offers as buttons, in the order shown: on Windows the
    // drive letters, elsewhere "/" and the mount points below /mnt, /media and
    // /run/media. Asked every second, so it must never wait on a slow or dead
    // network mount. Empty when the system cannot say.
    virtual QList<Drive> local_drives() const = 0;
    // Whether this system's update installer is a PowerShell script (else POSIX sh).
    virtual bool installer_is_powershell() const = 0;
    // Starts an update installer script in the background, without a console
    // window and inheriting no handles, and does not wait for it. False with the
    // reason in `error` when it could not be started.
    virtual bool start_update_installer(const QString& script_path, QString* error) = 0;
    // Whether local files can be moved to the system's recycle bin (the desktop
    // trash elsewhere) instead of being deleted.
    virtual bool has_trash() const { return false; }
    // Moves a local file or folder (a link as the link) to the recycle bin; an
    // empty text on success, else the reason it was refused.
    virtual QString move_to_trash(const QString& path)
    {
        return QStringLiteral("휴지통으로 이동할 수 없습니다: ") + path;
    }
    // The folder the system names by a KNOWNFOLDERID text ("B4BFCC3A-…"), or
    // the matching XDG user folder; empty when it names none.
    virtual QString known_folder_path(const QString& folder_id) const = 0;

    // Starts `program` with `arguments`, each passed as one argument and never
    // through a shell, and does not wait for it. False with the system's
    // message in `error` when it could not be started.
    virtual bool start_program(const QString& program, const QStringList& arguments, QString* error) = 0;

    // Windows networking: the `net` command and drive mappings. Where there is
    // none, `has_windows_network` is false and the calls start nothing.
    virtual bool has_windows_network() const = 0;
    // Runs "net" with `arguments`, without a console window, output captured.
    virtual NetResult run_net(const QStringList& arguments, int timeout_ms) = 0;
    // Maps `unc` to `drive`. The password reaches the system in memory, never
    // on a command line that other users can list.
    virtual NetResult map_network_drive(const QString& drive, const QString& unc, const QString& user,
                                        const QString& password, bool persistent, int timeout_ms) = 0;
    // Roots of every drive present ("C:\"), and the letters of the mapped network drives ("Z:").
    virtual QStringList drive_roots_in_use() const = 0;
    virtual QStringList network_drive_letters() const = 0;
};

std::unique_ptr<PlatformServices> make_native_platform();

}  // namespace velmor::platform
