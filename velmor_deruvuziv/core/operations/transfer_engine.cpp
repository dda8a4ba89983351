#include "core/operations/transfer_engine.h"

#include "core/app/event_pump.h"
#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/selection/selection_rules.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace velmor {
namespace {

// Closes the dialog however the run ends.
struct FinishProgress {
    TransferProgress* progress;
    ~FinishProgress()
    {
        if (progress != nullptr)
            progress->finish();
    }
};

// Fills `buffer` as far as the stream goes, since a read may return less than asked.
qint64 read_fully(ReadStream& in, char* buffer, qint64 max)
{
    qint64 total = 0;
    while (total < max) {
        const qint64 got = in.read(buffer + total, max - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

}  // namespace

TransferEngine::TransferEngine(std::shared_ptr<Backend> src, std::shared_ptr<Backend> dst, const SelectionRules& rules,
                               TransferOperation operation, const QString& destination, ConflictResolver resolve_conflict,
                               TransferProgress* progress, EventPump* pump)
    : src_owner_(std::move(src)), dst_owner_(std::move(dst)), src_(*src_owner_), dst_(*dst_owner_), rules_(rules),
      operation_(operation), destination_(dst_.normalize(destination)),
      resolver_(std::move(resolve_conflict)), progress_(progress), pump_(pump)
{
}

void TransferEngine::check_cancel()
{
    if (pump_ != nullptr)
        pump_->pump();
    if (progress_ != nullptr && progress_->cancel_requested())
        throw OperationCancelled();
}

std::pair<qint64, qint64> TransferEngine::run()
{
    FinishProgress finish{progress_};
    const QStringList roots = rules_.selected_roots();
    if (roots.isEmpty())
        throw UserError(QStringLiteral("선택된 파일/폴더가 없습니다."));
    // Refused before anything is made, so a refused copy leaves no folder behind
    // in the source.
    validate_destination(roots);
    verify_bytewise_ = src_.kind() == QLatin1String("local") && dst_.kind() == QLatin1String("local");
    dst_.ensure_dir(destination_);
    prepare_totals(roots);
    parallel_possible_ =
        operation_ == TransferOperation::Copy && !verify_ && dst_.creates_files_concurrently_from(src_);
    try {
        for (const QString& root : roots) {
            check_cancel();
            process_node(root, dst_.join(destination_, src_.basename(root)));
        }
        collect_parallel(true);
    } catch (...) {
        // Files not started are not made; those running end whole or not at all.
        if (parallel_ != nullptr)
            parallel_->stop();
        parallel_.reset();
        apply_deferred_times();
        throw;
    }
    parallel_.reset();
    processed_bytes_ = total_bytes_;
    if (progress_ != nullptr)
        progress_->set_total(processed_bytes_, total_bytes_, files_done_, total_files_);
    return {files_done_, bytes_done_};
}

bool TransferEngine::same_path(const QString& a, const QString& b) const
{
    return dst_.path_key(a) == dst_.path_key(b);
}

void TransferEngine::validate_destination(const QStringList& roots)
{
    if (!src_.same_target(dst_))
        return;
    for (const QString& root : roots) {
        const QString final_destination = dst_.join(destination_, src_.basename(root));
        const bool folder = src_.is_dir(root);
        // For folders the paths are compared with links resolved too: a
        // destination reached through a link into the source is still inside it,
        // and copying there would nest the source in itself without end.
        const QString real_root = folder ? src_.real_path(root) : QString();
        if (same_path(final_destination, root) || (folder && same_path(dst_.real_path(final_destination), real_root)))
            throw UserError(QStringLiteral("원본과 대상이 같습니다.\n원본: %1\n대상: %2\n반대쪽 패널의 대상 폴더를 다른 "
                                           "위치로 선택하세요.")
                                .arg(root, final_destination));
        if (folder && (src_.is_ancestor(root, destination_, true) ||
                       src_.is_ancestor(real_root, dst_.real_path(destination_), true)))
            throw UserError(QStringLiteral("원본 폴더 내부로는 복사/이동할 수 없습니다.\n원본: %1\n대상: %2")
                                .arg(root, destination_));
    }
}

void TransferEngine::prepare_totals(const QStringList& roots)
{
    total_files_ = 0;
    total_bytes_ = 0;
    if (progress_ != nullptr)
        progress_->start_scan();
    if (pump_ != nullptr)
        pump_->pump();
    for (const QString& root : roots) {
        const auto [count, weight] = scan_selected(root);
        total_files_ += count;
        total_bytes_ += weight;
    }
    if (progress_ != nullptr)
        progress_->set_total(0, total_bytes_, 0, total_files_);
}

bool TransferEngine::all_selected(const QString& folder) const
{
    return rules_.effective(folder) && !rules_.has_descendant_state(folder, false);
}

std::pair<qint64, qint64> TransferEngine::scan_selected(const QString& path, bool whole)
{
    check_cancel();
    if (!src_.exists(path))
        return {0, 0};
    if (src_.is_dir(path)) {
        if (!whole && !rules_.subtree_needed(path))
            return {0, 0};
        whole = whole || all_selected(path);
        qint64 count = 0;
        qint64 weight = 0;
        // Sizes of every file, whatever the folder's size, so the totals weigh
        // files as the copy will.
        const QList<Entry> entries = src_.list_entries_full(path);
        if (scanned_entries_ + entries.size() <= SCANNED_ENTRIES_KEPT) {
            scanned_.insert(path, entries);
            scanned_entries_ += entries.size();
        }
        for (const Entry& entry : entries) {
            if (entry.is_dir) {
                if (whole || rules_.subtree_needed(entry.path)) {
                    const auto [c, w] = scan_selected(entry.path, whole);
                    count += c;
                    weight += w;
                }
            } else if (whole || rules_.effective(entry.path)) {
                count += 1;
                weight += progress_weight(entry.size >= 0 ? entry.size : src_.size(entry.path));
            }
        }
        return {count, weight};
    }
    if (!whole && !rules_.effective(path))
        return {0, 0};
    return {1, progress_weight(src_.size(path))};
}

void TransferEngine::process_node(const QString& src_path, const QString& dst_path, bool whole)
{
    check_cancel();
    if (!src_.exists(src_path)) {
        // A listed name that was not valid in the storage's encoding comes back
        // with replacement characters and cannot be reached: say so rather than
        // leave it out silently.
        if (src_path.contains(QChar::ReplacementCharacter))
            throw UserError(QStringLiteral("이름을 읽을 수 없습니다: %1").arg(src_path));
        return;
    }
    if (!src_.is_dir(src_path)) {
        if (whole || rules_.effective(src_path))
            process_file(src_path, dst_path, src_.size(src_path));
        return;
    }
    if (!whole && !rules_.subtree_needed(src_path))
        return;
    whole = whole || all_selected(src_path);
    // Only a folder this copy makes takes the source's time; one merged into
    // keeps its own.
    const bool created = !dst_.exists(dst_path);
    dst_.ensure_dir(dst_path);
    const QList<Entry> entries = listing_for_copy(src_path);
    for (const Entry& entry : entries) {
        const QString target = dst_.join(dst_path, entry.name);
        if (entry.is_dir) {
            if (whole || rules_.subtree_needed(entry.path))
                process_node(entry.path, target, whole);
        } else if (whole || rules_.effective(entry.path)) {
            try {
                process_file(entry.path, target, entry.size, created, entry.is_file);
            } catch (const BackendError& error) {
                if (!gone_since_listed(error.kind(), entry.path))
                    throw;
                drop_from_totals(progress_weight(entry.size));
            }
        }
    }
    if (created) {
        // Last, since every entry written into the folder moved its time.
        FileAttributes attributes = src_.file_attributes(src_path);
        attributes.permissions = -1;  // a folder's mode could lock out a later merge into it
        set_folder_time(dst_path, attributes);
    }
    if (operation_ == TransferOperation::Move && (whole || rules_.effective(src_path))) {
        try {
            if (src_.is_empty_dir(src_path))
                src_.remove_dir(src_path);
        } catch (const std::exception&) {
            // Entries that were not selected keep the folder in place.
        }
    }
}

QList<Entry> TransferEngine::listing_for_copy(const QString& folder)
{
    // A file added after the scan is not part of this run: the scan decided
    // what the run copies and what its totals count.
    const auto kept = scanned_.find(folder);
    if (kept != scanned_.end()) {
        QList<Entry> entries = std::move(*kept);
        scanned_.erase(kept);
        return entries;
    }
    try {
        return src_.list_entries_full(folder);
    } catch (const UserError& error) {
        throw UserError(QStringLiteral("폴더 읽기 실패: %1\n%2").arg(folder, error.message()));
    }
}

ConflictChoice TransferEngine::resolve_conflict(const QString& src_path, const QString& dst_path)
{
    if (apply_all_conflict_)
        return *apply_all_conflict_;
    const ConflictAnswer answer = resolver_ ? resolver_(src_path, dst_path) : ConflictAnswer{};
    // Cancel ends the run, so there is nothing to remember it for.
    if (answer.apply_all && answer.choice != ConflictChoice::Cancel)
        apply_all_conflict_ = answer.choice;
    return answer.choice;
}

void TransferEngine::process_file(const QString& src_path, const QString& dst_path, qint64 known_size,
                                  bool fresh_folder, bool plain)
{
    check_cancel();
    const qint64 size = known_size >= 0 ? known_size : src_.size(src_path);
    const qint64 weight = progress_weight(size);
    // Nothing stands yet in a folder this run has just made, so the one-step
    // copy goes without asking first; it refuses a name that does stand there
    // after all (two names one on a case-folding file system), and then the
    // usual check below takes over. A file handed to the background copies
    // shows in the progress once it is done, so the file bar and its label
    // always speak of the same file.
    const bool fresh_copy = fresh_folder && !verify_ && operation_ == TransferOperation::Copy;
    if (fresh_copy && copy_in_parallel(src_path, dst_path, size, weight, plain))
        return;
    if (progress_ != nullptr)
        progress_->set_current_file(src_path, 0, std::max<qint64>(0, size));
    if (!plain && src_.is_special_file(src_path)) {
        skip_special(src_path, weight);
        return;
    }

    if (fresh_copy) {
        try {
            if (create_new_copy(src_path, dst_path, size, weight))
                return;
        } catch (const BackendError& error) {
            if (error.kind() != BackendError::Kind::AlreadyExists)
                throw;
        }
    }
    const bool replacing = dst_.exists(dst_path);
    if (replacing) {
        const ConflictChoice action = resolve_conflict(src_path, dst_path);
        if (action == ConflictChoice::Skip) {
            ++files_done_;
            if (progress_ != nullptr)
                progress_->set_current_file(src_path, std::max<qint64>(0, size), std::max<qint64>(0, size));
            advance_total(weight);
            return;
        }
        if (action != ConflictChoice::Overwrite)
            throw OperationCancelled();
        if (dst_.is_dir(dst_path))
            throw UserError(QStringLiteral("대상에 같은 이름의 폴더가 있습니다."));
        // The old file is replaced only once the new one is complete (below).
    }

    if (operation_ == TransferOperation::Move && src_.can_rename_to(dst_)) {
        try {
            dst_.ensure_dir(dst_.dirname(dst_path));
            src_.rename(src_path, dst_path);
            ++files_done_;
            const qint64 moved = dst_.size(dst_path);
            if (moved > 0)
                bytes_done_ += moved;
            if (progress_ != nullptr)
                progress_->set_current_file(src_path, std::max<qint64>(0, size), std::max<qint64>(0, size));
            advance_total(weight);
            return;
        } catch (const UserError&) {
            // Another volume or a refusing server: copy instead.
        }
    }
    if (replacing || verify_ || !create_new_copy(src_path, dst_path, size, weight))
        stream_copy(src_path, dst_path, size, weight);
    if (operation_ == TransferOperation::Move)
        src_.remove_file(src_path);
}

void TransferEngine::skip_special(const QString& src_path, qint64 weight)
{
    skipped_.append({src_path, QStringLiteral("일반 파일이 아니어서 건너뛰었습니다 (FIFO, 소켓, 장치 파일)")});
    // The scan counted it as a file; it is not one, so it leaves the count.
    drop_from_totals(weight);
}

bool TransferEngine::copy_in_parallel(const QString& src_path, const QString& dst_path, qint64 size, qint64 weight,
                                      bool plain)
{
    if (!parallel_possible_ || parallel_refused_ || !plain || size > PARALLEL_MAX_SIZE)
        return false;
    if (parallel_ == nullptr) {  // started with the first such file, so a single file starts no threads
        try {
            parallel_ = std::make_unique<ParallelCopies>(
                src_, dst_, std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4));
        } catch (const std::system_error&) {
            parallel_refused_ = true;  // no thread to be had: every file is copied here
            return false;
        }
    }
    parallel_->submit({src_path, dst_path, size, weight});
    // Booked in batches: each look at the finished ones takes the shared lock.
    if (++submitted_since_collect_ >= 16) {
        submitted_since_collect_ = 0;
        collect_parallel();
    }
    while (parallel_->outstanding() >= PARALLEL_QUEUE) {
        parallel_->wait_for_finished(PARALLEL_QUEUE / 2, 50);
        check_cancel();
        collect_parallel();
    }
    return true;
}

void TransferEngine::collect_parallel(bool all)
{
    if (parallel_ == nullptr)
        return;
    for (;;) {
        for (const ParallelCopies::Result& result : parallel_->take_finished())
            settle(result);
        if (parallel_->outstanding() == 0) {
            apply_deferred_times();
            return;
        }
        if (!all)
            return;
        parallel_->wait_for_finished(parallel_->outstanding(), 50);
        check_cancel();
    }
}

void TransferEngine::settle(const ParallelCopies::Result& result)
{
    const ParallelCopies::Job& job = result.job;
    switch (result.outcome) {
    case ParallelCopies::Outcome::Done:
        ++files_done_;
        bytes_done_ += result.copied;
        if (progress_ != nullptr)
            progress_->set_current_file(job.source, result.copied, job.size > 0 ? job.size : result.copied);
        advance_total(job.weight);
        return;
    case ParallelCopies::Outcome::Unsupported:
        // The storage cannot make files that way: this one and the rest are
        // copied here.
        parallel_refused_ = true;
        [[fallthrough]];
    case ParallelCopies::Outcome::Exists:
        // Also a name that turned up in the fresh folder after all: it is
        // asked about as usual.
        try {
            process_file(job.source, job.target, job.size, false, true);
        } catch (const BackendError& error) {
            if (!gone_since_listed(error.kind(), job.source))
                throw;
            drop_from_totals(job.weight);
        }
        return;
    case ParallelCopies::Outcome::Failed:
        if (gone_since_listed(result.kind, job.source)) {
            drop_from_totals(job.weight);
            return;
        }
        throw BackendError(result.kind, result.message);
    case ParallelCopies::Outcome::Dropped:
        return;
    }
}

void TransferEngine::set_folder_time(const QString& dst_path, const FileAttributes& attributes)
{
    // Files still being written into the folder would move its time again.
    if (parallel_ != nullptr && parallel_->outstanding() > 0)
        deferred_times_.push_back({dst_path, attributes});
    else
        dst_.set_file_attributes(dst_path, attributes);
}

void TransferEngine::apply_deferred_times()
{
    for (const FolderTime& folder : deferred_times_)
        dst_.set_file_attributes(folder.path, folder.attributes);
    deferred_times_.clear();
}

bool TransferEngine::gone_since_listed(BackendError::Kind kind, const QString& src_path) const
{
    // Moved or deleted by someone else since it was listed: there is nothing
    // left to copy, and the rest goes on. A name that could not be read is
    // never found either, and is reported instead.
    return kind == BackendError::Kind::NotFound && !src_.exists(src_path) &&
           !src_path.contains(QChar::ReplacementCharacter);
}

void TransferEngine::drop_from_totals(qint64 weight)
{
    total_files_ = std::max(files_done_, total_files_ - 1);
    advance_total(weight);
}

void TransferEngine::place_over(const QString& temporary, const QString& dst_path)
{
    try {
        dst_.rename(temporary, dst_path);
    } catch (const UserError&) {
        // A backend whose rename cannot replace a file: make room, then rename.
        if (!dst_.exists(dst_path) || dst_.is_dir(dst_path))
            throw;
        dst_.remove_file(dst_path);
        dst_.rename(temporary, dst_path);
    }
}

bool TransferEngine::create_new_copy(const QString& src_path, const QString& dst_path, qint64 known_size, qint64 weight)
{
    qint64 copied = 0;
    const bool created = dst_.create_file_from(src_, src_path, dst_path, [&](qint64 now) {
        copied = now;
        show_block(src_path, copied, known_size, weight);
        check_cancel();
    });
    if (!created)
        return false;
    ++files_done_;
    bytes_done_ += copied;
    if (progress_ != nullptr)
        progress_->set_current_file(src_path, copied, known_size > 0 ? known_size : copied);
    advance_total(weight);
    return true;
}

void TransferEngine::stream_copy(const QString& src_path, const QString& dst_path, qint64 known_size, qint64 weight)
{
    QString temporary;
    qint64 copied = 0;
    try {
        temporary = dst_.create_temporary_file(dst_.dirname(dst_path));
        copied = copy_contents(src_path, temporary, known_size, weight);
        if (verify_)
            verify_copy(src_path, temporary, dst_path);
        place_over(temporary, dst_path);
    } catch (...) {
        try {
            if (!temporary.isEmpty() && dst_.exists(temporary))
                dst_.remove_file(temporary);
        } catch (const std::exception&) {
            // Nothing more can be done about a temporary file that will not go.
        }
        throw;
    }
    ++files_done_;
    bytes_done_ += copied;
    if (progress_ != nullptr)
        progress_->set_current_file(src_path, copied, known_size > 0 ? known_size : copied);
    advance_total(weight);
}

qint64 TransferEngine::copy_contents(const QString& src_path, const QString& temporary, qint64 known_size,
                                     qint64 weight)
{
    qint64 copied = 0;
    const bool direct = dst_.copy_file_from(src_, src_path, temporary, [&](qint64 now) {
        copied = now;
        show_block(src_path, copied, known_size, weight);
        check_cancel();
    });
    if (direct)
        return copied;

    std::unique_ptr<ReadStream> in = src_.open_read(src_path);
    std::unique_ptr<WriteStream> out = dst_.open_write(temporary);
    if (!buffer_)
        buffer_.reset(new char[static_cast<size_t>(CHUNK_SIZE)]);  // once per run, not once per file
    for (;;) {
        check_cancel();
        const qint64 got = in->read(buffer_.get(), CHUNK_SIZE);
        if (got <= 0)
            break;
        out->write(buffer_.get(), got);
        copied += got;
        show_block(src_path, copied, known_size, weight);
        if (pump_ != nullptr)
            pump_->pump();
    }
    in->close();
    out->close();
    // Set once the content is complete, since writing would move the time again.
    dst_.set_file_attributes(temporary, src_.file_attributes(src_path));
    return copied;
}

void TransferEngine::show_block(const QString& src_path, qint64 copied, qint64 known_size, qint64 weight)
{
    if (progress_ == nullptr)
        return;
    progress_->set_current_file(src_path, copied, known_size > 0 ? known_size : copied);
    // A file counts whole only once it is in place (advance_total), so the
    // overall bar cannot read full while the last file is still being written.
    const qint64 part = std::max<qint64>(0, std::min(weight - 1, copied));
    progress_->set_total(std::min(total_bytes_, processed_bytes_ + part), total_bytes_, files_done_, total_files_);
}

// Runs on the temporary, before it takes the user's name: a copy that does not
// match never stands in for the file and never replaces the one already there.
void TransferEngine::verify_copy(const QString& src_path, const QString& temporary, const QString& dst_path)
{
    const auto mismatch = [&] {
        return UserError(
            QStringLiteral("검증 실패: 복사한 파일이 원본과 다릅니다.\n원본: %1\n대상: %2").arg(src_path, dst_path));
    };
    if (!buffer_)
        buffer_.reset(new char[static_cast<size_t>(CHUNK_SIZE)]);
    if (!verify_buffer_)
        verify_buffer_.reset(new char[static_cast<size_t>(CHUNK_SIZE)]);
    if (verify_bytewise_) {
        std::unique_ptr<ReadStream> original = src_.open_read(src_path);
        std::unique_ptr<ReadStream> copy = dst_.open_read(temporary);
        for (;;) {
            check_cancel();
            const qint64 got = read_fully(*original, buffer_.get(), CHUNK_SIZE);
            const qint64 back = read_fully(*copy, verify_buffer_.get(), CHUNK_SIZE);
            if (got != back || std::memcmp(buffer_.get(), verify_buffer_.get(), static_cast<size_t>(got)) != 0)
                throw mismatch();
            if (got == 0)
                break;
        }
        original->close();
        copy->close();
        return;
    }
    // Remote storage is read one side after the other, each through a digest,
    // rather than holding two transfers open in step.
    const auto digest = [this](Backend& backend, const QString& path) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::unique_ptr<ReadStream> in = backend.open_read(path);
        for (;;) {
            check_cancel();
            const qint64 got = in->read(verify_buffer_.get(), CHUNK_SIZE);
            if (got <= 0)
                break;
            hash.addData(QByteArrayView(verify_buffer_.get(), got));
        }
        in->close();
        return hash.result();
    };
    if (digest(src_, src_path) != digest(dst_, temporary))
        throw mismatch();
}

void TransferEngine::advance_total(qint64 amount)
{
    processed_bytes_ += std::max<qint64>(0, amount);
    if (total_bytes_ > 0)
        processed_bytes_ = std::min(processed_bytes_, total_bytes_);
    if (progress_ != nullptr)
        progress_->set_total(processed_bytes_, total_bytes_, files_done_, total_files_);
}

}  // namespace velmor
