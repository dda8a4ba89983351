#pragma once

#include "core/app/prompter.h"
#include "core/operations/transfer_engine.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;

namespace velmor {

// The two-bar progress dialog of transfers and compression. Application-modal,
// so the window takes no input while the command runs; its "취소" button, Esc
// and the close button all ask the running command to stop, and only the
// command's end closes it.
class TransferProgressDialog final : public QDialog, public TransferProgress {
    Q_OBJECT

public:
    explicit TransferProgressDialog(QWidget* parent, const QString& title = QStringLiteral("복사/이동 진행"),
                                    const QString& caption = QStringLiteral("전체 작업"),
                                    const QString& scan_text = QStringLiteral("선택한 파일의 전체 크기를 계산하는 중..."));

    static int _ratio_value(qint64 done, qint64 total);

    void start_scan() override;
    void set_current_file(const QString& path, qint64 done, qint64 total) override;
    void set_total(qint64 done, qint64 total, qint64 files_done, qint64 files_total) override;
    bool cancel_requested() const override { return cancelled_; }
    void finish() override;

    // Esc: cancel, not hide.
    void reject() override;

    QLabel* detail_label() const { return detail_label_; }
    QLabel* file_label() const { return file_label_; }
    QLabel* total_label() const { return total_label_; }
    QProgressBar* file_bar() const { return file_bar_; }
    QProgressBar* total_bar() const { return total_bar_; }

Q_SIGNALS:
    void canceled();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void request_cancel();

    QString caption_;
    QString scan_text_;
    QLabel* detail_label_;
    QLabel* file_label_;
    QProgressBar* file_bar_;
    QLabel* total_label_;
    QProgressBar* total_bar_;
    bool cancelled_ = false;
    bool finished_ = false;
};

// Asks what to do with a destination file that exists already.
class ConflictDialog final : public QDialog {
    Q_OBJECT

public:
    ConflictDialog(const QString& source, const QString& destination, QWidget* parent);
    bool apply_all_checked() const;

    ConflictChoice choice = ConflictChoice::Cancel;

private:
    void _done(ConflictChoice answer);

    QCheckBox* apply_all_;
};

// A dropped file's name exists inside the archive: overwrite, rename or cancel.
class ZipConflictDialog final : public QDialog {
    Q_OBJECT

public:
    ZipConflictDialog(const QString& file_name, QWidget* parent);

    ZipConflictChoice choice = ZipConflictChoice::Cancel;
};

// Copy, move or cancel, for drops and saved jobs.
class OperationChoiceDialog final : public QDialog {
    Q_OBJECT

public:
    explicit OperationChoiceDialog(QWidget* parent, const QString& title = QStringLiteral("작업 선택"));

    std::optional<TransferOperation> operation;

private:
    void _choose(TransferOperation value);
};

}  // namespace velmor
