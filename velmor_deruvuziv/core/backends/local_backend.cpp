/*
 * Local-disk backend. Every call first normalises its path through a PathStyle (POSIX, or Windows
 * drive and UNC forms), resolving relative paths against a current and home folder that may be
 * fixed at construction. Contents pass through unbuffered QFile streams wrapped as ReadStream and
 * WriteStream. File-system failures become BackendError through local_error, which maps std::errc
 * codes to a kind and a Korean sentence. Copies and renames between two local backends go to
 * platform calls; any other pairing returns false so the caller streams.
 */
#include "core/backends/local_backend.h"

#include "core/backends/fs_path.h"
#include "platform/dir_listing.h"
#include "platform/durable_file.h"
#include "platform/file_status.h"
#include "platform/temp_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fs = std::filesystem;

namespace velmor {
namespace {

// The same text serves a failed write and a no_space_on_device code, so both read alike on the
// status line.
QString disk_full_text()
{
    return QStringLiteral("디스크 공간이 부족합니다");
}

class LocalReadStream final : public ReadStream {
public:
    explicit LocalReadStream(std::unique_ptr<QFile> file) : file_(std::move(file)) {}

    qint64 read(char* buffer, qint64 max) override
    {
        // A short read is returned as is; 0 means the end, and only a negative count raises.
        const qint64 got = file_->read(buffer, max);
        if (got < 0)
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)")
                                   .arg(QDir::toNativeSeparators(file_->fileName()), file_->errorString()));
        return got;
    }

    void close() override { file_->close(); }

private:
    std::unique_ptr<QFile> file_;
};

class LocalWriteStream final : public WriteStream {
public:
    explicit LocalWriteStream(std::unique_ptr<QFile> file) : file_(std::move(file)) {}

    // Example: 4096 bytes with 1000 free. The first write returns 1000, the loop advances, and the
    // next write returns -1 and fails with the disk-full reason.
    void write(const char* data, qint64 size) override
    {
        // A disk that fills up mid-chunk first takes part of it without an
        // error; writing the rest is what brings the system's reason out.
        while (size > 0) {
            const qint64 written = file_->write(data, size);
            // A write of 0 bytes is treated as a failure too, so the loop cannot spin without
            // progress.
            if (written <= 0)
                fail(platform::last_error_is_disk_full());
            data += written;
            size -= written;
        }
    }

    // The flush failure is checked for a full disk. Errors that surface only on close are caught
    // afterwards through error().
    void close() override
    {
        if (!file_->flush())
            fail(platform::last_error_is_disk_full());
        file_->close();
        if (file_->error() != QFileDevice::NoError)
            fail(false);
    }

private:
    // The file is closed before throwing so no handle outlives the failed stream; the message
    // shows the path with native separators.
    [[noreturn]] void fail(bool disk_full)
    {
        const QString reason = disk_full ? disk_full_text() : file_->errorString();
        file_->close();
        throw BackendError(BackendError::Kind::Other, QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)")
                                                          .arg(QDir::toNativeSeparators(file_->fileName()), reason));
    }

    std::unique_ptr<QFile> file_;
};

// Listings decode names as UTF-8; a name that is not valid UTF-8 comes out with
// replacement characters and can then not be found under that text.
bool has_unreadable_name(const QString& path)
{
    // local_error uses this to give a not-found on such a path its own sentence, rather than a
    // plain missing-path one.
    return path.contains(QChar::ReplacementCharacter);
}

// Why QFile could not open `path`: std::filesystem can tell a missing file from
// a refused one where QFile cannot.
BackendError open_error(const QString& path, const QFile& file, bool for_write)
{
    // Checks run in order. A missing path when reading is NotFound. A folder is reported as a
    // folder. Then refused permission, seen by QFileInfo or by QFile's PermissionsError. Anything
    // else carries QFile's own text.
    std::error_code code;
    const fs::file_status status = fs::status(to_fs_path(path), code);
    // For writing, a missing path is normal, so it falls through to the permission check instead
    // of reporting NotFound.
    if (code || !fs::exists(status)) {
        if (!for_write)
            return local_error(code ? code : std::make_error_code(std::errc::no_such_file_or_directory), path);
    } else if (fs::is_directory(status)) {
        return local_error(std::make_error_code(std::errc::is_a_directory), path);
    }
    const QFileInfo info(path);
    if ((info.exists() && !(for_write ? info.isWritable() : info.isReadable())) ||
        file.error() == QFileDevice::PermissionsError)
        return local_error(std::make_error_code(std::errc::permission_denied), path);
    return BackendError(BackendError::Kind::Other, QStringLiteral("파일을 열 수 없습니다: %1 (%2)")
                                                       .arg(QDir::toNativeSeparators(path), file.errorString()));
}

}  // namespace

// The first matching condition wins. permission_denied and operation_not_permitted both give
// PermissionDenied, and the unreadable-name case is tested before the plain not-found one.
// Unlisted codes carry the system's own text.
BackendError local_error(const std::error_code& code, const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return BackendError(BackendError::Kind::PermissionDenied, QStringLiteral("접근 권한이 없습니다: %1").arg(shown));
    if (code == std::errc::no_such_file_or_directory && has_unreadable_name(path))
        return BackendError(BackendError::Kind::NotFound, QStringLiteral("이름을 읽을 수 없습니다: %1").arg(shown));
    if (code == std::errc::no_such_file_or_directory)
        return BackendError(BackendError::Kind::NotFound, QStringLiteral("경로를 찾을 수 없습니다: %1").arg(shown));
    if (code == std::errc::no_space_on_device)
        return BackendError(BackendError::Kind::Other, QStringLiteral("%1: %2").arg(disk_full_text(), shown));
    if (code == std::errc::not_a_directory)
        return BackendError(BackendError::Kind::NotADirectory, QStringLiteral("폴더가 아닙니다: %1").arg(shown));
    if (code == std::errc::file_exists)
        return BackendError(BackendError::Kind::AlreadyExists, QStringLiteral("이미 있습니다: %1").arg(shown));
    if (code == std::errc::is_a_directory)
        return BackendError(BackendError::Kind::Other, QStringLiteral("폴더입니다: %1").arg(shown));
    if (code == std::errc::directory_not_empty)
        return BackendError(BackendError::Kind::Other, QStringLiteral("폴더가 비어 있지 않습니다: %1").arg(shown));
    if (code == std::errc::cross_device_link)
        return BackendError(BackendError::Kind::Other,
                            QStringLiteral("다른 드라이브로는 이름을 바꿀 수 없습니다: %1").arg(shown));
    return BackendError(BackendError::Kind::Other,
                        QStringLiteral("작업을 완료할 수 없습니다: %1 (%2)")
                            .arg(shown, platform::system_error_text(code)));
}

// With no fixed folders, cwd() and home() ask Qt on every call.
LocalBackend::LocalBackend(PathStyle style) : style_(style) {}

LocalBackend::LocalBackend(PathStyle style, QString cwd, QString home)
    : style_(style), fixed_cwd_(std::move(cwd)), fixed_home_(std::move(home))
{
}

QString LocalBackend::cwd() const
{
    // An empty fixed value means the process's current folder, asked afresh each time, in native
    // separators.
    return fixed_cwd_.isEmpty() ? QDir::toNativeSeparators(QDir::currentPath()) : fixed_cwd_;
}

QString LocalBackend::home() const
{
    return fixed_home_.isEmpty() ? QDir::toNativeSeparators(QDir::homePath()) : fixed_home_;
}

nlohmann::ordered_json LocalBackend::descriptor() const
{
    return nlohmann::ordered_json{{"kind", "local"}};
}

QString LocalBackend::display_name() const
{
    return QStringLiteral("LOCAL");
}

// Absolute means a leading "/" for POSIX. For Windows it means a drive with colon and separator
// ("C:\x" or "C:/x"), or a UNC start "\\" or "//"; "C:" alone is not absolute. Absolute paths get
// empty strings instead of cwd() and home().
QString LocalBackend::normalize(const QString& path) const
{
    // The current and home folders are asked for only when the path needs them.
    const bool absolute = style_.kind() == PathStyle::Kind::Posix
                              ? path.startsWith(QLatin1Char('/'))
                              : (path.size() >= 3 && path.at(1) == QLatin1Char(':') &&
                                 (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'))) ||
                                    path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"));
    if (absolute && !path.startsWith(QLatin1Char('~')))
        return style_.normalize(path, QString(), QString());
    return style_.normalize(path, cwd(), home());
}

// A parent that normalises to itself takes the cheap append. Anything else has the whole joined
// string normalised.
QString LocalBackend::join(const QString& parent, const QString& name) const
{
    // A parent already in normal form (nearly always) is extended as it stands.
    const QString base = normalize(parent);
    if (base == parent)
        return child_path(base, name);
    return normalize(parent + sep() + name);
}

QString LocalBackend::basename(const QString& path) const
{
    return style_.basename(normalize(path));
}

QString LocalBackend::dirname(const QString& path) const
{
    return style_.dirname(normalize(path));
}

// Example: "b" on "/a" gives "/a/b", and on "/" gives "/b" with no doubled separator. "../x"
// contains "/" and goes through normalize. "/" is tested even where the separator is "\\", since
// both split Windows paths.
QString LocalBackend::child_path(const QString& base, QStringView name) const
{
    // A single plain component keeps the result as normal as `base`; names with
    // separators, dots or a leading "~" take the long way.
    const QChar separator = sep();
    if (name.isEmpty() || name.contains(separator) || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..") || name.startsWith(QLatin1Char('~')))
        return normalize(base + separator + name.toString());
    QString path;
    path.reserve(base.size() + 1 + name.size());
    path += base;
    if (!base.endsWith(separator))
        path += separator;
    path += name;
    return path;
}

// Entries come from the platform's name-and-kind listing. Only folders of up to
// LIGHTWEIGHT_LISTING_THRESHOLD entries get a size and time for each entry. Larger ones keep size
// -1 and mtime 0, which list_entries_full fills.
QList<Entry> LocalBackend::list_entries(const QString& folder) const
{
    const QString base = normalize(folder);
    QList<Entry> entries;
    std::error_code code;
    const bool listed = platform::list_directory_views(
        base,
        [&](QStringView name, platform::EntryKind kind) {
            Entry entry;
            entry.name = name.toString();
            entry.path = child_path(base, name);
            entry.is_dir = kind == platform::EntryKind::Folder;
            entry.is_file = kind == platform::EntryKind::File;
            entries.append(std::move(entry));
        },
        &code);
    // A failed listing may leave the code unset; it is then reported as a missing folder.
    if (!listed)
        throw local_error(code ? code : std::make_error_code(std::errc::no_such_file_or_directory), base);

    if (entries.size() <= LIGHTWEIGHT_LISTING_THRESHOLD) {
        // The entry itself, not what a link points to: a link is listed with its
        // own size and time, a dangling one too.
        for (Entry& entry : entries) {
            platform::FileStatus status;
            // A failed status leaves that entry's unknown size and time in place rather than
            // failing the listing.
            if (platform::status_no_follow(entry.path, &status)) {
                entry.size = status.size;
                entry.mtime = status.mtime;
            }
        }
    }
    sort_entries(entries);
    return entries;
}

// Sizes and times arrive with each name from one platform walk. A null status leaves the entry's
// defaults.
QList<Entry> LocalBackend::list_entries_full(const QString& folder) const
{
    const QString base = normalize(folder);
    QList<Entry> entries;
    std::error_code code;
    const bool listed = platform::list_directory_status(
        base,
        [&](QStringView name, platform::EntryKind kind, const platform::FileStatus* status) {
            Entry entry;
            entry.name = name.toString();
            entry.path = child_path(base, name);
            entry.is_dir = kind == platform::EntryKind::Folder;
            entry.is_file = kind == platform::EntryKind::File;
            if (status != nullptr) {
                entry.size = status->size;
                entry.mtime = status->mtime;
            }
            entries.append(std::move(entry));
        },
        &code);
    if (!listed)
        throw local_error(code ? code : std::make_error_code(std::errc::no_such_file_or_directory), base);
    sort_entries(entries);
    return entries;
}

bool LocalBackend::is_dir(const QString& path) const
{
    std::error_code code;
    // Follows links; any error, a missing path included, answers false.
    return fs::is_directory(to_fs_path(normalize(path)), code);
}

bool LocalBackend::is_special_file(const QString& path) const
{
    std::error_code code;
    // fs::status follows links, so a link to a FIFO counts as special. A missing or dangling path
    // answers false.
    const fs::file_status status = fs::status(to_fs_path(normalize(path)), code);
    if (code)
        return false;
    switch (status.type()) {
    case fs::file_type::fifo:
    case fs::file_type::socket:
    case fs::file_type::block:
    case fs::file_type::character:
        return true;
    default:
        return false;
    }
}

QString LocalBackend::real_path(const QString& path) const
{
    const QString p = normalize(path);
    std::error_code code;
    // weakly_canonical resolves the existing part and keeps a not-yet-existing tail. The result is
    // normalised again so it compares like other paths; on error the normalised input is returned.
    const fs::path resolved = fs::weakly_canonical(to_fs_path(p), code);
    return code ? p : normalize(from_fs_path(resolved));
}

QString LocalBackend::create_temporary_file(const QString& folder)
{
    const QString p = normalize(folder);
    QString reason;
    const QString path = platform::create_temp_file(p, &reason);
    if (!path.isEmpty())
        return normalize(path);
    // Checked first, straight after the failed call, before is_dir and exists make calls of their
    // own.
    if (platform::last_error_is_disk_full())
        throw local_error(std::make_error_code(std::errc::no_space_on_device), p);
    // A missing folder gives NotFound, and an existing non-folder gives NotADirectory.
    if (!is_dir(p))
        throw local_error(std::make_error_code(exists(p) ? std::errc::not_a_directory
                                                          : std::errc::no_such_file_or_directory),
                          p);
    // Only a folder that is there, and writable, falls to the generic error with the platform's
    // reason.
    if (!QFileInfo(p).isWritable())
        throw local_error(std::make_error_code(std::errc::permission_denied), p);
    throw BackendError(BackendError::Kind::Other,
                       QStringLiteral("파일을 만들 수 없습니다: %1 (%2)").arg(QDir::toNativeSeparators(p), reason));
}

bool LocalBackend::exists(const QString& path) const
{
    std::error_code code;
    return fs::exists(to_fs_path(normalize(path)), code);
}

qint64 LocalBackend::size(const QString& path) const
{
    const QFileInfo info(normalize(path));
    const qint64 bytes = info.size();  // one status call, cached for the question below
    // QFileInfo reports 0 for a missing path too; exists() separates an empty file (0) from a
    // missing one (-1).
    return bytes > 0 || info.exists() ? bytes : -1;
}

void LocalBackend::ensure_dir(const QString& path)
{
    const QString p = normalize(path);
    std::error_code code;
    // create_directories reports no error for a folder already there. The is_directory check after
    // it catches a path that exists but is not a folder.
    fs::create_directories(to_fs_path(p), code);
    if (code)
        throw local_error(code, p);
    if (!fs::is_directory(to_fs_path(p), code))
        throw local_error(std::make_error_code(std::errc::not_a_directory), p);
}

std::unique_ptr<ReadStream> LocalBackend::open_read(const QString& path)
{
    // The special-file test comes before the open, because opening a FIFO would already block.
    const QString p = normalize(path);
    // Opening a FIFO waits for a writer, and a device can be read for ever.
    if (is_special_file(p))
        throw BackendError(BackendError::Kind::Other,
                           QStringLiteral("일반 파일이 아니어서 열 수 없습니다: %1").arg(QDir::toNativeSeparators(p)));
    auto file = std::make_unique<QFile>(p);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))  // Qt refuses folders itself
        throw open_error(p, *file, false);
    return std::make_unique<LocalReadStream>(std::move(file));
}

std::unique_ptr<WriteStream> LocalBackend::open_write(const QString& path)
{
    const QString p = normalize(path);
    auto file = std::make_unique<QFile>(p);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
    if (!file->open(mode)) {
        // Most writes go into an existing folder; make the folders only when missing.
        const QString parent = dirname(p);
        // Order matters. parent == p means a root, which has no parent to make. A parent already
        // present means folders were not the cause. Otherwise ensure_dir runs (raising itself on
        // failure), and one retry of the open decides.
        if (parent == p || is_dir(parent) || (ensure_dir(parent), !file->open(mode)))
            throw open_error(p, *file, true);
    }
    return std::make_unique<LocalWriteStream>(std::move(file));
}

void LocalBackend::remove_file(const QString& path)
{
    const QString p = normalize(path);
    std::error_code code;
    const fs::path native = to_fs_path(p);
    // symlink_status looks at the link itself, so a link to a folder is removed as a link and only
    // a real folder is refused.
    const fs::file_status status = fs::symlink_status(native, code);
    if (!code && fs::is_directory(status))
        throw local_error(std::make_error_code(std::errc::is_a_directory), p);
    // fs::remove returns false without a code for a missing path; that is turned into NotFound.
    if (!fs::remove(native, code) && !code)
        code = std::make_error_code(std::errc::no_such_file_or_directory);
    if (code)
        throw local_error(code, p);
}

void LocalBackend::remove_dir(const QString& path)
{
    const QString p = normalize(path);
    std::error_code code;
    const fs::path native = to_fs_path(p);
    // A link to a folder is not a folder here and is refused. A missing path passes this test and
    // then fails as NotFound below.
    const fs::file_status status = fs::symlink_status(native, code);
    if (!code && fs::exists(status) && !fs::is_directory(status))
        throw local_error(std::make_error_code(std::errc::not_a_directory), p);
    // Only an empty folder is removed; a non-empty one comes back as directory_not_empty and gets
    // its own sentence.
    if (!fs::remove(native, code) && !code)
        code = std::make_error_code(std::errc::no_such_file_or_directory);
    if (code)
        throw local_error(code, p);
}

void LocalBackend::rename(const QString& source, const QString& destination)
{
    const QString from = normalize(source);
    const QString to = normalize(destination);
    std::error_code code;
    // The platform call, not std::filesystem: building two fs::path objects
    // cost more than the rename itself in copies of many small files.
    if (!platform::replace_file(from, to, &code))
        throw local_error(code, code == std::errc::no_such_file_or_directory ? from : to);
    // A finished temporary takes the user's name: it must not stay hidden.
    if (platform::is_temp_file_name(style_.basename(from)) && !platform::is_temp_file_name(style_.basename(to)))
        platform::unhide_file(to);
}

FileAttributes LocalBackend::file_attributes(const QString& path) const
{
    FileAttributes attributes;
    // A failed read is not reported; the parts it could not learn stay unknown in the returned
    // value.
    platform::read_file_attributes(normalize(path), &attributes);
    return attributes;
}

void LocalBackend::set_file_attributes(const QString& path, const FileAttributes& attributes)
{
    // A file system without modes or times (FAT, some network shares) refuses;
    // the copy itself is still good, as with `cp -p` there.
    platform::write_file_attributes(normalize(path), attributes);
}

bool LocalBackend::copy_file_from(Backend& from, const QString& source, const QString& target,
                                  const std::function<void(qint64)>& step)
{
    // Only a local source has a platform copy; for any other, false sends the caller to streaming.
    if (dynamic_cast<const LocalBackend*>(&from) == nullptr)
        return false;
    const QString s = from.normalize(source);
    const QString t = normalize(target);
    platform::CopyFailure failure;
    if (!platform::copy_file_contents(s, t, step, &failure))
        throw local_error(failure.code, failure.reading ? s : t);
    return true;
}

bool LocalBackend::create_file_from(Backend& from, const QString& source, const QString& target,
                                    const std::function<void(qint64)>& step)
{
    if (dynamic_cast<const LocalBackend*>(&from) == nullptr)
        return false;
    const QString s = from.normalize(source);
    const QString t = normalize(target);
    platform::CopyFailure failure;
    // Unsupported means nothing was done and the caller falls back to a temporary name; only
    // Failed raises.
    switch (platform::copy_to_new_file(s, t, step, &failure)) {
    case platform::NewFileCopy::Done:
        return true;
    case platform::NewFileCopy::Unsupported:
        return false;
    case platform::NewFileCopy::Failed:
        break;
    }
    throw local_error(failure.code, failure.reading ? s : t);
}

bool LocalBackend::creates_files_concurrently_from(const Backend& from) const
{
    // Concurrent creation is allowed for a local source only; any other source answers false.
    return dynamic_cast<const LocalBackend*>(&from) != nullptr;
}

bool LocalBackend::can_rename_to(const Backend& other) const
{
    // A rename is offered only when both ends are local backends.
    return dynamic_cast<const LocalBackend*>(&other) != nullptr;
}

}  // namespace velmor
