#pragma once

#include "core/backends/backend.h"

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmor {

class SelectionRules;

// One shown row of a folder. A row's path is its parent's path joined
// with its name (top-level rows keep theirs), so a folder of a million files
// costs a million small records and nothing more. Rows live in the model's
// arena, allocated in blocks, until the model shows another folder.
struct PaneRow {
    QString name;      // for a loading or note row, the text it shows
    QString own_path;  // top-level rows only
    PaneRow* parent = nullptr;
    std::vector<PaneRow*> children;
    qint64 size = -1;
    double mtime = 0.0;
    int position = 0;  // index in the parent's child list (or the top level)
    int listed = 0;    // order the file system listed it in: the tie-breaker of every sort
    bool is_dir = false;
    bool parent_nav = false;
    bool children_loaded = false;
    bool loading = false;      // a folder whose listing was asked for and is not back yet
    bool placeholder = false;  // the "불러오는 중..." row of a folder still loading
    bool note = false;         // a row that only says why a folder could not be read

    // A file or folder, as opposed to "[..]", a placeholder or a note.
    bool is_entry() const { return !parent_nav && !placeholder && !note; }
    QString path(QChar sep) const;
    QString ext() const;
};

// The item model of a pane over any backend: plain row records, one listing per
// folder, children read when a folder is first expanded. How a folder is listed
// depends on the backend: a local folder is read on the GUI thread with one
// directory read, its sizes and dates by a worker thread and its program icons
// one at a time by a single worker; an archive lists from its directory in
// memory; anything else (a server) lists on a worker thread behind a
// "불러오는 중..." row. Results carry the generation they were asked for; a
// folder change makes older ones stale. Check boxes and red text come from the
// selection rules the model is given; check changes made through the model are
// announced with checksChanged.
class PaneModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneModel)

public:
    using Rows = std::vector<PaneRow*>;

    // Owns rows in blocks: one allocation per thousand rows, freed all at once.
    class Arena {
    public:
        PaneRow* make();

    private:
        static constexpr size_t BLOCK = 1024;
        std::vector<std::unique_ptr<PaneRow[]>> blocks_;
        size_t used_ = BLOCK;
    };

    enum class Listing { Local, Memory, Worker };

    explicit PaneModel(QObject* parent = nullptr);
    ~PaneModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The storage to list and the rules to draw check boxes from; the next
    // set_directory shows the backend's folder.
    void set_source(std::shared_ptr<Backend> backend, std::shared_ptr<SelectionRules> rules);
    const Backend& backend() const { return *backend_; }
    Listing listing() const { return listing_; }
    // Shows `path` under "[..]" (when it has a parent, or always with
    // `parent_row_at_root`, for a view that can be left upwards) as the one
    // expanded folder row.
    void set_directory(const QString& path, bool parent_row_at_root = false);
    QString root_path() const { return root_path_; }
    const Rows& root_rows() const { return root_rows_; }
    QString path_for_index(const QModelIndex& index) const;
    QModelIndex index_for_path(const QString& path) const;
    QModelIndex index_for_row(const PaneRow* row, int column = 0) const;
    void refresh_checks();
    // The row a drag would drop into, drawn with the drop background; null for none.
    void set_drop_target(const PaneRow* row);
    const PaneRow* drop_target() const { return drop_target_; }
    void set_parent_icon(const QIcon& icon) { parent_icon_ = icon; }
    // Folder listings asked of a worker and not back yet.
    int listings_in_flight() const { return static_cast<int>(listings_.size()); }
    void set_search_matches(const QStringList& paths);
    // Called when an in-place edit ends with another name: renames the item
    // at `path`, true when it was renamed. Without one, edits are refused.
    using RenameHandler = std::function<bool(const QString& path, const QString& new_name)>;
    void set_rename_handler(RenameHandler handler) { rename_handler_ = std::move(handler); }
    bool is_search_match(const PaneRow& row) const;
    PaneRow* _row(const QModelIndex& index) const;
    QString row_path(const PaneRow& row) const;
    quint64 generation() const { return generation_; }
    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }
    // Metadata requests still being read by workers.
    int metadata_in_flight() const { return metadata_in_flight_; }

Q_SIGNALS:
    // After a metadata batch was applied (or dropped as stale).
    void metadataSettled();
    // A user's check change went into the rules.
    void checksChanged();
    // The rows of `parent` (the folder row) arrived; the placeholder is gone.
    void childrenLoaded(const QModelIndex& parent);

private:
    struct Shared;
    struct MetadataRequest {
        quint64 generation;
        std::vector<PaneRow*> rows;
    };

    QString key(const QString& path) const;
    Rows scan_children(PaneRow* folder, Arena& arena) const;
    Rows rows_from_entries(PaneRow* folder, const QList<Entry>& entries, Arena& arena) const;
    PaneRow* make_note(PaneRow* folder, const QString& text, Arena& arena) const;
    void request_listing(PaneRow* folder);
    void apply_listing(quint64 request_id, quint64 generation, const QList<Entry>& entries, const QString& error);
    void sort_rows(Rows& rows) const;
    void sort_all();
    void renumber(Rows& rows) const;
    void request_metadata(const Rows& rows);
    void apply_metadata(quint64 request_id, quint64 generation, const std::vector<std::pair<qint64, double>>& result);
    QIcon icon_for(const PaneRow& row) const;
    void queue_exe_icon(const QString& path) const;
    void apply_exe_icon(const QString& path, const QString& theme_name, const QImage& image);
    const Rows& siblings_of(const PaneRow* row) const;
    void for_each_loaded(const std::function<void(PaneRow&)>& visit);

    std::shared_ptr<Backend> backend_;
    std::shared_ptr<SelectionRules> rules_;
    Listing listing_ = Listing::Local;
    const PaneRow* drop_target_ = nullptr;
    QIcon parent_icon_;
    QHash<quint64, PaneRow*> listings_;
    QString root_path_;
    Arena arena_;
    Rows root_rows_;
    quint64 generation_ = 0;
    int sort_column_ = 0;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    QSet<QString> search_matches_;
    RenameHandler rename_handler_;

    mutable QFileIconProvider icon_provider_;
    mutable QHash<QString, QIcon> icon_cache_;
    mutable QHash<QString, QIcon> exe_icon_cache_;
    std::shared_ptr<Shared> shared_;

    quint64 next_request_ = 0;
    QHash<quint64, MetadataRequest> requests_;
    int metadata_in_flight_ = 0;
};

}  // namespace velmor
