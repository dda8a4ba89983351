#pragma once

#include "core/operations/transfer_engine.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QProgressBar;

namespace velmor {

// The two-bar progress dialog of transfers and compression. Application-modal;
// its "취소" button asks the running command to stop.
class TransferProgressDialog final : public QDialog, public TransferProgress {
    Q_OBJECT

public:
    explicit TransferProgressDialog(QWidget* parent, const QString& title = QStringLiteral("복사/이동 진행"),
                                    const QString& caption = QStringLiteral("전체 작업"));

    static int _ratio_value(qint64 done, qint64 total);

    void start_scan() override;
    void set_current_file(const QString& path, qint64 done, qint64 total) override;
    void set_total(qint64 done, qint64 total, qint64 files_done, qint64 files_total) override;
    bool cancel_requested() const override { return cancelled_; }
    void finish() override { close(); }

    QLabel* detail_label() const { return detail_label_; }
    QLabel* file_label() const { return file_label_; }
    QLabel* total_label() const { return total_label_; }
    QProgressBar* file_bar() const { return file_bar_; }
    QProgressBar* total_bar() const { return total_bar_; }

Q_SIGNALS:
    void canceled();

private:
    QString caption_;
    QLabel* detail_label_;
    QLabel* file_label_;
    QProgressBar* file_bar_;
    QLabel* total_label_;
    QProgressBar* total_bar_;
    bool cancelled_ = false;
};

// Asks what to do with a destination file that exists already.
class ConflictDialog final : public QDialog {
    Q_OBJECT

public:
    ConflictDialog(const QString& source, const QString& destination, QWidget* parent);
    bool apply_all_checked() const;

    QString choice = QStringLiteral("cancel");

private:
    void _done(const QString& answer);

    QCheckBox* apply_all_;
};

// A dropped file's name exists inside the archive: overwrite, rename or cancel.
class ZipConflictDialog final : public QDialog {
    Q_OBJECT

public:
    ZipConflictDialog(const QString& file_name, QWidget* parent);

    QString choice = QStringLiteral("cancel");
};

// Copy, move or cancel, for drops and saved jobs.
class OperationChoiceDialog final : public QDialog {
    Q_OBJECT

public:
    explicit OperationChoiceDialog(QWidget* parent, const QString& title = QStringLiteral("작업 선택"));

    QString operation;

private:
    void _choose(const QString& value);
};

}  // namespace velmor
