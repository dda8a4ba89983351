#pragma once

#include "core/backends/entry.h"
#include "core/operations/parallel_copies.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

namespace velmor {

class Backend;
class EventPump;
class SelectionRules;

enum class TransferOperation { Copy, Move };

// What to do with a destination file that exists already.
enum class ConflictChoice { Overwrite, Skip, Cancel };

// What the user answered about a destination file that exists already.
struct ConflictAnswer {
    ConflictChoice choice = ConflictChoice::Cancel;
    bool apply_all = false;
};
using ConflictResolver = std::function<ConflictAnswer(const QString& source, const QString& destination)>;

// A source entry a transfer left out on purpose, with why, for the summary.
struct SkippedItem {
    QString path;
    QString reason;
};

// Where a transfer shows how far it is; the GUI's progress dialog, the command
// line's progress bar, or nothing in tests.
class TransferProgress {
public:
    virtual ~TransferProgress() = default;
    virtual void start_scan() {}
    virtual void set_current_file(const QString& /*path*/, qint64 /*done*/, qint64 /*total*/) {}
    virtual void set_total(qint64 /*done*/, qint64 /*total*/, qint64 /*files_done*/, qint64 /*files_total*/) {}
    // Whether the user asked to stop; read after every step.
    virtual bool cancel_requested() const { return false; }
    virtual void finish() {}
};

// Copies or moves the checked selection of one backend into a folder of
// another (or the same) backend, asking on conflicts and reporting progress.
// Runs on the caller's thread, pumping events between steps.
//
// Each file is streamed into a fresh temporary file (the destination backend's
// create_temporary_file) beside its destination and renamed over it only when complete, so a failed or cancelled copy never
// leaves a half file under the real name and never destroys the file it was
// meant to replace; a moved source is removed only after its copy is complete.
// Copies keep the source's modification time and permission bits wherever the
// destination can hold them, and folders the copy creates get their source's time.
class TransferEngine final {
public:
    static constexpr qint64 CHUNK_SIZE = 1048576;

    // The engine shares both backends, so a pane that shows something else in
    // the middle of a run cannot free a backend still being read or written.
    TransferEngine(std::shared_ptr<Backend> src, std::shared_ptr<Backend> dst, const SelectionRules& rules,
                   TransferOperation operation,
                   const QString& destination, ConflictResolver resolve_conflict, TransferProgress* progress,
                   EventPump* pump);

    // Reads every copy back before it takes its name and compares it with the
    // source; a difference ends the run with an error naming the file.
    void set_verify(bool on) { verify_ = on; }

    // (files done, bytes done). Raises OperationCancelled or UserError.
    std::pair<qint64, qint64> run();
    void check_cancel();

    qint64 files_done() const { return files_done_; }
    qint64 bytes_done() const { return bytes_done_; }
    qint64 total_files() const { return total_files_; }
    qint64 total_bytes() const { return total_bytes_; }
    qint64 processed_bytes() const { return processed_bytes_; }
    // FIFOs, sockets and device nodes met in the source: never opened, never
    // counted as done, listed here so the summary can name them.
    const QList<SkippedItem>& skipped() const { return skipped_; }

    static qint64 progress_weight(qint64 size) { return size > 0 ? size : 1; }

private:
    void validate_destination(const QStringList& roots);
    void prepare_totals(const QStringList& roots);
    // True when the folder and everything below it is selected: no rule below
    // takes anything out, so the walk needs no further look at the rules there.
    bool all_selected(const QString& folder) const;
    // `whole`: the caller found this subtree all_selected.
    std::pair<qint64, qint64> scan_selected(const QString& path, bool whole = false);
    void process_node(const QString& src_path, const QString& dst_path, bool whole = false);
    // `plain`: the listing saw a plain file, not a link or device, so it needs
    // no look for FIFOs and devices.
    void process_file(const QString& src_path, const QString& dst_path, qint64 known_size, bool fresh_folder = false,
                      bool plain = false);
    // A new destination file made whole in one step where the storage can;
    // false when it cannot, and the copy goes through a temporary name.
    bool create_new_copy(const QString& src_path, const QString& dst_path, qint64 known_size, qint64 weight);
    void stream_copy(const QString& src_path, const QString& dst_path, qint64 known_size, qint64 weight);
    qint64 copy_contents(const QString& src_path, const QString& temporary, qint64 known_size, qint64 weight);
    void show_block(const QString& src_path, qint64 copied, qint64 known_size, qint64 weight);
    void verify_copy(const QString& src_path, const QString& temporary, const QString& dst_path);
    void advance_total(qint64 amount);
    ConflictChoice resolve_conflict(const QString& src_path, const QString& dst_path);
    void place_over(const QString& temporary, const QString& dst_path);
    bool same_path(const QString& a, const QString& b) const;
    void skip_special(const QString& src_path, qint64 weight);
    // Takes a counted file that will not be copied out of the totals.
    void drop_from_totals(qint64 weight);
    // Whether a copy failed only because its source went away after the listing.
    bool gone_since_listed(BackendError::Kind kind, const QString& src_path) const;
    // Hands a new file in a fresh folder to the background copies; false when
    // it is to be copied here.
    bool copy_in_parallel(const QString& src_path, const QString& dst_path, qint64 size, qint64 weight, bool plain);
    // Books the background copies finished so far; with `all`, waits for the rest.
    void collect_parallel(bool all = false);
    void settle(const ParallelCopies::Result& result);
    void set_folder_time(const QString& dst_path, const FileAttributes& attributes);
    void apply_deferred_times();
    // The listing of a folder: the scan's, when it kept it, else a fresh one.
    QList<Entry> listing_for_copy(const QString& folder);

    std::shared_ptr<Backend> src_owner_;
    std::shared_ptr<Backend> dst_owner_;
    Backend& src_;
    Backend& dst_;
    const SelectionRules& rules_;
    TransferOperation operation_;
    QString destination_;
    ConflictResolver resolver_;
    TransferProgress* progress_;
    EventPump* pump_;
    std::optional<ConflictChoice> apply_all_conflict_;
    qint64 files_done_ = 0;
    qint64 bytes_done_ = 0;
    qint64 total_files_ = 0;
    qint64 total_bytes_ = 0;
    qint64 processed_bytes_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<char[]> verify_buffer_;
    bool verify_ = false;
    bool verify_bytewise_ = false;
    QList<SkippedItem> skipped_;
    // Folder listings the scan read, each taken once by the copy that follows,
    // so a folder is read once per run. Kept up to a bound on the entries held;
    // folders past it are listed again.
    QHash<QString, QList<Entry>> scanned_;
    // New small files in folders the run made are copied on background threads
    // (two local disks only); the rest, and everything the user sees, stays here.
    std::unique_ptr<ParallelCopies> parallel_;
    bool parallel_possible_ = false;  // a copy between storages that allow it
    bool parallel_refused_ = false;   // the storage could not make files that way
    int submitted_since_collect_ = 0;
    // Times of finished folders whose files may still be being written.
    struct FolderTime {
        QString path;
        FileAttributes attributes;
    };
    std::vector<FolderTime> deferred_times_;
    static constexpr qint64 PARALLEL_MAX_SIZE = 1 << 20;  // larger files show their own progress
    static constexpr int PARALLEL_QUEUE = 256;
    qsizetype scanned_entries_ = 0;
    static constexpr qsizetype SCANNED_ENTRIES_KEPT = 200000;
};

}  // namespace velmor
