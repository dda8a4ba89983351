#pragma once

#include "core/backends/backend.h"
#include "core/backends/zip_format.h"

#include <QHash>
#include <QSet>

#include <map>

namespace velmor {

// The inside of a local ZIP file as a folder tree. Reads members for transfers
// (so copying out is extraction) and edits the archive in place: one added file
// or any number of removed members cost one new central directory, never a
// rewrite of the other members.
class ZipBackend final : public Backend {
public:
    explicit ZipBackend(const QString& archive_path);

    void close();
    const QString& archive_path() const { return archive_path_; }

    nlohmann::ordered_json descriptor() const override;
    QString display_name() const override;
    QString normalize(const QString& path) const override;
    QString join(const QString& parent, const QString& name) const override;
    QString basename(const QString& path) const override;
    QString dirname(const QString& path) const override;
    QList<Entry> list_entries(const QString& folder) const override;
    bool is_dir(const QString& path) const override;
    bool exists(const QString& path) const override;
    qint64 size(const QString& path) const override;
    void ensure_dir(const QString& path) override;
    std::unique_ptr<ReadStream> open_read(const QString& path) override;
    std::unique_ptr<WriteStream> open_write(const QString& path) override;
    void remove_file(const QString& path) override;
    void remove_dir(const QString& path) override;
    void rename(const QString& source, const QString& destination) override;
    FileAttributes file_attributes(const QString& path) const override;

    void add_file(Backend& src_backend, const QString& src_path, const QString& dest_path, bool overwrite = false);
    void remove_tree(const QString& path);
    // Central directories written by this backend so far: what an edit costs.
    int directory_updates() const { return directory_updates_; }

    // "docs\\a.txt" and "/docs/a.txt/" alike become "docs/a.txt".
    static QString clean_name(QString name);

private:
    void _reload();
    int _remove_members(const QStringList& exact_names, const QStringList& prefixes);
    int _remove_from_directory(const QStringList& exact_names, const QStringList& prefixes);
    const zip::Member* member_for(const QString& normalized) const;
    // The open archive; a BackendError after close() or a reload that failed.
    zip::Archive& archive() const;

    QString archive_path_;
    int directory_updates_ = 0;
    std::unique_ptr<zip::Archive> _zip;
    std::vector<QString> order_;              // file paths in directory order
    QHash<QString, size_t> _infos;            // file path → index in the archive's members
    QSet<QString> _dirs;

    // What list_entries shows, indexed once per load so that listing a folder
    // costs its own children, not a walk over every member of the archive.
    struct FolderIndex {
        std::vector<qsizetype> files;  // indices into order_ of the files right inside
        QStringList dirs;              // names of the folders right inside (explicit or implied)
        QSet<QString> dir_names;
    };
    void _index_files();
    void _index_dir(const QString& dir);
    double _member_time(const zip::Member& member) const;
    void _clear_tables();
    QHash<QString, FolderIndex> folders_;
    QHash<QString, qsizetype> first_below_;  // folder → first file below it in order_ (the folder's shown time)
    mutable QHash<quint32, double> times_;   // DOS date and time → seconds; local-time conversion is slow
};

}  // namespace velmor
