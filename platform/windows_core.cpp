/*
 * Implements the platform layer's file, listing, terminal and code-page functions on Windows. Each
 * one turns Qt paths into native separators and wide strings, calls the win32 helpers, and turns
 * their wide messages or numeric codes back into QString text or std::error_code in the system
 * category. Some functions give fixed answers: no descriptor for new files, no special files, no
 * folder sync, and copies to a new file are declined with Unsupported. replace_file also unhides
 * the destination when the source was one of the hidden temporaries.
 */
#include "platform/code_page.h"
#include "platform/dir_listing.h"
#include "platform/durable_file.h"
#include "platform/file_copy.h"
#include "platform/file_status.h"
#include "platform/terminal.h"
#include "platform/temp_file.h"
#include "platform/windows/win32_services.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <filesystem>

namespace velmor::platform {

// The error text is written only on failure and only when the caller passed a place for it. Every
// wrapper here with a QString error follows the same pattern.
bool write_file_durably(const QString& path, const QByteArray& data, QString* error)
{
    std::wstring reason;
    const bool ok = win32::write_file_durably(QDir::toNativeSeparators(path).toStdWString(), data.constData(),
                                              static_cast<std::size_t>(data.size()), &reason);
    if (!ok && error != nullptr)
        *error = QString::fromStdWString(reason);
    return ok;
}

bool create_new_file(const QString& path, QString* error)
{
    std::wstring reason;
    const bool ok = win32::create_new_file(QDir::toNativeSeparators(path).toStdWString(), &reason);
    if (!ok && error != nullptr)
        *error = QString::fromStdWString(reason);
    return ok;
}

// Always -1, so callers get no descriptor and must work with the file by its name.
int take_new_file_descriptor(const QString&)
{
    return -1;  // CopyFileEx opens the temporary by its name
}

void unhide_file(const QString& path)
{
    win32::unhide_file(QDir::toNativeSeparators(path).toStdWString());
}

QString system_error_text(const std::error_code& code)
{
    // Windows codes through the wide API: the narrow text is in the ANSI code
    // page, which need not be the user's language.
    if (code.category() == std::system_category())
        return QString::fromStdWString(win32::error_text(static_cast<unsigned long>(code.value())));
    // Other categories, such as generic errors, have their message decoded from the local 8-bit
    // encoding.
    return QString::fromLocal8Bit(code.message().c_str());
}

bool last_error_is_disk_full()
{
    return win32::last_error_is_disk_full();
}

bool list_directory(const QString& path, const std::function<void(const QString& name, bool is_dir)>& visit,
                    std::error_code* error)
{
    unsigned long code = 0;
    // The lambda turns each wide name into a QString as the entries arrive. The Win32 code is
    // passed on only when the listing fails.
    const bool ok = win32::list_directory(
        QDir::toNativeSeparators(path).toStdWString(),
        [&](const std::wstring& name, bool is_dir) { visit(QString::fromStdWString(name), is_dir); }, &code);
    if (!ok && error != nullptr)
        *error = std::error_code(static_cast<int>(code), std::system_category());
    return ok;
}

bool list_directory_kinds(const QString& path, const std::function<void(const QString& name, EntryKind kind)>& visit,
                          std::error_code* error)
{
    unsigned long code = 0;
    const bool ok = win32::list_directory_kinds(
        QDir::toNativeSeparators(path).toStdWString(),
        [&](const std::wstring& name, int kind) {
            // Kind codes from the win32 layer: 0 is a folder, 1 a file, and anything else is
            // Other. A junction therefore arrives as Other here, even though list_directory calls
            // it a folder.
            visit(QString::fromStdWString(name),
                  kind == 0 ? EntryKind::Folder : kind == 1 ? EntryKind::File : EntryKind::Other);
        },
        &code);
    if (!ok && error != nullptr)
        *error = std::error_code(static_cast<int>(code), std::system_category());
    return ok;
}

bool list_directory_views(const QString& path, const std::function<void(QStringView name, EntryKind kind)>& visit,
                          std::error_code* error)
{
    // The views point into temporary QStrings that live only during the callback, so a visitor
    // must copy any name it keeps.
    return list_directory_kinds(
        path, [&visit](const QString& name, EntryKind kind) { visit(name, kind); }, error);
}

bool list_directory_status(const QString& path,
                           const std::function<void(QStringView name, EntryKind kind, const FileStatus* status)>& visit,
                           std::error_code* error)
{
    unsigned long code = 0;
    const bool ok = win32::list_directory_status(
        QDir::toNativeSeparators(path).toStdWString(),
        [&](const std::wstring& name, int kind, long long size, long long mtime_ns) {
            // A fresh status is built for each entry, and its pointer is valid only during the
            // visit. The time goes from nanoseconds to seconds: 1500000000000000000 ns becomes
            // 1.5e9 s.
            FileStatus status;
            status.size = size;
            status.mtime = static_cast<double>(mtime_ns) / 1e9;
            visit(QString::fromStdWString(name),
                  kind == 0 ? EntryKind::Folder : kind == 1 ? EntryKind::File : EntryKind::Other, &status);
        },
        &code);
    if (!ok && error != nullptr)
        *error = std::error_code(static_cast<int>(code), std::system_category());
    return ok;
}

bool is_link(const QString& path)
{
    // Every reparse point counts as a link, junctions and mount points included.
    return win32::is_reparse_point(QDir::toNativeSeparators(path).toStdWString());
}

bool stdin_is_terminal()
{
    return win32::stdin_is_terminal();
}

bool stderr_is_terminal()
{
    return win32::stderr_is_terminal();
}

bool read_hidden_line(const std::string& prompt, std::string* line)
{
    std::wstring wide;
    // The prompt and the answer pass through QString, so the narrow text is treated as UTF-8 in
    // both directions.
    if (!win32::read_hidden_line(QString::fromStdString(prompt).toStdWString(), &wide))
        return false;
    *line = QString::fromStdWString(wide).toStdString();
    return true;
}

bool decode_cp949(const QByteArray& bytes, QString* text)
{
    std::wstring wide;
    if (!win32::decode_cp949(bytes.constData(), static_cast<int>(bytes.size()), &wide))
        return false;
    *text = QString::fromStdWString(wide);
    return true;
}

bool decode_legacy_multibyte(const QByteArray& bytes, QString* text)
{
    std::wstring wide;
    // A false result covers two cases: an OEM code page that is single-byte, and bytes that are
    // not valid in it.
    if (!win32::decode_oem_multibyte(bytes.constData(), static_cast<int>(bytes.size()), &wide))
        return false;
    *text = QString::fromStdWString(wide);
    return true;
}

bool status_no_follow(const QString& path, FileStatus* status)
{
    long long size = 0;
    double mtime = 0;
    if (!win32::status_no_follow(QDir::toNativeSeparators(path).toStdWString(), &size, &mtime))
        return false;
    status->size = size;
    status->mtime = mtime;
    return true;
}

bool same_file(const QString& a, const QString& b)
{
    return win32::same_file(QDir::toNativeSeparators(a).toStdWString(), QDir::toNativeSeparators(b).toStdWString());
}

bool is_special_file(const QString&)
{
    return false;  // no FIFOs or device nodes among the paths a user can list
}

bool sync_handle(int handle, QString* error)
{
    std::wstring reason;
    const bool ok = win32::sync_descriptor(handle, &reason);
    if (!ok && error != nullptr)
        *error = QString::fromStdWString(reason);
    return ok;
}

bool sync_folder(const QString&, QString*)
{
    return true;  // NTFS logs renames itself
}

bool replace_file(const QString& from, const QString& to, QString* error)
{
    std::wstring reason;
    const bool ok = win32::replace_file(QDir::toNativeSeparators(from).toStdWString(),
                                        QDir::toNativeSeparators(to).toStdWString(), &reason);
    if (!ok && error != nullptr)
        *error = QString::fromStdWString(reason);
    // Our temporaries are created hidden; the finished file under the user's name must not be.
    if (ok && is_temp_file_name(QFileInfo(from).fileName()))
        unhide_file(to);
    return ok;
}

// This overload renames with std::filesystem and reports through `code`, which must not be null
// because it is dereferenced. Unlike the other overload, it never unhides the destination.
bool replace_file(const QString& from, const QString& to, std::error_code* code)
{
    std::filesystem::rename(QDir::toNativeSeparators(from).toStdWString(), QDir::toNativeSeparators(to).toStdWString(),
                            *code);
    return !*code;
}

bool read_file_attributes(const QString& path, FileAttributes* attributes)
{
    long long mtime_ns = 0;
    if (!win32::read_mtime(QDir::toNativeSeparators(path).toStdWString(), &mtime_ns))
        return false;
    attributes->mtime_ns = mtime_ns;
    attributes->permissions = -1;  // no POSIX modes here
    return true;
}

bool write_file_attributes(const QString& path, const FileAttributes& attributes)
{
    // A zero time is taken as no time to restore: nothing is written and the call succeeds.
    if (attributes.mtime_ns == 0)
        return true;
    return win32::write_mtime(QDir::toNativeSeparators(path).toStdWString(), attributes.mtime_ns);
}

bool copy_file_contents(const QString& from, const QString& to, const std::function<void(qint64)>& step,
                        CopyFailure* failure)
{
    // No exception may cross CopyFileEx's callback: it is kept and raised here.
    std::exception_ptr stopped;
    // Each exception from `step` becomes a false return, which stops the copy. The exception is
    // kept and rethrown once the copy has returned.
    const std::function<bool(long long)> guarded = [&](long long copied) {
        try {
            step(copied);
            return true;
        } catch (...) {
            stopped = std::current_exception();
            return false;
        }
    };
    unsigned long code = 0;
    const bool ok = win32::copy_file_contents(QDir::toNativeSeparators(from).toStdWString(),
                                              QDir::toNativeSeparators(to).toStdWString(), guarded, &code);
    // A stopped copy rethrows before `failure` is filled, so the caller sees the exception and not
    // a cancel code.
    if (stopped)
        std::rethrow_exception(stopped);
    if (!ok && failure != nullptr) {
        failure->code = std::error_code(static_cast<int>(code), std::system_category());
        // The single Win32 code gives no side of the copy, so `reading` is always false here.
        failure->reading = false;
    }
    return ok;
}

// Declines every request without touching the failure out-parameter.
NewFileCopy copy_to_new_file(const QString&, const QString&, const std::function<void(qint64)>&, CopyFailure*)
{
    // CopyFileEx into a temporary name is the way here.
    return NewFileCopy::Unsupported;
}

}  // namespace velmor::platform
