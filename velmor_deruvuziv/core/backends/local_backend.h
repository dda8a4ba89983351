#pragma once

#include "core/backends/backend.h"
#include "core/backends/path_style.h"

namespace velmor {

// The local file system. Holds no resources, so throw-away instances are fine.
class LocalBackend final : public Backend {
public:
    // Above this many entries a listing skips sizes and times.
    static constexpr int LIGHTWEIGHT_LISTING_THRESHOLD = 50;

    explicit LocalBackend(PathStyle style = PathStyle::native());
    // For tests of another path style: fixed current and home folders.
    LocalBackend(PathStyle style, QString cwd, QString home);

    const PathStyle& style() const { return style_; }

    QChar sep() const override { return style_.sep(); }
    bool case_sensitive() const override { return style_.case_sensitive(); }
    nlohmann::ordered_json descriptor() const override;
    QString display_name() const override;

    QString normalize(const QString& path) const override;
    QString join(const QString& parent, const QString& name) const override;
    QString basename(const QString& path) const override;
    QString dirname(const QString& path) const override;

    QList<Entry> list_entries(const QString& folder) const override;
    QList<Entry> list_entries_full(const QString& folder) const override;
    bool is_dir(const QString& path) const override;
    bool exists(const QString& path) const override;
    qint64 size(const QString& path) const override;

    void ensure_dir(const QString& path) override;
    std::unique_ptr<ReadStream> open_read(const QString& path) override;
    std::unique_ptr<WriteStream> open_write(const QString& path) override;
    void remove_file(const QString& path) override;
    void remove_dir(const QString& path) override;
    void rename(const QString& source, const QString& destination) override;
    bool can_rename_to(const Backend& other) const override;
    // ".vdz-<random>.part", created new and exclusively; hidden on Windows until
    // rename gives it a user's name.
    QString create_temporary_file(const QString& folder) override;
    QString real_path(const QString& path) const override;
    FileAttributes file_attributes(const QString& path) const override;
    void set_file_attributes(const QString& path, const FileAttributes& attributes) override;
    bool copy_file_from(Backend& from, const QString& source, const QString& target,
                        const std::function<void(qint64)>& step) override;
    bool create_file_from(Backend& from, const QString& source, const QString& target,
                          const std::function<void(qint64)>& step) override;
    bool is_special_file(const QString& path) const override;
    // Local copies hold no state of their own, so they may run side by side.
    bool creates_files_concurrently_from(const Backend& from) const override;

private:
    // `base` (normalised) joined with a name a listing gave.
    QString child_path(const QString& base, QStringView name) const;

    QString cwd() const;
    QString home() const;

    PathStyle style_;
    QString fixed_cwd_;
    QString fixed_home_;
};

// The BackendError for a failed file-system call on `path`.
BackendError local_error(const std::error_code& code, const QString& path);

}  // namespace velmor
