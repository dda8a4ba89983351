/*
 * Builds ZIP archives from a backend's selection and unpacks ZIP archives into a local folder.
 * CompressionEngine::run first walks each root through collect, which applies the selection rules
 * and fills files_, empty_dirs_ and skipped_ while adding progress weights into total_bytes_. It
 * then writes the empty folders and then the files into an archive under a fresh temporary name,
 * and renames that over the output only after commit. write_file streams each file through a read
 * callback that checks for cancellation and reports progress for every chunk. safe_extract_zip
 * checks every member's target and the declared total against free space before it writes
 * anything, then extracts each member to a temporary beside its target and renames it into place.
 */
#include "core/operations/zip_operations.h"

#include "core/app/event_pump.h"
#include "core/app/format.h"
#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_format.h"
#include "core/selection/selection_rules.h"
#include "platform/durable_file.h"
#include "platform/file_status.h"
#include "platform/temp_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace velmor {

// The archive being written, hidden from the header.
class ZipWriterAccess {
public:
    // run builds this only after create_empty has made an empty archive at the path, and calls
    // begin_edit on it before adding any member.
    explicit ZipWriterAccess(const QString& path) : archive(path, zip::Archive::Scratch{}) {}
    zip::Archive archive;
};

namespace {

// The name a root gets inside the archive: its backend basename with trailing slashes or
// backslashes chopped, e.g. "docs/" gives "docs"; when nothing is left, "root" is used.
QString member_base(const QString& root, const Backend& backend)
{
    QString name = backend.basename(root);
    while (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("root") : name;
}

}  // namespace

// backend_owner_ keeps the backend alive, so the backend_ reference stays valid for the whole run;
// rules_ is only a reference, so the SelectionRules object must outlive the engine.
CompressionEngine::CompressionEngine(std::shared_ptr<Backend> backend, const SelectionRules& rules,
                                     const QStringList& roots, const QString& output_zip, TransferProgress* progress,
                                     EventPump* pump)
    : backend_owner_(std::move(backend)), backend_(*backend_owner_), rules_(rules), roots_(roots), output_zip_(output_zip), progress_(progress), pump_(pump)
{
}

// Runs pending events first so a cancel request made in the UI can be recorded, then throws
// OperationCancelled if the progress object reports one; every unit of work calls this.
void CompressionEngine::check_cancel()
{
    if (pump_ != nullptr)
        pump_->pump();
    if (progress_ != nullptr && progress_->cancel_requested())
        throw OperationCancelled();
}

// Plans what the rules select under path, using member as its name in the archive, and returns
// whether anything (a file or an empty-folder entry) was added; folders recurse into the children
// whose subtree the rules need.
bool CompressionEngine::collect(const QString& path, const QString& member)
{
    check_cancel();
    // Path keys are compared rather than raw strings, so an output that lies inside a selected
    // root is not packed into itself, even when spelled differently.
    if (backend_.path_key(path) == backend_.path_key(output_zip_))
        return false;  // never the archive into itself
    if (backend_.is_dir(path)) {
        // A folder whose subtree the rules do not need is not listed at all.
        if (!rules_.subtree_needed(path))
            return false;
        bool added = false;
        for (const Entry& entry : backend_.list_entries(path)) {
            // Member names use '/' whatever the backend's separator is: member "docs" and entry
            // "a.txt" give "docs/a.txt".
            const QString child = member + QLatin1Char('/') + entry.name;
            if (entry.is_dir) {
                // The recursive call stands first in the ||, so it runs even after something was
                // added; with the operands swapped, later subfolders would be skipped.
                if (rules_.subtree_needed(entry.path))
                    added = collect(entry.path, child) || added;
            } else if (rules_.effective(entry.path) &&
                       backend_.path_key(entry.path) != backend_.path_key(output_zip_)) {
                // FIFOs, sockets and devices are never opened; their paths are kept for skipped().
                if (platform::is_special_file(entry.path)) {
                    skipped_.append(entry.path);
                    continue;
                }
                // A negative listing size means unknown, so the backend is asked; a failed lookup
                // also counts as 0, which keeps total_bytes_ from shrinking.
                const qint64 size = entry.size >= 0 ? entry.size : std::max<qint64>(0, backend_.size(entry.path));
                files_.push_back({entry.path, child, size});
                // Totals use the same TransferEngine weight that write_file adds once the file is
                // done, so done_bytes_ ends equal to total_bytes_.
                total_bytes_ += TransferEngine::progress_weight(size);
                added = true;
            }
        }
        // A selected folder that added no file and no subfolder is kept as a member ending in '/',
        // so it still appears in the archive.
        if (!added && rules_.effective(path)) {
            empty_dirs_.append(member + QLatin1Char('/'));
            added = true;
        }
        return added;
    }
    // A root that is not a folder follows the same selection and special-file rules, but its size
    // is always asked of the backend.
    if (!rules_.effective(path))
        return false;
    if (platform::is_special_file(path)) {
        skipped_.append(path);
        return false;
    }
    const qint64 size = std::max<qint64>(0, backend_.size(path));
    files_.push_back({path, member, size});
    total_bytes_ += TransferEngine::progress_weight(size);
    return true;
}

// add_member pulls the data through the callback until it returns 0 or less. Each chunk checks for
// cancel, which aborts the add mid-file, and reports progress clamped to the file's weight: with
// weight 100 and 150 bytes copied, part is 100, so a file that grew cannot push the total beyond
// its share.
void CompressionEngine::write_file(ZipWriterAccess& writer, const File& file)
{
    if (progress_ != nullptr)
        progress_->set_current_file(file.path, 0, file.size);
    // The time and mode are read through QFileInfo and the local file system using the backend
    // path, which matches the backend only when it is local.
    const QFileInfo info(file.path);
    const quint32 mode = zip::file_mode_bits(file.path);
    const qint64 weight = TransferEngine::progress_weight(file.size);
    std::unique_ptr<ReadStream> in = backend_.open_read(file.path);
    qint64 copied = 0;
    writer.archive.add_member(file.member, info.lastModified(), mode, [&](char* buffer, qint64 max) -> qint64 {
        check_cancel();
        const qint64 got = in->read(buffer, max);
        if (got > 0) {
            copied += got;
            if (progress_ != nullptr) {
                // When the planned size is 0, the bytes copied so far serve as the file's total,
                // so the current count never exceeds it.
                progress_->set_current_file(file.path, copied, file.size > 0 ? file.size : copied);
                const qint64 part = file.size > 0 ? std::min(weight, copied) : weight;
                progress_->set_total(std::min(total_bytes_, done_bytes_ + part), total_bytes_, files_done_,
                                     static_cast<qint64>(files_.size()));
            }
        }
        return got;
    });
    // Once the stream is closed, the counters move by the file's full weight, whatever the chunks
    // reported.
    in->close();
    ++files_done_;
    done_bytes_ += weight;
    if (progress_ != nullptr) {
        progress_->set_current_file(file.path, file.size, file.size);
        progress_->set_total(done_bytes_, total_bytes_, files_done_, static_cast<qint64>(files_.size()));
    }
}

// Meant to run once per engine: it plans, writes, then replaces the output, and the planned lists
// stay readable afterwards. It returns the files written and done_bytes_, which equals
// total_bytes_ on success.
std::pair<qint64, qint64> CompressionEngine::run()
{
    // The destructor calls finish() on every way out of run, whether normal, cancelled or failing,
    // because it also runs while an exception unwinds.
    struct Finish {
        TransferProgress* progress;
        ~Finish()
        {
            if (progress != nullptr)
                progress->finish();
        }
    } finish{progress_};
    if (progress_ != nullptr)
        progress_->start_scan();
    // collect's result is ignored: a root that adds nothing just contributes no members.
    for (const QString& root : roots_)
        collect(root, member_base(root, backend_));
    if (progress_ != nullptr)
        progress_->set_total(0, total_bytes_, 0, static_cast<qint64>(files_.size()));

    // A fresh, exclusively created name: an existing file or link of any name
    // beside the output is never written through or removed.
    QString reason;
    // The temporary is made in the output's own folder, so the final replace stays within that
    // folder.
    const QString temporary = platform::create_temp_file(QFileInfo(output_zip_).absolutePath(), &reason);
    if (temporary.isEmpty())
        throw UserError(QStringLiteral("ZIP 파일을 만들 수 없습니다: %1 (%2)").arg(output_zip_, reason));
    try {
        zip::Archive::create_empty(temporary);
        ZipWriterAccess writer(temporary);
        writer.archive.begin_edit();
        // Empty folders go in before the files; each gets the current time, since the plan keeps
        // no folder times.
        for (const QString& dir : empty_dirs_) {
            check_cancel();
            writer.archive.add_directory(dir, QDateTime::currentDateTime());
        }
        for (const File& file : files_) {
            check_cancel();
            write_file(writer, file);
        }
        // Only after commit is the temporary a finished archive; any exception before that point
        // removes it.
        writer.archive.commit();
    } catch (const std::runtime_error& error) {
        QFile::remove(temporary);
        throw UserError(QString::fromUtf8(error.what()));
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    // If the replace fails, the temporary is removed and the existing output stays as it was; the
    // failure reason is not included in the message.
    if (!platform::replace_file(temporary, output_zip_, &reason)) {
        QFile::remove(temporary);
        throw UserError(QStringLiteral("ZIP 파일을 저장할 수 없습니다: ") + output_zip_);
    }
    // Sets the done total to the planned one for the last progress report and for the return
    // value.
    done_bytes_ = total_bytes_;
    if (progress_ != nullptr)
        progress_->set_total(done_bytes_, total_bytes_, files_done_, static_cast<qint64>(files_.size()));
    return {files_done_, done_bytes_};
}

namespace {

// True for a symbolic link, and also for a junction, which QFileInfo reports only on Windows.
bool is_link(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

// Writes one member to a fresh temporary file in `folder` and returns its path;
// the temporary is gone again when anything fails.
QString extract_to_temporary(zip::Archive& archive, const zip::Member& member, const QString& folder,
                             const QString& target)
{
    QString reason;
    const QString temporary = platform::create_temp_file(folder, &reason);
    if (temporary.isEmpty())
        throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(target, reason));
    QFile out(temporary);
    try {
        if (!out.open(QIODevice::WriteOnly))
            throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(target, out.errorString()));
        std::unique_ptr<zip::MemberReader> in = archive.open_member(member);
        // One 1 MiB buffer is reused for every read of this member.
        QByteArray buffer(1048576, Qt::Uninitialized);
        // A short write throws at once; the loop ends when the reader returns 0 or less.
        for (qint64 got; (got = in->read(buffer.data(), buffer.size())) > 0;)
            if (out.write(buffer.constData(), got) != got)
                throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(target, out.errorString()));
        // The data is flushed before the time is set, so no buffered write lands after the
        // modification time is stamped.
        if (!out.flush())
            throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(target, out.errorString()));
        const double mtime = member.mtime();
        // Only a positive member time is applied, and fractions of a second are dropped.
        if (mtime > 0)
            out.setFileTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(mtime)), QFileDevice::FileModificationTime);
        out.close();
    } catch (const UserError&) {
        // Each failure path closes and removes the temporary before the exception leaves. A
        // UserError passes through as it is, other std exceptions become UserError, and anything
        // else is rethrown.
        out.close();
        QFile::remove(temporary);
        throw;
    } catch (const std::exception& error) {
        out.close();
        QFile::remove(temporary);
        throw UserError(QString::fromUtf8(error.what()));
    } catch (...) {
        out.close();
        QFile::remove(temporary);
        throw;
    }
    return temporary;
}

}  // namespace

// Works in two passes. The first maps every member to a target under dest and refuses the whole
// archive for one that lands outside or below a link, then compares the sum of the declared sizes
// with the free space. The second pass creates folders and writes files in member order, using the
// targets from the first pass.
QStringList safe_extract_zip(const QString& archive_path, const QString& dest_dir, EventPump* pump)
{
    // The absolute, cleaned destination makes the prefix comparisons exact.
    const QString dest = QDir::cleanPath(QDir(dest_dir).absolutePath());
    // "/" and "D:/" already end with the separator.
    const QString prefix = dest.endsWith(QLatin1Char('/')) ? dest : dest + QLatin1Char('/');
    std::unique_ptr<zip::Archive> archive;
    try {
        // Errors raised while opening the archive reach the caller as UserError.
        archive = std::make_unique<zip::Archive>(archive_path);
    } catch (const std::exception& error) {
        throw UserError(QString::fromUtf8(error.what()));
    }
    // Every member is checked before anything is written.
    const auto& members = archive->members();
    std::vector<QString> targets;
    quint64 declared = 0;
    for (const zip::Member& member : members) {
        QString name = member.name;
        // Backslashes count as separators too, and empty parts are dropped, so a leading '/'
        // cannot make a path absolute: "/etc/x" becomes prefix + "etc/x".
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // cleanPath resolves "..": with dest "/d", the name "a/../../x" becomes "/x" and fails the
        // prefix test. A name that reduces to dest itself passes.
        const QString target = QDir::cleanPath(prefix + parts.join(QLatin1Char('/')));
        if (target != dest && !target.startsWith(prefix))
            throw UserError(QStringLiteral("안전하지 않은 ZIP 경로입니다: ") + member.name);
        // A folder below the destination that is a link would carry the member elsewhere.
        const QStringList below = target.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString walked = dest;
        // For a file only its parent folders are checked (the loop stops one part short); for a
        // folder the last part is checked as well. The file "a/b/c.txt" checks dest/a and
        // dest/a/b.
        for (qsizetype i = 0; i + (member.is_directory() ? 0 : 1) < below.size(); ++i) {
            walked = QDir::cleanPath(walked + QLatin1Char('/') + below.at(i));
            if (is_link(walked))
                throw UserError(QStringLiteral("안전하지 않은 ZIP 경로입니다: ") + member.name);
        }
        targets.push_back(target);
        // declared adds the uncompressed sizes of files only, in unsigned 64 bits.
        if (!member.is_directory())
            declared += member.uncompressed_size;
    }
    // The check is skipped when the volume cannot be queried; the needed size is capped at
    // INT64_MAX before human_size formats it.
    const QStorageInfo storage(dest);
    if (storage.isValid() && storage.isReady() && storage.bytesAvailable() >= 0 &&
        declared > static_cast<quint64>(storage.bytesAvailable()))
        throw UserError(QStringLiteral("디스크 공간이 부족합니다: 압축을 풀려면 %1가 필요하지만 %2만 남아 있습니다.")
                            .arg(human_size(static_cast<qint64>(std::min<quint64>(declared, INT64_MAX))),
                                 human_size(storage.bytesAvailable())));

    QStringList skipped;
    for (size_t i = 0; i < members.size(); ++i) {
        // Events are pumped once per member to keep the UI responsive; this pass has no cancel
        // check.
        if (pump != nullptr)
            pump->pump();
        const zip::Member& member = members[i];
        const QString& target = targets[i];
        if (member.is_directory()) {
            if (!QDir().mkpath(target))
                throw UserError(QStringLiteral("폴더를 만들 수 없습니다: ") + target);
            continue;
        }
        // A file whose name reduces to the destination itself, such as "./", would replace the
        // folder, so it is skipped and not listed.
        if (target == dest)
            continue;
        // Parent folders are made before the special-file test, so they exist even when the member
        // is then skipped.
        const QString folder = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(folder))
            throw UserError(QStringLiteral("폴더를 만들 수 없습니다: ") + folder);
        // An existing FIFO, socket or device at the target is neither opened nor replaced; its
        // path goes into the result.
        if (platform::is_special_file(target)) {
            skipped.append(target);
            continue;
        }
        // The temporary is made in the target's own folder, so the rename below stays within that
        // folder.
        const QString temporary = extract_to_temporary(*archive, member, folder, target);
        // Renaming replaces a link itself, never writes through it.
        QString reason;
        // If the replace fails, the temporary is removed and whatever was at the target stays as
        // it was.
        if (!platform::replace_file(temporary, target, &reason)) {
            QFile::remove(temporary);
            throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(target, reason));
        }
    }
    return skipped;
}

}  // namespace velmor
