#pragma once

#include "core/backends/local_backend.h"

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

class PaneWidget;
class PathStyle;

// One shown entry of a local folder. A row's path is its parent's path joined
// with its name (top-level rows keep theirs), so a folder of a million files
// costs a million small records and nothing more. Rows live in the model's
// arena, allocated in blocks, until the model shows another folder.
struct FastLocalRow {
    QString name;
    QString own_path;  // top-level rows only
    FastLocalRow* parent = nullptr;
    std::vector<FastLocalRow*> children;
    qint64 size = -1;
    double mtime = 0.0;
    int position = 0;  // index in the parent's child list (or the top level)
    int listed = 0;    // order the file system listed it in: the tie-breaker of every sort
    bool is_dir = false;
    bool parent_nav = false;
    bool children_loaded = false;

    QString path(QChar sep) const;
    QString ext() const;
};

// The item model of a local pane: plain row records, one directory read on the
// GUI thread per folder, sizes and dates read by a worker thread per folder, and
// program icons read one at a time by a single worker. Results carry the
// generation they were asked for; a folder change makes older ones stale.
class FastLocalModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FastLocalModel)

public:
    using Rows = std::vector<FastLocalRow*>;

    // Owns rows in blocks: one allocation per thousand rows, freed all at once.
    class Arena {
    public:
        FastLocalRow* make();

    private:
        static constexpr size_t BLOCK = 1024;
        std::vector<std::unique_ptr<FastLocalRow[]>> blocks_;
        size_t used_ = BLOCK;
    };

    explicit FastLocalModel(PaneWidget* pane, QObject* parent = nullptr);
    ~FastLocalModel() override;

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

    void set_directory(const QString& path);
    QString root_path() const { return root_path_; }
    const Rows& root_rows() const { return root_rows_; }
    QString path_for_index(const QModelIndex& index) const;
    QModelIndex index_for_path(const QString& path) const;
    QModelIndex index_for_row(const FastLocalRow* row, int column = 0) const;
    void refresh_checks();
    void set_search_matches(const QStringList& paths);
    bool is_search_match(const FastLocalRow& row) const;
    FastLocalRow* _row(const QModelIndex& index) const;
    QString row_path(const FastLocalRow& row) const;
    quint64 generation() const { return generation_; }
    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }
    // Metadata requests still being read by workers.
    int metadata_in_flight() const { return metadata_in_flight_; }

Q_SIGNALS:
    // After a metadata batch was applied (or dropped as stale).
    void metadataSettled();

private:
    struct Shared;
    struct MetadataRequest {
        quint64 generation;
        std::vector<FastLocalRow*> rows;
    };

    QString key(const QString& path) const;
    Rows scan_children(FastLocalRow* folder, Arena& arena) const;
    void sort_rows(Rows& rows) const;
    void sort_all();
    void renumber(Rows& rows) const;
    void request_metadata(const Rows& rows);
    void apply_metadata(quint64 request_id, quint64 generation, const std::vector<std::pair<qint64, double>>& result);
    QIcon icon_for(const FastLocalRow& row) const;
    void queue_exe_icon(const QString& path) const;
    void apply_exe_icon(const QString& path, const QString& theme_name, const QImage& image);
    const Rows& siblings_of(const FastLocalRow* row) const;
    void for_each_loaded(const std::function<void(FastLocalRow&)>& visit);

    PaneWidget* pane_;
    LocalBackend local_;
    QString root_path_;
    Arena arena_;
    Rows root_rows_;
    quint64 generation_ = 0;
    int sort_column_ = 0;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    QSet<QString> search_matches_;

    mutable QFileIconProvider icon_provider_;
    mutable QHash<QString, QIcon> icon_cache_;
    mutable QHash<QString, QIcon> exe_icon_cache_;
    std::shared_ptr<Shared> shared_;

    quint64 next_request_ = 0;
    QHash<quint64, MetadataRequest> requests_;
    int metadata_in_flight_ = 0;
};

}  // namespace velmor
