#pragma once

#include "core/update/update_client.h"
#include "gui/app/theme.h"

#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <optional>

class QPlainTextEdit;

class QPushButton;

namespace velmor {

// The start-up offer of a newer version with its history: "업데이트" accepts,
// "나중에" or closing rejects.
class UpdateDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateDialog)

public:
    UpdateDialog(const QString& current_version, const QString& latest_version, const QString& history,
                 const UiColors& colors, QWidget* parent = nullptr);

    QPlainTextEdit* history_box() const { return history_; }
    QPushButton* later_button() const { return later_; }
    QPushButton* update_button() const { return update_; }

private:
    QPlainTextEdit* history_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* update_ = nullptr;
};

// A download's progress dialog: a bar over the known length (busy without
// one), the received size in its label, and "취소". Owned by the download that
// shows it; gone when that ends, however it ends.
class DownloadProgressDialog final : public DownloadProgress {
public:
    DownloadProgressDialog(const QString& title, const QString& label, const UiColors& colors, QWidget* parent);
    ~DownloadProgressDialog() override;
    DownloadProgressDialog(const DownloadProgressDialog&) = delete;
    DownloadProgressDialog& operator=(const DownloadProgressDialog&) = delete;

    void started(qint64 total) override;
    void advanced(qint64 received, qint64 total) override;
    bool cancel_requested() override;
    void completed() override;

    QProgressDialog* dialog() const { return dialog_; }

private:
    QPointer<QProgressDialog> dialog_;
    QString label_;
};

// The feedback form: the text typed, or nothing when cancelled.
std::optional<QString> ask_feedback_text(QWidget* parent, const QString& title);

} // namespace velmor
