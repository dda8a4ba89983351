/*
 * Provides the Windows PlatformServices object that make_native_platform returns. Each method
 * turns Qt values into wide strings and forwards them to the win32 helpers. Local helpers convert
 * string lists in both directions and turn a captured run into a NetResult, decoding the program's
 * output bytes in the system code page. Drives are listed from the logical-drive bitmask and
 * sorted by their drive type.
 */
#include "platform/platform_services.h"
#include "platform/windows/win32_services.h"

#include <QDir>
#include <QStringDecoder>

namespace velmor::platform {
namespace {

std::vector<std::wstring> wide(const QStringList& texts)
{
    std::vector<std::wstring> result;
    for (const QString& text : texts)
        result.push_back(text.toStdWString());
    return result;
}

QStringList from_wide(const std::vector<std::wstring>& texts)
{
    QStringList result;
    for (const std::wstring& text : texts)
        result.append(QString::fromStdWString(text));
    return result;
}

// Console output in the system's code page, bytes it cannot read dropped.
QString system_text(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::System);
    QString text = decoder.decode(QByteArray::fromStdString(bytes));
    // Removing U+FFFD drops the bytes that could not be decoded, together with any such character
    // that was really in the output.
    text.remove(QChar(QChar::ReplacementCharacter));
    return text;
}

NetResult to_result(const win32::CapturedRun& run)
{
    NetResult result;
    result.started = run.started;
    result.timed_out = run.timed_out;
    // The unsigned exit code is cast to int, so a code of 0x80000000 shows as -2147483648.
    result.exit_code = static_cast<int>(run.exit_code);
    result.out = system_text(run.out);
    result.err = system_text(run.err);
    result.error = QString::fromStdWString(run.error);
    return result;
}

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
            // Type 2 maps to Removable and type 4 to Network. Every other type, unknown ones
            // included, counts as Disk.
            const DriveKind kind = type == 2 ? DriveKind::Removable : type == 4 ? DriveKind::Network : DriveKind::Disk;
            drives.append({root, kind});
        }
        return drives;
    }

    bool installer_is_powershell() const override { return true; }

    bool start_update_installer(const QString& script_path, QString* error) override
    {
        // The script path is quoted so that paths with spaces stay one argument. Bypass keeps the
        // execution policy from blocking the script.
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
        // A relative path is made absolute against the current folder and cleaned before it goes
        // to the Shell.
        const QString absolute = QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
        const int result = win32::send_to_recycle_bin(absolute.toStdWString());
        if (result == 0)
            return {};
        // Any non-zero result, including -1 for an aborted delete, gives a message with the path
        // and the code. An empty string means success.
        return QStringLiteral("휴지통으로 이동할 수 없습니다: %1 (%2)").arg(path).arg(result);
    }
    QString known_folder_path(const QString& folder_id) const override
    {
        std::wstring path;
        if (!win32::known_folder_path(folder_id.toStdWString(), &path))
            return {};
        return QString::fromStdWString(path);
    }

    bool start_program(const QString& program, const QStringList& arguments, QString* error) override
    {
        std::wstring message;
        if (win32::start_process(QDir::toNativeSeparators(program).toStdWString(), wide(arguments), &message))
            return true;
        if (error != nullptr)
            *error = QString::fromStdWString(message);
        return false;
    }

    bool has_windows_network() const override { return true; }

    NetResult run_net(const QStringList& arguments, int timeout_ms) override
    {
        return to_result(win32::run_captured(L"net", wide(arguments), static_cast<unsigned long>(timeout_ms)));
    }

    NetResult map_network_drive(const QString& drive, const QString& unc, const QString& user,
                                const QString& password, bool persistent, int timeout_ms) override
    {
        // Unlike run_net, mapping calls the win32 helper directly, so the password is never put on
        // a command line.
        return to_result(win32::map_network_drive(drive.toStdWString(), unc.toStdWString(), user.toStdWString(),
                                                  password.toStdWString(), persistent,
                                                  static_cast<unsigned long>(timeout_ms)));
    }

    QStringList drive_roots_in_use() const override { return from_wide(win32::drive_roots()); }
    QStringList network_drive_letters() const override { return from_wide(win32::network_drive_letters()); }
};

}  // namespace

// Each call builds a new object, which the caller owns.
std::unique_ptr<PlatformServices> make_native_platform()
{
    return std::make_unique<WindowsPlatform>();
}

}  // namespace velmor::platform
