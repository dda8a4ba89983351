/*
 * Builds an item model over a backend's folder tree from PaneRow records handed out by an arena,
 * listing folders on demand through fetchMore. Local disks are scanned on the GUI thread and
 * archives from the backend's entries; any other backend is listed on detached threads that hand
 * results back as queued calls. Workers also fill in the sizes and times of local rows and the
 * icons of local .exe files. Workers reach the model only through Shared, whose model pointer and
 * generation let set_directory and the destructor turn late results into no-ops. Check states,
 * colours and search hits are read from the pane's SelectionRules on every data call.
 */
#include "gui/panes/pane_model.h"

#include "core/app/format.h"
#include "core/backends/fs_path.h"
#include "core/selection/selection_rules.h"
#include "gui/panes/item_roles.h"
#include "core/backends/local_backend.h"
#include "platform/dir_listing.h"
#include "platform/file_status.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace velmor {
namespace {

// data() draws checked rows in kRed, search hits as kMatchText on kMatchBackground, and the row
// under a drop on kDropHighlight.
const QColor kRed(QStringLiteral("#ff0000"));
const QColor kMatchBackground(QStringLiteral("#d40000"));
const QColor kMatchText(QStringLiteral("#ffffff"));
const QColor kDropHighlight(QStringLiteral("#bfe7eb"));
// Name of the placeholder row shown under a folder while a worker lists it.
const QString kLoadingText = QStringLiteral("불러오는 중...");

// The way a backend's folders are listed: a local disk by the model itself, an
// archive from the directory it holds in memory, anything else off the GUI thread.
PaneModel::Listing listing_of(const Backend& backend)
{
    if (is_local(backend))
        return PaneModel::Listing::Local;
    if (is_zip(backend))
        return PaneModel::Listing::Memory;
    return PaneModel::Listing::Worker;
}

// Turns a failed listing into the text of a note row: a permission failure gets a fixed text,
// other backend and user errors their own message, and anything else its what() text.
QString error_text(const std::exception& error)
{
    if (const auto* backend_error = dynamic_cast<const BackendError*>(&error)) {
        if (backend_error->kind() == BackendError::Kind::PermissionDenied)
            return QStringLiteral("[접근 권한 없음]");
        return QStringLiteral("[읽기 실패: %1]").arg(backend_error->message());
    }
    if (const auto* user_error = dynamic_cast<const UserError*>(&error))
        return QStringLiteral("[읽기 실패: %1]").arg(user_error->message());
    // Our own exceptions carry UTF-8 texts.
    return QStringLiteral("[읽기 실패: %1]").arg(QString::fromUtf8(error.what()));
}

// Types whose icon is the plain file icon, so the Shell is never asked for them.
bool is_plain_icon_type(const QString& extension)
{
    // Entries carry the leading dot and are lower case, the form dotted_extension returns, so a
    // file named "A.DLL" is matched once its extension is folded to ".dll".
    static const QSet<QString> types = {QStringLiteral(".js"),  QStringLiteral(".bat"), QStringLiteral(".cmd"),
                                        QStringLiteral(".com"), QStringLiteral(".dll"), QStringLiteral(".ps1"),
                                        QStringLiteral(".pyd"), QStringLiteral(".sys"), QStringLiteral(".vbs"),
                                        QStringLiteral(".psm1")};
    return types.contains(extension);
}

// The case-folded form of a text; shares the text itself when folding would not
// change it, which for the usual lower-case ASCII file name saves an allocation.
QString folded(const QString& text)
{
    // Any upper-case ASCII letter or any non-ASCII unit forces a full fold; "readme.txt" comes
    // back as is, while "ReadMe.txt" and "café" are folded.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= 'A' && u <= 'Z'))
            return text.toCaseFolded();
    }
    return text;
}

// Takes everything from the last dot, dot included, and folds it: "Setup.EXE" gives ".exe",
// "a.tar.gz" gives ".gz", and a name without a dot gives an empty text. Unlike PaneRow::ext, a
// leading dot counts, so ".bashrc" gives ".bashrc".
QString dotted_extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toCaseFolded();
}

}  // namespace

// Recurses up to the row without a parent, whose own_path is the base, then joins each name on the
// way down. The separator is skipped when the base already ends in one, so "/" plus "etc" gives
// "/etc", not "//etc".
QString PaneRow::path(QChar sep) const
{
    if (parent == nullptr)
        return own_path;
    const QString base = parent->path(sep);
    return base.endsWith(sep) ? base + name : base + sep + name;
}

// Folders and the parent row have no extension. A dot at the very start or end gives none either,
// so ".profile" and "name." yield empty texts, while "a.tar.gz" yields "gz", without the dot and
// in its own case.
QString PaneRow::ext() const
{
    if (is_dir || parent_nav)
        return QString();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

// State shared with the worker threads. The model clears `model` when it goes;
// workers post their results only while it is set, under the lock, so nothing is
// ever delivered to a model that no longer exists.
struct PaneModel::Shared {
    // Guards model, exe_queue, exe_pending and exe_worker_running; the generation is atomic so
    // metadata workers can poll it without taking the lock.
    std::mutex lock;
    PaneModel* model = nullptr;
    std::atomic<quint64> generation{0};
    std::deque<QString> exe_queue;
    // Keys of programs queued or being read, so each is queued at most once until apply_exe_icon
    // takes it out.
    QSet<QString> exe_pending;
    // At most one exe worker runs; this flag is read and written only under the lock, together
    // with the queue.
    bool exe_worker_running = false;
};

PaneModel::PaneModel(QObject* parent)
    : QAbstractItemModel(parent), backend_(std::make_shared<LocalBackend>()), shared_(std::make_shared<Shared>())
{
    // From here on, workers may post results to this model until the destructor clears the
    // pointer.
    shared_->model = this;
}

// Only records the backend and the rules and picks the listing way. Rows already shown are not
// reloaded and stay until the next set_directory. The rules may be null, which data and setData
// treat as "nothing is checked".
void PaneModel::set_source(std::shared_ptr<Backend> backend, std::shared_ptr<SelectionRules> rules)
{
    backend_ = std::move(backend);
    rules_ = std::move(rules);
    listing_ = listing_of(*backend_);
}

// The lock makes the clear atomic with respect to workers, which check the pointer and post under
// the same lock. Emptying the queue ends the exe worker at its next turn.
PaneModel::~PaneModel()
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->model = nullptr;
    shared_->generation = ~quint64(0);  // running metadata workers stop early
    shared_->exe_queue.clear();
}

QString PaneModel::key(const QString& path) const
{
    return backend_->path_key(path);
}

QString PaneModel::row_path(const PaneRow& row) const
{
    return row.path(backend_->sep());
}

// Each row is the internal pointer of its indexes. An invalid index, or one from another model,
// gives null, and every caller treats that as "no row".
PaneRow* PaneModel::_row(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<PaneRow*>(index.internalPointer());
}

const PaneModel::Rows& PaneModel::siblings_of(const PaneRow* row) const
{
    return row->parent == nullptr ? root_rows_ : row->parent->children;
}

// The same four columns everywhere, in the order of PaneColumn: name, extension, size, modified.
int PaneModel::columnCount(const QModelIndex&) const
{
    return 4;
}

// A folder shows rows only once they are loaded, or while a worker lists it (the placeholder). An
// unloaded folder reports zero, so views go through canFetchMore/fetchMore. The parent row never
// has children.
int PaneModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(root_rows_.size());
    if (parent.column() != 0)
        return 0;
    const PaneRow* row = _row(parent);
    if (row == nullptr || !row->is_dir || row->parent_nav || !(row->children_loaded || row->loading))
        return 0;
    return static_cast<int>(row->children.size());
}

// Bounds come from rowCount, so asking under a folder whose children are not loaded yields an
// invalid index. Every column of a row carries the same row pointer.
QModelIndex PaneModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= 4 || row < 0 || row >= rowCount(parent))
        return QModelIndex();
    const Rows& rows = parent.isValid() ? _row(parent)->children : root_rows_;
    return createIndex(row, column, rows[static_cast<size_t>(row)]);
}

// Checks that the row still sits at its recorded position in its parent's list. A row whose folder
// was rebuilt, or whose position went stale, gets an invalid index instead of one that names a
// different row.
QModelIndex PaneModel::index_for_row(const PaneRow* row, int column) const
{
    if (row == nullptr)
        return QModelIndex();
    const Rows& rows = siblings_of(row);
    if (row->position < 0 || row->position >= static_cast<int>(rows.size()) ||
        rows[static_cast<size_t>(row->position)] != row)
        return QModelIndex();
    return createIndex(row->position, column, const_cast<PaneRow*>(row));
}

QModelIndex PaneModel::parent(const QModelIndex& index) const
{
    const PaneRow* row = _row(index);
    if (row == nullptr || row->parent == nullptr)
        return QModelIndex();
    // Parents are always addressed through column 0, as in the rest of the model.
    return index_for_row(row->parent, 0);
}

bool PaneModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !root_rows_.empty();
    if (parent.column() != 0)
        return false;
    const PaneRow* row = _row(parent);
    if (row == nullptr || !row->is_dir || !row->is_entry())
        return false;
    // An unloaded folder claims children so the view draws an expander before anything is listed.
    // Once it is loaded, the expander stays only if the listing found something.
    return row->children_loaded ? !row->children.empty() : true;
}

bool PaneModel::canFetchMore(const QModelIndex& parent) const
{
    const PaneRow* row = _row(parent);
    // Also false while a listing runs, so expanding the folder again does not start a second
    // listing.
    return row != nullptr && parent.column() == 0 && row->is_dir && row->is_entry() && !row->children_loaded &&
           !row->loading;
}

void PaneModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    PaneRow* folder = _row(parent);
    // loading is set before the request, so canFetchMore refuses a repeat and rowCount starts
    // counting the folder's children.
    if (listing_ == Listing::Worker) {
        folder->loading = true;
        request_listing(folder);
        // Views ask for children while they handle another change; the
        // placeholder row is inserted once that change is over.
        QTimer::singleShot(0, this, [this, folder, generation = generation_] {
            // The generation test runs first: after set_directory, the old arena's rows are freed
            // and folder must not be touched. The insert is also skipped when the listing has
            // already arrived or rows are already there.
            if (generation != generation_ || !folder->loading || !folder->children.empty())
                return;
            PaneRow* placeholder = arena_.make();
            placeholder->name = kLoadingText;
            placeholder->parent = folder;
            placeholder->placeholder = true;
            const QModelIndex at = index_for_row(folder, 0);
            beginInsertRows(at, 0, 0);
            folder->children = {placeholder};
            endInsertRows();
        });
        return;
    }
    // Local and archive folders are listed right here, before any rows are inserted.
    Rows children = scan_children(folder, arena_);
    if (children.empty()) {
        folder->children_loaded = true;
        Q_EMIT dataChanged(parent, parent);  // the expander goes away
        return;
    }
    // The children go in between beginInsertRows and endInsertRows, so views see rows 0..n-1
    // appear in one step.
    beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
    folder->children = std::move(children);
    folder->children_loaded = true;
    endInsertRows();
    // Only local rows ask for sizes and times; archive rows already got them from their entries.
    if (listing_ == Listing::Local)
        request_metadata(folder->children);
    // Emitted after the rows are visible, so listeners can address them.
    Q_EMIT childrenLoaded(parent);
}

// Rows are handed out from fixed blocks of BLOCK rows. Blocks are only appended, never moved or
// grown, so every PaneRow pointer, and every index built on one, stays valid until the arena
// itself is replaced. No single row is ever freed.
PaneRow* PaneModel::Arena::make()
{
    if (used_ == BLOCK) {
        blocks_.push_back(std::make_unique<PaneRow[]>(BLOCK));
        used_ = 0;
    }
    return &blocks_.back()[used_++];
}

PaneModel::Rows PaneModel::scan_children(PaneRow* folder, Arena& arena) const
{
    // For an archive, a failed read becomes a single note row instead of children.
    if (listing_ == Listing::Memory) {
        try {
            return rows_from_entries(folder, backend_->list_entries(row_path(*folder)), arena);
        } catch (const std::exception& error) {
            return {make_note(folder, error_text(error), arena)};
        }
    }
    Rows rows;
    int listed = 0;
    platform::list_directory(row_path(*folder), [&](const QString& name, bool is_dir) {
        PaneRow* row = arena.make();
        row->name = name;
        row->parent = folder;
        // listed keeps the order the file system gave, which sort_rows uses to break ties.
        row->listed = listed++;
        row->is_dir = is_dir;
        rows.push_back(row);
    });
    sort_rows(rows);
    return rows;
}

PaneModel::Rows PaneModel::rows_from_entries(PaneRow* folder, const QList<Entry>& entries, Arena& arena) const
{
    Rows rows;
    rows.reserve(static_cast<size_t>(entries.size()));
    int listed = 0;
    for (const Entry& entry : entries) {
        PaneRow* row = arena.make();
        row->name = entry.name;
        row->parent = folder;
        row->listed = listed++;
        row->is_dir = entry.is_dir;
        // Folders get size -1, which data shows as an empty cell.
        row->size = entry.is_dir ? -1 : entry.size;
        row->mtime = entry.mtime;
        rows.push_back(row);
    }
    sort_rows(rows);
    return rows;
}

// A note stands where children would be, to show a message; flags makes it enabled but neither
// selectable nor able to hold rows.
PaneRow* PaneModel::make_note(PaneRow* folder, const QString& text, Arena& arena) const
{
    PaneRow* note = arena.make();
    note->name = text;
    note->parent = folder;
    note->note = true;
    return note;
}

void PaneModel::request_listing(PaneRow* folder)
{
    // Listing and metadata requests draw their ids from the same counter, so an id never repeats
    // within the model.
    const quint64 id = ++next_request_;
    // Lets the reply find its folder. set_directory clears the map, so replies for an old folder
    // find no entry.
    listings_.insert(id, folder);
    const quint64 generation = generation_;
    const QString path = row_path(*folder);
    // The worker holds the backend, so a pane that switches backends meanwhile
    // does not pull it away from under the listing.
    std::thread([shared = shared_, backend = backend_, id, generation, path] {
        QList<Entry> entries;
        QString error;
        try {
            entries = backend->list_entries(path);
        } catch (const std::exception& e) {
            error = error_text(e);
        }
        std::lock_guard<std::mutex> guard(shared->lock);
        // A result for a folder that is no longer shown is dropped here, before anything is queued
        // to the GUI thread.
        if (shared->model == nullptr || shared->generation.load() != generation)
            return;
        PaneModel* model = shared->model;
        QMetaObject::invokeMethod(
            model,
            [model, id, generation, entries = std::move(entries), error] {
                model->apply_listing(id, generation, entries, error);
            },
            Qt::QueuedConnection);
    }).detach();
}

void PaneModel::apply_listing(quint64 request_id, quint64 generation, const QList<Entry>& entries,
                              const QString& error)
{
    const auto it = listings_.find(request_id);
    // A reply whose id is unknown, or that was made before the last set_directory, is ignored.
    if (it == listings_.end() || generation != generation_)
        return;
    PaneRow* folder = it.value();
    listings_.erase(it);
    const QModelIndex parent = index_for_row(folder, 0);
    // The request is forgotten even when the folder is no longer loading, so a late reply is used
    // at most once.
    if (!folder->loading)
        return;
    // A failed listing becomes a single note row under the folder.
    Rows children = error.isEmpty() ? rows_from_entries(folder, entries, arena_) : Rows{make_note(folder, error, arena_)};
    // The placeholder is taken out as its own removal before the real rows are inserted, so views
    // see two plain changes instead of a mixed one.
    if (!folder->children.empty()) {
        beginRemoveRows(parent, 0, static_cast<int>(folder->children.size()) - 1);
        folder->children.clear();
        endRemoveRows();
    }
    if (children.empty()) {
        folder->loading = false;
        folder->children_loaded = true;
        Q_EMIT dataChanged(parent, parent);  // the expander goes away
    } else {
        beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
        folder->children = std::move(children);
        folder->loading = false;
        folder->children_loaded = true;
        endInsertRows();
    }
    // Emitted even when the folder turned out empty.
    Q_EMIT childrenLoaded(parent);
}

void PaneModel::sort_rows(Rows& rows) const
{
    // Keys are computed once per row and the sort moves small plain records that
    // point into them; the listing order breaks every tie, so equal keys keep the
    // file system's order in both directions.
    struct Keyed {
        const char16_t* text;
        const char16_t* text2;
        qsizetype text_size;
        qsizetype text2_size;
        double number;
        int group;
        int listed;
        PaneRow* row;
    };
    // Column 0 sorts by name, 1 by extension and then name, 2 by size and 3 by modification time.
    const int column = sort_column_;
    std::vector<QString> texts;
    // Reserves exactly the number of texts pushed below: two per row when sorting by extension,
    // otherwise one.
    texts.reserve(rows.size() * (column == 1 ? 2 : 1));
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (PaneRow* row : rows) {
        // Groups: the parent row 0, folders 1, files 2. Groups are compared before anything else
        // and are never reversed, so a descending sort by name gives [..], then folders Z to A,
        // then files Z to A.
        Keyed k{nullptr, nullptr, 0, 0, 0.0, row->parent_nav ? 0 : (row->is_dir ? 1 : 2), row->listed, row};
        if (column == 2 || column == 3) {
            // Folders carry size -1, but the groups keep them apart from files, so -1 only ever
            // meets other folders.
            k.number = column == 2 ? static_cast<double>(row->size) : row->mtime;
        } else {
            // By extension, "b.txt", "a.TXT" and "c.doc" get the keys "txt", "txt" and "doc".
            // Ascending, that gives c.doc, then a.TXT before b.txt, decided by their folded names.
            texts.push_back(folded(column == 1 ? row->ext() : row->name));
            k.text = reinterpret_cast<const char16_t*>(texts.back().constData());
            k.text_size = texts.back().size();
            if (column == 1) {
                texts.push_back(folded(row->name));
                k.text2 = reinterpret_cast<const char16_t*>(texts.back().constData());
                k.text2_size = texts.back().size();
            }
        }
        keyed.push_back(k);
    }
    // Compares raw UTF-16 units, not by locale; a shorter prefix comes first, so "ab" sorts before
    // "abc".
    const auto compare_text = [](const char16_t* a, qsizetype an, const char16_t* b, qsizetype bn) {
        const qsizetype n = std::min(an, bn);
        for (qsizetype i = 0; i < n; ++i)
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        return an == bn ? 0 : (an < bn ? -1 : 1);
    };
    const bool descending = sort_order_ == Qt::DescendingOrder;
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.group != b.group)
            return a.group < b.group;
        int c;
        if (column == 2 || column == 3) {
            c = a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
        } else {
            c = compare_text(a.text, a.text_size, b.text, b.text_size);
            if (c == 0 && column == 1)
                c = compare_text(a.text2, a.text2_size, b.text2, b.text2_size);
        }
        // Only the key comparison is flipped for a descending sort.
        if (c != 0)
            return descending ? c > 0 : c < 0;
        // The listing order decides ties the same way in both directions, which keeps the sort
        // stable without std::stable_sort.
        return a.listed < b.listed;
    });
    // Writing position back is what lets index_for_row find each row again.
    for (size_t i = 0; i < keyed.size(); ++i) {
        rows[i] = keyed[i].row;
        rows[i]->position = static_cast<int>(i);
    }
}

// Sets positions without sorting; set_directory uses it for the parent row and the folder row at
// the top.
void PaneModel::renumber(Rows& rows) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->position = static_cast<int>(i);
}

// Depth-first walk in tree order with an explicit stack, so deep trees cannot overflow the call
// stack. Children are pushed in reverse so they come off in order. A row is visited before its
// children are pushed, so a visitor that reorders them is seen through.
void PaneModel::for_each_loaded(const std::function<void(PaneRow&)>& visit)
{
    std::vector<PaneRow*> stack;
    for (auto it = root_rows_.rbegin(); it != root_rows_.rend(); ++it)
        stack.push_back(*it);
    while (!stack.empty()) {
        PaneRow* row = stack.back();
        stack.pop_back();
        visit(*row);
        for (auto it = row->children.rbegin(); it != row->children.rend(); ++it)
            stack.push_back(*it);
    }
}

void PaneModel::sort(int column, Qt::SortOrder order)
{
    // Out-of-range columns are pinned to the ends: -1 sorts by name, 7 by modification time.
    sort_column_ = std::clamp(column, 0, 3);
    sort_order_ = order;
    sort_all();
}

// Persistent indexes are recorded as a row pointer plus a column, because positions change during
// the sort. Afterwards each is rebuilt from its row's new position and handed to
// changePersistentIndexList, so selections and the current row follow their rows.
void PaneModel::sort_all()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<PaneRow*, int>> held;
    held.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before)
        held.emplace_back(_row(index), index.column());
    sort_rows(root_rows_);
    // Only folders whose children are loaded are sorted; placeholders and notes under a folder
    // still loading stay as they are.
    for_each_loaded([this](PaneRow& row) {
        if (row.children_loaded && !row.children.empty())
            sort_rows(row.children);
    });
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [row, column] : held)
        after.append(index_for_row(row, column));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The new tree is built in a local arena before beginResetModel, so views never see a half-built
// state.
void PaneModel::set_directory(const QString& path, bool parent_row_at_root)
{
    const QString folder = backend_->normalize(path);
    search_matches_.clear();  // a shown folder or a reload drops the hits
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->exe_queue.clear();
        shared_->exe_pending.clear();
    }
    Arena arena;
    Rows top;
    const QString parent_path = backend_->dirname(folder);
    // A parent row is added whenever the folder has a parent; for a root, whose dirname is the
    // folder itself, it is added only when the caller asks for one.
    if (parent_path != folder || parent_row_at_root) {
        PaneRow* nav = arena.make();
        nav->name = QStringLiteral("..");
        nav->own_path = parent_path;
        nav->is_dir = true;
        nav->parent_nav = true;
        // Marked loaded so it can never be fetched into.
        nav->children_loaded = true;
        top.push_back(nav);
    }
    PaneRow* current = arena.make();
    current->name = backend_->basename(folder);
    current->own_path = folder;
    current->is_dir = true;
    if (listing_ == Listing::Worker) {
        PaneRow* placeholder = arena.make();
        placeholder->name = kLoadingText;
        placeholder->parent = current;
        placeholder->placeholder = true;
        current->children = {placeholder};
        current->loading = true;
    } else {
        // Local and archive folders are listed at once, so the view shows them right after the
        // reset.
        current->children = scan_children(current, arena);
        current->children_loaded = true;
    }
    top.push_back(current);
    // The top rows are [..] (if present) and the shown folder itself, whose children hang below
    // it.
    renumber(top);

    beginResetModel();
    root_path_ = folder;
    root_rows_ = std::move(top);
    arena_ = std::move(arena);  // the old folder's rows go here, all at once
    // Pending requests are forgotten with the old rows, so late replies find no id and are
    // ignored.
    requests_.clear();
    listings_.clear();
    drop_target_ = nullptr;
    metadata_in_flight_ = 0;
    endResetModel();
    // The generation is bumped after the reset, and the shared copy tells workers that older
    // results are stale; metadata workers stop at their next check.
    ++generation_;
    shared_->generation = generation_;
    // The requests come after the bump so they carry the new generation; if made before it, their
    // own results would be discarded.
    if (current->loading)
        request_listing(current);
    else if (listing_ == Listing::Local)
        request_metadata(current->children);
}

void PaneModel::set_drop_target(const PaneRow* row)
{
    // A repeat of the same target does nothing, so a drag hovering over one row does not repaint
    // it again and again.
    if (row == drop_target_)
        return;
    const PaneRow* old = drop_target_;
    drop_target_ = row;
    // Repaints the background of all four cells of both the old and the new row; a null or stale
    // row gives an invalid index and is skipped.
    for (const PaneRow* changed : {old, row}) {
        const QModelIndex first = index_for_row(changed, 0);
        if (first.isValid())
            Q_EMIT dataChanged(first, first.siblingAtColumn(3), {Qt::BackgroundRole});
    }
}

void PaneModel::request_metadata(const Rows& rows)
{
    if (rows.empty())
        return;
    // All rows must be children of one folder, whose path is taken from the first row's parent.
    const quint64 id = ++next_request_;
    MetadataRequest request{generation_, {}};
    request.rows.reserve(rows.size());
    QStringList names;
    names.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) {
        if (row->parent_nav)
            continue;
        // request.rows and names are filled in the same order, so result[i] from the worker
        // belongs to request.rows[i].
        request.rows.push_back(row);
        names.append(row->name);  // shares the text, copies nothing
    }
    const QString folder = row_path(*rows.front()->parent);
    requests_.insert(id, std::move(request));
    ++metadata_in_flight_;
    const quint64 generation = generation_;
    const QChar sep = backend_->sep();
    std::thread([shared = shared_, id, generation, folder, names, sep] {
        // Entries whose status cannot be read stay at size -1 and time 0, which data shows as
        // empty cells.
        std::vector<std::pair<qint64, double>> result(static_cast<size_t>(names.size()), {-1, 0.0});
        const QString base = folder.endsWith(sep) ? folder : folder + sep;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The generation is checked at names 0, 1024, 2048 and so on, which bounds the wasted
            // work after a folder change without reading the atomic on every file.
            if ((i & 1023) == 0 && shared->generation.load() != generation)
                return;  // the folder changed: nobody wants this any more
            platform::FileStatus status;
            if (platform::status_no_follow(base + names.at(i), &status))
                result[static_cast<size_t>(i)] = {status.size, status.mtime};
        }
        std::lock_guard<std::mutex> guard(shared->lock);
        // Unlike the listing worker, this does not compare generations before posting;
        // apply_metadata does that.
        if (shared->model == nullptr)
            return;
        PaneModel* model = shared->model;
        QMetaObject::invokeMethod(
            model, [model, id, generation, result = std::move(result)] { model->apply_metadata(id, generation, result); },
            Qt::QueuedConnection);
    }).detach();
}

void PaneModel::apply_metadata(quint64 request_id, quint64 generation,
                                    const std::vector<std::pair<qint64, double>>& result)
{
    const auto it = requests_.find(request_id);
    // metadataSettled is emitted on every path, including stale replies, so listeners waiting on
    // it are always answered.
    if (it == requests_.end() || generation != generation_) {
        Q_EMIT metadataSettled();
        return;
    }
    const MetadataRequest request = std::move(it.value());
    requests_.erase(it);
    // Never drops below zero.
    metadata_in_flight_ = std::max(0, metadata_in_flight_ - 1);
    bool changed = false;
    // Bounded by both lengths, so a shorter result only updates the rows it covers.
    for (size_t i = 0; i < request.rows.size() && i < result.size(); ++i) {
        PaneRow* row = request.rows[i];
        if (row->size != result[i].first || row->mtime != result[i].second) {
            row->size = result[i].first;
            row->mtime = result[i].second;
            changed = true;
        }
    }
    if (changed) {
        // A re-sort is needed only when the new values are the sort keys; otherwise an empty
        // layout change is enough to make views re-read the cells.
        if (sort_column_ == 2 || sort_column_ == 3) {
            sort_all();
        } else {
            Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
            Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
        }
    }
    Q_EMIT metadataSettled();
}

// An invalid or foreign index gives an empty path.
QString PaneModel::path_for_index(const QModelIndex& index) const
{
    const PaneRow* row = _row(index);
    return row == nullptr ? QString() : row_path(*row);
}

QModelIndex PaneModel::index_for_path(const QString& path) const
{
    // Walks down only where the wanted path can lie, comparing one name per row,
    // so a folder of a million rows costs a million comparisons, not a million paths.
    const QString wanted = key(path);
    const QChar sep = backend_->sep();
    const std::function<const PaneRow*(const Rows&, const QString&)> find =
        [&](const Rows& rows, const QString& base_key) -> const PaneRow* {
        // At the top level, each row's full key is built and compared. Below it, only the next
        // component of the wanted path is matched against row names.
        const QString prefix = base_key.endsWith(sep) ? base_key : base_key + sep;
        QString component;
        if (!base_key.isEmpty()) {
            if (!wanted.startsWith(prefix))
                return nullptr;
            // With the prefix "/a/", the wanted key "/a/b/c" yields the component "b".
            component = wanted.mid(prefix.size()).section(sep, 0, 0);
        }
        for (const auto& row : rows) {
            // Placeholders and notes are skipped; the parent row is still searched.
            if (!row->is_entry() && !row->parent_nav)
                continue;
            QString row_key;
            if (base_key.isEmpty()) {
                row_key = key(row_path(*row));
            } else {
                // The name is folded only for case-insensitive backends, so it can only match if
                // key() gave the wanted path the same treatment.
                const QString name = backend_->case_sensitive() ? row->name : row->name.toCaseFolded();
                if (name != component)
                    continue;
                row_key = prefix + name;
            }
            if (row_key == wanted)
                return row;
            // The search descends only into a row whose key is on the way to the wanted path,
            // since the next level rejects any prefix the wanted key does not start with.
            if (!row->children.empty())
                if (const PaneRow* found = find(row->children, row_key))
                    return found;
        }
        return nullptr;
    };
    // A path that is not found gives a null row and so an invalid index.
    return index_for_row(find(root_rows_, QString()), 0);
}

void PaneModel::refresh_checks()
{
    // A search hit is shown only until the checks it was found in change.
    search_matches_.clear();
    // An empty layout change makes views re-read every cell, so colours and check marks follow the
    // new rules without any rows moving.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

void PaneModel::set_search_matches(const QStringList& paths)
{
    // Hits are stored as keys, so they compare with key(row_path(row)) under the backend's own
    // case rules; each call replaces the previous set.
    search_matches_.clear();
    for (const QString& path : paths)
        search_matches_.insert(key(path));
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

bool PaneModel::is_search_match(const PaneRow& row) const
{
    // The emptiness test comes first, which spares building a path for every row when no search is
    // shown.
    return !search_matches_.isEmpty() && search_matches_.contains(key(row_path(row)));
}

QVariant PaneModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Rows in the vertical header are numbered from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    static const QStringList titles = {QStringLiteral("파일명"), QStringLiteral("확장자"), QStringLiteral("크기"),
                                       QStringLiteral("수정일")};
    return section >= 0 && section < titles.size() ? titles.at(section) : QString();
}

QVariant PaneModel::data(const QModelIndex& index, int role) const
{
    const PaneRow* row = _row(index);
    if (row == nullptr)
        return QVariant();
    const int column = index.column();
    // A direct state wins. Otherwise only a fully checked visual state counts, so a partly checked
    // folder is not drawn red. A rule that throws reads as unchecked.
    const auto checked_red = [&]() -> bool {
        if (!row->is_entry() || !rules_)
            return false;
        try {
            const QString path = row_path(*row);
            const auto direct = rules_->direct_state(path);
            return direct ? *direct : rules_->visual_state(path) == Qt::Checked;
        } catch (const std::exception&) {
            return false;
        }
    };
    switch (role) {
    case Qt::ForegroundRole:
        // Red for a checked row wins over the search-hit text colour.
        if (checked_red())
            return QBrush(kRed);
        if (!row->parent_nav && is_search_match(*row))
            return QBrush(kMatchText);
        return QVariant();
    case Qt::BackgroundRole:
        // The drop highlight wins over the search-hit background.
        if (row == drop_target_)
            return QBrush(kDropHighlight);
        return !row->parent_nav && is_search_match(*row) ? QVariant(QBrush(kMatchBackground)) : QVariant();
    case Qt::DisplayRole:
        switch (column) {
        case 0:
            return row->parent_nav ? QStringLiteral("[..]") : row->name;  // a placeholder or note says its text
        case 1:
            return row->ext();
        case 2:
            // Empty for folders, the parent row and sizes that are still unknown (-1).
            return row->is_dir || row->parent_nav || row->size < 0 ? QString() : group_thousands(row->size);
        case 3:
            // Times not read yet, or not readable (0 or below), show as empty.
            return row->parent_nav || row->mtime <= 0 ? QString() : format_mtime(row->mtime);
        default:
            return QVariant();
        }
    case Qt::EditRole:
        return column == 0 ? QVariant(row->name) : QVariant();
    case Qt::DecorationRole:
        if (column != 0)
            return QVariant();
        if (row->parent_nav)
            return parent_icon_.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileDialogToParent)
                                         : parent_icon_;
        if (!row->is_entry())
            return QVariant();
        return icon_for(*row);
    case Qt::CheckStateRole: {
        if (column != 0 || !row->is_entry() || !rules_)
            return QVariant();
        try {
            const QString path = row_path(*row);
            // Same precedence as checked_red, but a partly checked visual state is passed on as
            // such.
            if (const auto direct = rules_->direct_state(path))
                return *direct ? Qt::Checked : Qt::Unchecked;
            return rules_->visual_state(path);
        } catch (const std::exception&) {
            return Qt::Unchecked;
        }
    }
    case Qt::TextAlignmentRole:
        return column == 2 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ToolTipRole:
        return row->is_entry() || row->parent_nav ? QVariant(row_path(*row)) : QVariant();
    case ROLE_PATH:
        return row->is_entry() || row->parent_nav ? row_path(*row) : QString();
    case ROLE_IS_DIR:
        return row->is_dir;
    case ROLE_PARENT_NAV:
        return row->parent_nav;
    case ROLE_PLACEHOLDER:
        return row->placeholder || row->note;
    case ROLE_LOADED:
        return row->children_loaded;
    case ROLE_SEARCH_MATCH:
        return is_search_match(*row);
    default:
        return QVariant();
    }
}

Qt::ItemFlags PaneModel::flags(const QModelIndex& index) const
{
    const PaneRow* row = _row(index);
    if (row == nullptr)
        return Qt::NoItemFlags;
    // Rows that never hold others say so, which spares the view asking each of
    // them when a huge folder is laid out.
    if (row->placeholder || row->note)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (row->parent_nav)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Every entry can be dragged. Only column 0 carries the check box and can be renamed.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0)
        result |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    // Folders accept drops. Files say they never hold rows, which also spares the view a
    // hasChildren call for each of them.
    if (row->is_dir)
        result |= Qt::ItemIsDropEnabled;
    else
        result |= Qt::ItemNeverHasChildren;
    return result;
}

bool PaneModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    PaneRow* row = _row(index);
    if (row == nullptr || !row->is_entry() || index.column() != 0)
        return false;
    if (role == Qt::CheckStateRole) {
        if (!rules_)
            return false;
        // Any value other than Qt::Checked, PartiallyChecked included, unchecks the path.
        const bool checked = value.toInt() == Qt::Checked;
        rules_->set(row_path(*row), checked, true);
        // Views are refreshed before checksChanged goes out, so listeners already see the new
        // marks.
        refresh_checks();
        Q_EMIT checksChanged();
        return true;
    }
    if (role == Qt::EditRole) {
        const QString name = value.toString().trimmed();
        // Names that are empty after trimming, or unchanged, are refused without calling the
        // handler.
        if (name.isEmpty() || name == row->name)
            return false;
        // The row keeps its old name: a successful rename reloads the folder.
        return rename_handler_ && rename_handler_(row_path(*row), value.toString());
    }
    return false;
}

QIcon PaneModel::icon_for(const PaneRow& row) const
{
    QStyle* style = QApplication::style();
    // All folders share one icon, made once and cached under a fixed key.
    if (row.is_dir) {
        auto it = icon_cache_.constFind(QStringLiteral("<folder>"));
        if (it == icon_cache_.constEnd())
            it = icon_cache_.insert(QStringLiteral("<folder>"), style->standardIcon(QStyle::SP_DirIcon));
        return *it;
    }
    const QString extension = dotted_extension(row.name);
    // A local .exe gets its own icon per file, read in the background. Until it arrives the row
    // shows the plain file icon, and each paint asks again, which queue_exe_icon turns into a
    // no-op.
    if (extension == QLatin1String(".exe") && listing_ == Listing::Local) {
        const QString path = row_path(row);
        const auto cached = exe_icon_cache_.constFind(key(path));
        if (cached != exe_icon_cache_.constEnd())
            return *cached;
        queue_exe_icon(path);
        auto it = icon_cache_.constFind(QStringLiteral("<pending>"));
        if (it == icon_cache_.constEnd())
            it = icon_cache_.insert(QStringLiteral("<pending>"), style->standardIcon(QStyle::SP_FileIcon));
        return *it;
    }
    // Other files share one icon per extension, so all ".txt" rows cost a single lookup; names
    // without a dot share the key "ext:".
    const QString cache_key = QStringLiteral("ext:") + extension;
    const auto cached = icon_cache_.constFind(cache_key);
    if (cached != icon_cache_.constEnd())
        return *cached;
    QIcon icon;
    // Only a local file can be asked about itself; elsewhere its name is all there is.
    if (!is_plain_icon_type(extension))
        icon = icon_provider_.icon(QFileInfo(listing_ == Listing::Local ? row_path(row) : row.name));
    // When the provider gives nothing, or the type is on the plain list, the plain file icon is
    // cached for the extension.
    if (icon.isNull())
        icon = style->standardIcon(QStyle::SP_FileIcon);
    icon_cache_.insert(cache_key, icon);
    return icon;
}

void PaneModel::queue_exe_icon(const QString& path) const
{
    const QString path_key = key(path);
    // An icon already made, or a program already queued, is not queued again.
    if (exe_icon_cache_.contains(path_key))
        return;
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (shared_->exe_pending.contains(path_key))
            return;
        shared_->exe_pending.insert(path_key);
        shared_->exe_queue.push_back(path);
        // The running flag is tested and set under the same lock the worker holds when it finds
        // the queue empty and quits. A path pushed just after the worker quit therefore sees the
        // flag cleared and starts a new worker, so no path is left unserved.
        if (!shared_->exe_worker_running) {
            shared_->exe_worker_running = true;
            start = true;
        }
    }
    if (!start)
        return;
    // One worker for all programs: their icons are read strictly one at a time.
    std::thread([shared = shared_] {
        // Each worker thread has its own QMimeDatabase.
        QMimeDatabase mime;
        for (;;) {
            QString next;
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                // Stops once the queue is drained or the model is gone, clearing the flag under
                // the lock.
                if (shared->exe_queue.empty() || shared->model == nullptr) {
                    shared->exe_worker_running = false;
                    return;
                }
                next = shared->exe_queue.front();
                shared->exe_queue.pop_front();
            }
            // Icons may not be made off the GUI thread here: the worker finds
            // which themed icon the file has and the GUI thread makes it.
            const QString theme_name = mime.mimeTypeForFile(next).iconName();
            // Posted under the lock, so it cannot race the destructor clearing the model.
            std::lock_guard<std::mutex> guard(shared->lock);
            if (PaneModel* model = shared->model)
                QMetaObject::invokeMethod(
                    model, [model, next, theme_name] { model->apply_exe_icon(next, theme_name, QImage()); },
                    Qt::QueuedConnection);
        }
    }).detach();
}

void PaneModel::apply_exe_icon(const QString& path, const QString& theme_name, const QImage& image)
{
    const QString path_key = key(path);
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        // Removed from pending; the cache entry made below keeps the path from being queued again.
        shared_->exe_pending.remove(path_key);
    }
    // This worker always sends an empty image, so the themed icon is used, and the plain file icon
    // stands in when the theme has none.
    QIcon icon = !image.isNull() ? QIcon(QPixmap::fromImage(image)) : QIcon::fromTheme(theme_name);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    exe_icon_cache_.insert(path_key, icon);
    // Only a row that is currently loaded is repainted; others pick up the cached icon the next
    // time they are shown.
    const QModelIndex index = index_for_path(path);
    if (index.isValid())
        Q_EMIT dataChanged(index, index, {Qt::DecorationRole});
}

}  // namespace velmor
