#pragma once

#include "core/operations/transfer_engine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace velmor {

class Backend;
class EventPump;
class SelectionRules;

// Writes the checked selection of a local backend into a new ZIP file. The
// archive is built under a fresh temporary name beside the output and renamed
// into place only when complete, so a failed or cancelled run leaves no partial
// ZIP (and an existing file of that name untouched). FIFOs, sockets and device
// files are never opened: they are left out and listed in skipped().
class CompressionEngine final {
public:
    // Shares the backend for the whole run, like the transfer engine.
    CompressionEngine(std::shared_ptr<Backend> backend, const SelectionRules& rules, const QStringList& roots,
                      const QString& output_zip, TransferProgress* progress, EventPump* pump);

    // (files written, total weight). Raises OperationCancelled or UserError.
    std::pair<qint64, qint64> run();

    struct File {
        QString path;
        QString member;
        qint64 size;
    };
    const std::vector<File>& files() const { return files_; }
    const QStringList& empty_dirs() const { return empty_dirs_; }
    // Paths left out because they are not regular files.
    const QStringList& skipped() const { return skipped_; }

private:
    void check_cancel();
    bool collect(const QString& path, const QString& member);
    void write_file(class ZipWriterAccess& archive, const File& file);

    std::shared_ptr<Backend> backend_owner_;
    Backend& backend_;
    const SelectionRules& rules_;
    QStringList roots_;
    QString output_zip_;
    TransferProgress* progress_;
    EventPump* pump_;
    std::vector<File> files_;
    QStringList empty_dirs_;
    QStringList skipped_;
    qint64 total_bytes_ = 0;
    qint64 done_bytes_ = 0;
    qint64 files_done_ = 0;
};

// Unpacks a ZIP into a local folder after checking every member's path: one that
// would land outside the folder, or below a symbolic link inside it, refuses the
// whole archive before anything is written, and so does a declared total larger
// than the free space. Members stored from symbolic links are written as regular
// files holding the link text, so nothing extracted can lead outside the folder.
// Each member is written to a fresh temporary file beside its target and renamed
// over it only once its CRC matched, so an existing file stays as it was when a
// member fails. Targets that are FIFOs, sockets or device files are left alone;
// the result lists their paths.
QStringList safe_extract_zip(const QString& archive, const QString& dest_dir, EventPump* pump = nullptr);

}  // namespace velmor
