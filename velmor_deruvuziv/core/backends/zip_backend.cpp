/*
 * Presents a local ZIP archive as a folder tree over zip::Archive, and can add one file or remove
 * members in place. _reload opens the archive and builds the tables: _infos and order_ for files,
 * _dirs for explicit and implied folders, then folders_ and first_below_, so that list_entries
 * touches only one folder's children. Each edit runs begin_edit, the member changes and commit on
 * the archive, and afterwards _reload rebuilds every table from what is on disk, whether the edit
 * succeeded or failed. Folders made by ensure_dir live only in the tables until the next reload.
 */
#include "core/backends/zip_backend.h"

#include "core/backends/local_backend.h"
#include "core/backends/path_style.h"
#include "platform/file_status.h"

#include <QDateTime>
#include <QFileInfo>

namespace velmor {
namespace {

// Wraps a zip::MemberReader so that its std::exception failures reach the caller as BackendError
// of kind Other.
class MemberStream final : public ReadStream {
public:
    explicit MemberStream(std::unique_ptr<zip::MemberReader> reader) : reader_(std::move(reader)) {}
    qint64 read(char* buffer, qint64 max) override
    {
        try {
            return reader_->read(buffer, max);
        } catch (const std::exception& error) {
            throw BackendError(BackendError::Kind::Other, QString::fromUtf8(error.what()));
        }
    }
    void close() override { reader_.reset(); }

private:
    std::unique_ptr<zip::MemberReader> reader_;
};

// The exception's UTF-8 message becomes the BackendError text unchanged.
BackendError zip_error(const std::exception& error)
{
    return BackendError(BackendError::Kind::Other, QString::fromUtf8(error.what()));
}

BackendError not_found(const QString& path)
{
    return BackendError(BackendError::Kind::NotFound, QStringLiteral("ZIP 안에 없습니다: ") + path);
}

}  // namespace

// The archive path is normalized with local filesystem rules, so descriptor, display_name and the
// same-file check in add_file all see one spelling; if _reload throws, no backend is constructed.
ZipBackend::ZipBackend(const QString& archive_path) : archive_path_(LocalBackend().normalize(archive_path))
{
    _reload();
}

// A name made only of slashes, such as "/" or "\\", ends up empty, which _reload skips as a member
// and _remove_members drops as a prefix.
QString ZipBackend::clean_name(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

// Returns to the state of an archive with no members, where only the root folder exists; _zip is
// dropped too, so archive() throws until a _reload succeeds.
void ZipBackend::_clear_tables()
{
    _zip.reset();
    _infos.clear();
    order_.clear();
    _dirs.clear();
    _dirs.insert(QStringLiteral("/"));
    folders_.clear();
    first_below_.clear();
    times_.clear();
}

void ZipBackend::_reload()
{
    // The tables are cleared before the archive is opened, so a failed open leaves an empty
    // backend with no archive rather than stale indices.
    _clear_tables();
    try {
        _zip = std::make_unique<zip::Archive>(archive_path_);
    } catch (const std::exception& error) {
        throw zip_error(error);
    }
    const auto& members = _zip->members();
    _infos.reserve(static_cast<qsizetype>(members.size()));
    order_.reserve(members.size());
    QString previous_parent;
    for (size_t i = 0; i < members.size(); ++i) {
        const zip::Member& member = members[i];
        const QString cleaned = clean_name(member.name);
        if (cleaned.isEmpty())
            continue;
        // Table keys are absolute paths with one leading slash, the same form normalize returns.
        const QString path = QLatin1Char('/') + cleaned;
        if (member.is_directory()) {
            _dirs.insert(path);
        } else {
            // When two members clean to the same path, order_ keeps the position of the first, so
            // the path is listed once and where it first appeared.
            const auto known = _infos.find(path);
            if (known == _infos.end()) {
                _infos.insert(path, i);
                order_.push_back(path);
            } else {
                *known = i;  // a later member of the same name wins
            }
        }
        // Members of one folder usually follow each other: its parents are known already.
        const QStringView parent = QStringView(path).left(path.lastIndexOf(QLatin1Char('/')));
        // For "/a/b/c.txt" right after "/a/b/d.txt" the parent "/a/b" matches and the ancestor
        // walk is skipped; previous_parent starts null, so the first member always walks.
        if (!previous_parent.isNull() && parent == previous_parent)
            continue;
        previous_parent = parent.toString();
        // Each slash after the first ends a folder prefix: for "/a/b/c.txt" the cuts at 2 and 4
        // insert "/a" and "/a/b", and the path itself is not added here.
        for (qsizetype cut = path.indexOf(QLatin1Char('/'), 1); cut > 0; cut = path.indexOf(QLatin1Char('/'), cut + 1))
            _dirs.insert(path.left(cut));
    }
    // _index_files fills the per-folder file lists and first_below_ from order_; each folder in
    // _dirs, explicit or implied, is then hooked into its parent's list.
    _index_files();
    for (const QString& dir : std::as_const(_dirs))
        _index_dir(dir);
}

// Walks order_ once, appending each file's index to its parent's FolderIndex and recording, for
// each ancestor folder, the first file below it.
void ZipBackend::_index_files()
{
    QString previous_parent;
    FolderIndex* previous_index = nullptr;
    for (qsizetype i = 0; i < static_cast<qsizetype>(order_.size()); ++i) {
        const QString& path = order_[static_cast<size_t>(i)];
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // A top-level file has its slash at position 0, so its parent is the root "/" rather than
        // the empty left part.
        const QStringView parent = slash == 0 ? QStringView(u"/") : QStringView(path).left(slash);
        // previous_index points into folders_ and is used only while the parent is unchanged;
        // nothing is inserted into folders_ in between, so the pointer stays valid.
        if (previous_index != nullptr && parent == previous_parent) {
            previous_index->files.push_back(i);  // same folder as the file before: its parents are recorded
            continue;
        }
        previous_parent = parent.toString();
        previous_index = &folders_[previous_parent];
        previous_index->files.push_back(i);
        for (qsizetype cut = path.indexOf(QLatin1Char('/'), 1); cut > 0; cut = path.indexOf(QLatin1Char('/'), cut + 1))
        {
            const QString folder = path.left(cut);
            // Only the first file in order_ is kept, so a folder shows the time of its earliest
            // file in directory order, not of its newest.
            if (!first_below_.contains(folder))
                first_below_.insert(folder, i);
        }
    }
}

// Registers a folder with its parent, and the parent with its own, up to the root
// (a folder made by ensure_dir may have no recorded parents).
void ZipBackend::_index_dir(const QString& dir)
{
    QString child = dir;
    while (child != QLatin1String("/")) {
        const qsizetype slash = child.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash == 0 ? QStringLiteral("/") : child.left(slash);
        const QString name = child.mid(slash + 1);
        FolderIndex& index = folders_[parent];
        // For "/a/b/c" after "/a/b/d", only "c" is added under "/a/b" before "b" is found already
        // in "/a" and the walk stops.
        if (index.dir_names.contains(name))
            return;  // registered before, and so are its parents
        index.dir_names.insert(name);
        index.dirs.append(name);
        child = parent;
    }
}

double ZipBackend::_member_time(const zip::Member& member) const
{
    // The date fills the high 16 bits and the time the low 16, so members with the same DOS stamp
    // share one cache entry.
    const quint32 key = (static_cast<quint32>(member.dos_date) << 16) | member.dos_time;
    const auto cached = times_.constFind(key);
    if (cached != times_.constEnd())
        return *cached;
    const double seconds = member.mtime();
    times_.insert(key, seconds);
    return seconds;
}

void ZipBackend::close()
{
    // Afterwards listing throws through archive(), while is_dir and exists still answer true for
    // the root alone.
    _clear_tables();
}

zip::Archive& ZipBackend::archive() const
{
    if (!_zip)
        throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 파일이 열려 있지 않습니다: ") + archive_path_);
    return *_zip;
}

nlohmann::ordered_json ZipBackend::descriptor() const
{
    return nlohmann::ordered_json{{"kind", "zip"}, {"archive_path", archive_path_.toStdString()}};
}

QString ZipBackend::display_name() const
{
    return QStringLiteral("ZIP ") + QFileInfo(archive_path_).fileName();
}

QString ZipBackend::normalize(const QString& path) const
{
    // Backslashes become slashes and a leading slash is added before the posix normalization, so
    // "docs\\a.txt" and "/docs/a.txt" name the same member.
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return PathStyle::posix().normalize(p, QStringLiteral("/"), QStringLiteral("/"));
}

QString ZipBackend::join(const QString& parent, const QString& name) const
{
    // An absolute name replaces the parent, as in ordinary path joining.
    if (name.startsWith(QLatin1Char('/')))
        return normalize(name);
    return normalize(parent + QLatin1Char('/') + name);
}

QString ZipBackend::basename(const QString& path) const
{
    const QString p = normalize(path);
    // The root has no name of its own, so the archive's file name stands for it.
    if (p == QLatin1String("/"))
        return QFileInfo(archive_path_).fileName();
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ZipBackend::dirname(const QString& path) const
{
    return PathStyle::posix().dirname(normalize(path));
}

const zip::Member* ZipBackend::member_for(const QString& normalized) const
{
    const auto it = _infos.constFind(normalized);
    // Yields null for folders, unknown paths and a closed archive.
    if (it == _infos.constEnd() || !_zip)
        return nullptr;
    return &_zip->members()[*it];
}

FileAttributes ZipBackend::file_attributes(const QString& path) const
{
    FileAttributes attributes;
    const zip::Member* member = member_for(normalize(path));
    if (member == nullptr)
        return attributes;
    // The seconds are whole, so mtime_ns is a whole number of seconds in nanoseconds.
    attributes.mtime_ns = static_cast<qint64>(member->mtime()) * 1000000000;
    // Archives made on Unix keep the file's mode in the upper half of the
    // external attributes; others say nothing about permissions.
    const quint32 mode = member->external_attributes >> 16;
    // A mode without any bit (some tools write one) means unknown, not "nobody may read".
    if ((member->version_made_by >> 8) == 3 && (mode & 0170000) == 0100000 && (mode & 0777) != 0)
        attributes.permissions = static_cast<int>(mode & 0777);
    return attributes;
}

QList<Entry> ZipBackend::list_entries(const QString& folder) const
{
    // Called only for its throw: a closed backend reports that the archive is not open before any
    // table is consulted.
    archive();
    const QString p = normalize(folder);
    // Folders made by ensure_dir are in _dirs, so they list without error although no member
    // exists for them.
    if (!_dirs.contains(p))
        throw BackendError(BackendError::Kind::NotADirectory, QStringLiteral("폴더가 아닙니다: ") + p);
    QList<Entry> entries;
    // A folder without a FolderIndex, such as the root of an archive with no members, yields an
    // empty list rather than an error.
    const auto index = folders_.constFind(p);
    if (index != folders_.constEnd()) {
        // base is the folder plus one slash, so "/docs/a.txt" under "/docs" yields the name
        // "a.txt".
        const QString base = p == QLatin1String("/") ? p : p + QLatin1Char('/');
        entries.reserve(static_cast<qsizetype>(index->files.size()) + index->dirs.size());
        for (const qsizetype i : index->files) {
            const QString& path = order_[static_cast<size_t>(i)];
            // Not null here: each index in files comes from order_, whose paths were all put into
            // _infos together with it.
            const zip::Member& member = *member_for(path);
            entries.append(Entry{path.mid(base.size()), path, false, static_cast<qint64>(member.uncompressed_size),
                                 _member_time(member)});
        }
        for (const QString& name : index->dirs) {
            const QString path = base + name;
            if (_infos.contains(path))
                continue;  // a file wins over a same-named folder
            // A folder with no file anywhere below it, such as one made by ensure_dir or holding
            // only empty folders, is shown with time 0.
            const auto first = first_below_.constFind(path);
            const double mtime = first == first_below_.constEnd()
                                     ? 0.0
                                     : _member_time(*member_for(order_[static_cast<size_t>(*first)]));
            // Folders report size -1, the value size() returns for anything that is not a file.
            entries.append(Entry{name, path, true, -1, mtime});
        }
    }
    sort_entries(entries);
    return entries;
}

bool ZipBackend::is_dir(const QString& path) const
{
    return _dirs.contains(normalize(path));
}

bool ZipBackend::exists(const QString& path) const
{
    const QString p = normalize(path);
    return _dirs.contains(p) || _infos.contains(p);
}

qint64 ZipBackend::size(const QString& path) const
{
    const zip::Member* member = member_for(normalize(path));
    // -1 marks a folder, an unknown path or a closed archive.
    return member == nullptr ? -1 : static_cast<qint64>(member->uncompressed_size);
}

void ZipBackend::ensure_dir(const QString& path)
{
    const QString p = normalize(path);
    if (p == QLatin1String("/"))
        return;
    // The parents come with it, so that every folder on the way can be listed.
    for (qsizetype cut = p.indexOf(QLatin1Char('/'), 1); cut > 0; cut = p.indexOf(QLatin1Char('/'), cut + 1))
        _dirs.insert(p.left(cut));
    // Nothing is written to the archive; the next _reload forgets the folder unless a file has
    // been added below it by then.
    _dirs.insert(p);
    // _index_dir links the new folder and any unregistered ancestors into their parents' lists, so
    // list_entries shows them.
    _index_dir(p);
}

std::unique_ptr<ReadStream> ZipBackend::open_read(const QString& path)
{
    const QString p = normalize(path);
    const zip::Member* member = member_for(p);
    if (member == nullptr)
        throw not_found(p);
    try {
        // The member is opened inside the try so that refusals such as encryption or an unknown
        // method reach the caller as BackendError.
        return std::make_unique<MemberStream>(archive().open_member(*member));
    } catch (const std::exception& error) {
        throw zip_error(error);
    }
}

std::unique_ptr<WriteStream> ZipBackend::open_write(const QString&)
{
    // Adding files goes only through add_file; a generic write stream is refused for every path.
    throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 파일 추가는 드래그 앤 드롭으로 처리합니다."));
}

void ZipBackend::rename(const QString&, const QString&)
{
    throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 이름 변경은 현재 지원하지 않습니다."));
}

// Matches the archive's own member names, not the tables, so duplicates and directory members are
// caught as well. Exact names lose only their leading slashes and keep a trailing one, so "docs/"
// matches the directory member itself; prefixes get one slash appended, so "docs" removes
// "docs/a.txt" but not "docsx.txt".
int ZipBackend::_remove_members(const QStringList& exact_names, const QStringList& prefixes)
{
    QSet<QString> exact;
    for (const QString& name : exact_names) {
        QString cleaned = name;
        cleaned.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (cleaned.startsWith(QLatin1Char('/')))
            cleaned.remove(0, 1);
        exact.insert(cleaned);
    }
    QStringList cleaned_prefixes;
    for (const QString& prefix : prefixes) {
        const QString cleaned = clean_name(prefix);
        if (!cleaned.isEmpty())
            cleaned_prefixes.append(cleaned + QLatin1Char('/'));
    }
    // remove_members changes only the member list in memory; it reaches the file only through the
    // commit of an edit begun before it.
    return archive().remove_members([&](const zip::Member& member) {
        QString name = member.name;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        if (exact.contains(name))
            return true;
        for (const QString& prefix : cleaned_prefixes)
            if (name.startsWith(prefix))
                return true;
        return false;
    });
}

int ZipBackend::_remove_from_directory(const QStringList& exact_names, const QStringList& prefixes)
{
    // One directory update; the archive is read again whatever the outcome.
    zip::Archive& zip = archive();
    int removed = 0;
    try {
        zip.begin_edit();
        removed = _remove_members(exact_names, prefixes);
        // commit restores the old directory itself when it fails; the reload below then reflects
        // whatever is on disk.
        zip.commit();
        ++directory_updates_;
    } catch (const std::exception& error) {
        _reload();
        throw zip_error(error);
    }
    // The reload runs after success too, because the member indices in _infos and order_ no longer
    // match the shorter member list.
    _reload();
    return removed;
}

void ZipBackend::remove_file(const QString& path)
{
    const QString p = normalize(path);
    // The table check comes first, so a folder or unknown path never starts an edit; a count of 0
    // can still come back when the file changed on disk since the last reload, since begin_edit
    // reads the directory again.
    if (!_infos.contains(p) || _remove_from_directory({p.mid(1)}, {}) == 0)
        throw not_found(p);
}

void ZipBackend::remove_tree(const QString& path)
{
    const QString p = normalize(path);
    if (p == QLatin1String("/"))
        throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP의 최상위 루트는 삭제할 수 없습니다."));
    const QString n = clean_name(p);
    // The exact name catches the folder's own directory member "docs/", the prefix every member
    // below it; a file named "docs" matches neither.
    if (_remove_from_directory({n + QLatin1Char('/')}, {n}) == 0)
        throw not_found(p);
}

void ZipBackend::remove_dir(const QString& path)
{
    const QString p = normalize(path);
    if (p == QLatin1String("/"))
        throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP의 최상위 루트는 삭제할 수 없습니다."));
    const QString prefix = p + QLatin1Char('/');
    // Only files in order_ are checked, so subfolders without files do not make the folder count
    // as non-empty.
    for (const QString& file : order_)
        if (file.startsWith(prefix))
            throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 디렉터리가 비어 있지 않습니다."));
    // The count is ignored, so a folder that has no directory member of its own, made by
    // ensure_dir or only implied, is removed without error.
    _remove_from_directory({clean_name(p) + QLatin1Char('/')}, {});
}

void ZipBackend::add_file(Backend& src_backend, const QString& src_path, const QString& dest_path, bool overwrite)
{
    zip::Archive& zip = archive();
    if (src_backend.is_dir(src_path))
        throw BackendError(BackendError::Kind::Other, QStringLiteral("현재 ZIP 드래그 추가는 파일 1개만 지원합니다."));
    const QString dest = normalize(dest_path);
    // A destination that is a folder, including one that exists only through ensure_dir, is
    // refused before any edit starts.
    if (_dirs.contains(dest))
        throw BackendError(BackendError::Kind::AlreadyExists, QStringLiteral("ZIP 내부에 같은 이름의 폴더가 있습니다."));
    if (_infos.contains(dest) && !overwrite)
        throw BackendError(BackendError::Kind::AlreadyExists, QStringLiteral("이미 있습니다: ") + dest);
    const QString name = dest.mid(1);
    if (name.isEmpty())
        throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 저장 파일명을 만들 수 없습니다."));

    const bool local = is_local(src_backend);
    QDateTime mtime = QDateTime::currentDateTime();
    quint32 mode = 0644;  // permissions only: the attributes 0x01A40000 of a member from elsewhere
    if (local) {
        const QString source = src_backend.normalize(src_path);
        // The archive read into itself would grow for as long as it is read.
        if (platform::same_file(source, archive_path_))
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("ZIP 파일을 자기 자신 안에 넣을 수 없습니다: ") + source);
        // A FIFO would block for ever, a device could be read without end.
        if (platform::is_special_file(source))
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("일반 파일이 아니어서 ZIP에 넣을 수 없습니다(FIFO, 소켓, 장치 파일): ") + source);
        const QFileInfo info(source);
        mtime = info.lastModified();
        // Local files keep their real modification time and permission bits; files from other
        // backends get the current time and 0644.
        mode = zip::file_mode_bits(info.absoluteFilePath());
    }
    try {
        // The source is opened before begin_edit, so a source that cannot be read fails before the
        // lock is taken or a journal written.
        std::unique_ptr<ReadStream> in = src_backend.open_read(src_path);
        zip.begin_edit();
        // The old member is dropped in the same edit; its bytes stay in the file, but the new
        // directory no longer points at them.
        if (overwrite)
            _remove_members({name}, {});
        // The source is streamed through deflate into the archive where the old directory began;
        // commit then writes the new directory after it.
        zip.add_member(name, mtime, mode, [&in](char* buffer, qint64 max) { return in->read(buffer, max); });
        in->close();
        zip.commit();
        ++directory_updates_;
    } catch (const UserError&) {
        if (zip.editing())
            zip.abandon();
        _reload();
        throw;
    } catch (const std::exception& error) {
        if (zip.editing())
            zip.abandon();
        _reload();
        throw zip_error(error);
    }
    // The reload makes the new member visible and renumbers every index.
    _reload();
}

}  // namespace velmor
