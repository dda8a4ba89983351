#include "core/backends/zip_backend.h"

#include "core/backends/local_backend.h"
#include "core/backends/path_style.h"

#include <QDateTime>
#include <QFileInfo>

namespace velmor {
namespace {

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

BackendError zip_error(const std::exception& error)
{
    return BackendError(BackendError::Kind::Other, QString::fromUtf8(error.what()));
}

BackendError not_found(const QString& path)
{
    return BackendError(BackendError::Kind::NotFound, QStringLiteral("ZIP 안에 없습니다: ") + path);
}

}  // namespace

ZipBackend::ZipBackend(const QString& archive_path) : archive_path_(LocalBackend().normalize(archive_path))
{
    _reload();
}

QString ZipBackend::clean_name(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

void ZipBackend::_reload()
{
    _zip.reset();
    _infos.clear();
    order_.clear();
    _dirs.clear();
    _dirs.insert(QStringLiteral("/"));
    try {
        _zip = std::make_unique<zip::Archive>(archive_path_);
    } catch (const std::exception& error) {
        throw zip_error(error);
    }
    const auto& members = _zip->members();
    for (size_t i = 0; i < members.size(); ++i) {
        const zip::Member& member = members[i];
        const QString cleaned = clean_name(member.name);
        if (cleaned.isEmpty())
            continue;
        const QString path = QLatin1Char('/') + cleaned;
        if (member.is_directory()) {
            _dirs.insert(path);
        } else {
            if (!_infos.contains(path))
                order_.push_back(path);
            _infos.insert(path, i);  // a later member of the same name wins
        }
        for (qsizetype cut = path.indexOf(QLatin1Char('/'), 1); cut > 0; cut = path.indexOf(QLatin1Char('/'), cut + 1))
            _dirs.insert(path.left(cut));
    }
}

void ZipBackend::close()
{
    _zip.reset();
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
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return PathStyle::posix().normalize(p, QStringLiteral("/"), QStringLiteral("/"));
}

QString ZipBackend::join(const QString& parent, const QString& name) const
{
    if (name.startsWith(QLatin1Char('/')))
        return normalize(name);
    return normalize(parent + QLatin1Char('/') + name);
}

QString ZipBackend::basename(const QString& path) const
{
    const QString p = normalize(path);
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
    const QString p = normalize(folder);
    if (!_dirs.contains(p))
        throw BackendError(BackendError::Kind::NotADirectory, QStringLiteral("폴더가 아닙니다: ") + p);
    const QString prefix = p == QLatin1String("/") ? QString() : p.mid(1) + QLatin1Char('/');
    QList<Entry> entries;
    QHash<QString, qsizetype> by_name;
    for (const QString& file : order_) {
        const QString name = file.mid(1);
        if (!name.startsWith(prefix) || name.size() <= prefix.size())
            continue;
        const QString rest = name.mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const zip::Member& member = *member_for(file);
        if (slash >= 0) {
            const QString child = rest.left(slash);
            if (!by_name.contains(child)) {
                by_name.insert(child, entries.size());
                entries.append(Entry{child, join(p, child), true, -1, member.mtime()});
            }
        } else {
            Entry entry{rest, join(p, rest), false, static_cast<qint64>(member.uncompressed_size), member.mtime()};
            const auto existing = by_name.constFind(rest);
            if (existing != by_name.constEnd()) {
                entries[*existing] = entry;  // a file wins over a same-named implied folder
            } else {
                by_name.insert(rest, entries.size());
                entries.append(entry);
            }
        }
    }
    for (const QString& dir : _dirs) {
        const QString name = dir.mid(1);
        if (dir == QLatin1String("/") || !name.startsWith(prefix) || name.size() <= prefix.size())
            continue;
        const QString child = name.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        if (!by_name.contains(child)) {
            by_name.insert(child, entries.size());
            entries.append(Entry{child, join(p, child), true, -1, 0.0});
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
    return member == nullptr ? -1 : static_cast<qint64>(member->uncompressed_size);
}

void ZipBackend::ensure_dir(const QString& path)
{
    const QString p = normalize(path);
    if (p != QLatin1String("/"))
        _dirs.insert(p);
}

std::unique_ptr<ReadStream> ZipBackend::open_read(const QString& path)
{
    const QString p = normalize(path);
    const zip::Member* member = member_for(p);
    if (member == nullptr)
        throw not_found(p);
    try {
        return std::make_unique<MemberStream>(_zip->open_member(*member));
    } catch (const std::exception& error) {
        throw zip_error(error);
    }
}

std::unique_ptr<WriteStream> ZipBackend::open_write(const QString&)
{
    throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 파일 추가는 드래그 앤 드롭으로 처리합니다."));
}

void ZipBackend::rename(const QString&, const QString&)
{
    throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 이름 변경은 현재 지원하지 않습니다."));
}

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
    return _zip->remove_members([&](const zip::Member& member) {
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
    int removed = 0;
    try {
        _zip->begin_edit();
        removed = _remove_members(exact_names, prefixes);
        _zip->commit();
    } catch (const std::exception& error) {
        _reload();
        throw zip_error(error);
    }
    _reload();
    return removed;
}

void ZipBackend::remove_file(const QString& path)
{
    const QString p = normalize(path);
    if (!_infos.contains(p) || _remove_from_directory({p.mid(1)}, {}) == 0)
        throw not_found(p);
}

void ZipBackend::remove_tree(const QString& path)
{
    const QString p = normalize(path);
    if (p == QLatin1String("/"))
        throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP의 최상위 루트는 삭제할 수 없습니다."));
    const QString n = clean_name(p);
    if (_remove_from_directory({n + QLatin1Char('/')}, {n}) == 0)
        throw not_found(p);
}

void ZipBackend::remove_dir(const QString& path)
{
    const QString p = normalize(path);
    if (p == QLatin1String("/"))
        throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP의 최상위 루트는 삭제할 수 없습니다."));
    const QString prefix = p + QLatin1Char('/');
    for (const QString& file : order_)
        if (file.startsWith(prefix))
            throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 디렉터리가 비어 있지 않습니다."));
    _remove_from_directory({clean_name(p) + QLatin1Char('/')}, {});
}

void ZipBackend::add_file(Backend& src_backend, const QString& src_path, const QString& dest_path, bool overwrite)
{
    if (src_backend.is_dir(src_path))
        throw BackendError(BackendError::Kind::Other, QStringLiteral("현재 ZIP 드래그 추가는 파일 1개만 지원합니다."));
    const QString dest = normalize(dest_path);
    if (_dirs.contains(dest))
        throw BackendError(BackendError::Kind::AlreadyExists, QStringLiteral("ZIP 내부에 같은 이름의 폴더가 있습니다."));
    if (_infos.contains(dest) && !overwrite)
        throw BackendError(BackendError::Kind::AlreadyExists, QStringLiteral("이미 있습니다: ") + dest);
    const QString name = dest.mid(1);
    if (name.isEmpty())
        throw BackendError(BackendError::Kind::Other, QStringLiteral("ZIP 내부 저장 파일명을 만들 수 없습니다."));

    const bool local = src_backend.kind() == QLatin1String("local");
    QDateTime mtime = QDateTime::currentDateTime();
    quint32 mode = 0100644;
    if (local) {
        const QFileInfo info(src_backend.normalize(src_path));
        mtime = info.lastModified();
        mode = zip::file_mode_bits(info.absoluteFilePath());
    }
    try {
        std::unique_ptr<ReadStream> in = src_backend.open_read(src_path);
        _zip->begin_edit();
        if (overwrite)
            _remove_members({name}, {});
        _zip->add_member(name, mtime, mode, [&in](char* buffer, qint64 max) { return in->read(buffer, max); });
        in->close();
        _zip->commit();
    } catch (const UserError&) {
        if (_zip->editing())
            _zip->abandon();
        _reload();
        throw;
    } catch (const std::exception& error) {
        if (_zip->editing())
            _zip->abandon();
        _reload();
        throw zip_error(error);
    }
    _reload();
}

}  // namespace velmor
