/*
 * Provides the start-up update offer, a download progress adapter and the feedback text form.
 * UpdateDialog only shows the versions and history, themed from UiColors, and maps its two buttons
 * to accept and reject. DownloadProgressDialog creates and deletes its own QProgressDialog,
 * turning the DownloadProgress callbacks into range, value and label changes, and pumps the event
 * loop so the dialog repaints and its "취소" is noticed between callbacks. ask_feedback_text runs a
 * local modal dialog and returns the text only when it is accepted.
 */
#include "gui/dialogs/update_dialogs.h"

#include "core/app/format.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmor {

UpdateDialog::UpdateDialog(const QString& current_version, const QString& latest_version, const QString& history,
                           const UiColors& c, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("velmor Deruvuziv 업데이트"));
    setModal(true);
    resize(560, 430);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(
        QStringLiteral("업데이트가 있습니다.\n\n현재 버전: %1\n새 버전: %2").arg(current_version, latest_version),
        this));
    auto* heading = new QLabel(QStringLiteral("업데이트 이력"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    history_ = new QPlainTextEdit(this);
    history_->setReadOnly(true);
    // An empty history shows a placeholder line instead of a blank box.
    history_->setPlainText(history.isEmpty() ? QStringLiteral("업데이트 이력이 없습니다.") : history);
    layout->addWidget(history_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    later_ = new QPushButton(QStringLiteral("나중에"), this);
    update_ = new QPushButton(QStringLiteral("업데이트"), this);
    buttons->addWidget(later_);
    buttons->addWidget(update_);
    layout->addLayout(buttons);
    connect(later_, &QPushButton::clicked, this, &QDialog::reject);
    connect(update_, &QPushButton::clicked, this, &QDialog::accept);
    // %2, the text colour, is reused by several rules; the arg order must match the placeholders.
    setStyleSheet(QStringLiteral("QDialog { background: %1; color: %2; }"
                                 "QLabel { color: %2; background: transparent; }"
                                 "QPlainTextEdit { background: %3; color: %4; border: 1px solid %5; }"
                                 "QPushButton { min-width: 90px; min-height: 28px; background: %6; color: %2;"
                                 " border: 1px solid %5; padding: 3px 10px; }"
                                 "QPushButton:hover { background: %7; }")
                      .arg(c.window, c.text, c.input, c.input_text, c.border, c.button, c.button_hover));
}

DownloadProgressDialog::DownloadProgressDialog(const QString& title, const QString& label, const UiColors& c,
                                               QWidget* parent)
    : label_(label)
{
    // Range 0..0 shows a busy bar until started() gives a length.
    dialog_ = new QProgressDialog(label, QStringLiteral("취소"), 0, 0, parent);
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::ApplicationModal);
    // It shows at once; with autoClose and autoReset off, reaching the maximum neither hides the
    // dialog nor resets it.
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setStyleSheet(QStringLiteral("QProgressDialog { background: %1; color: %2; }"
                                          "QLabel { color: %2; background: transparent; min-width: 360px; }"
                                          "QProgressBar { min-height: 18px; border: 1px solid %3; background: %4;"
                                          " color: %2; text-align: center; }"
                                          "QProgressBar::chunk { background: #2786c7; }"
                                          "QPushButton { min-width: 72px; background: %5; color: %2;"
                                          " border: 1px solid %3; padding: 4px 10px; }"
                                          "QPushButton:hover { background: %6; }")
                               .arg(c.window, c.text, c.border, c.panel, c.button, c.button_hover));
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    // Lets the dialog paint before the caller carries on.
    QApplication::processEvents();
}

DownloadProgressDialog::~DownloadProgressDialog()
{
    // dialog_ is a QPointer, so it is null when the parent widget has already deleted the dialog;
    // every method checks this.
    if (dialog_) {
        dialog_->close();
        delete dialog_;
    }
}

void DownloadProgressDialog::started(qint64 total)
{
    if (!dialog_)
        return;
    // QProgressDialog counts in int: a large length is shown in KiB.
    dialog_->setRange(0, total > 0 ? static_cast<int>(std::min<qint64>(total / 1024, INT_MAX)) : 0);
}

void DownloadProgressDialog::advanced(qint64 received, qint64 total)
{
    if (dialog_) {
        QString text = label_ + QLatin1Char(' ') + human_size(received);
        if (total > 0) {
            text += QStringLiteral(" / ") + human_size(total);
            // The value is set only when the length is known, in KiB like the range, and capped at
            // the maximum so a body longer than announced stays in range.
            dialog_->setValue(static_cast<int>(std::min<qint64>(received / 1024, dialog_->maximum())));
        }
        dialog_->setLabelText(text);
    }
    // Events are pumped even with no dialog, so the caller's window stays responsive.
    QApplication::processEvents();
}

bool DownloadProgressDialog::cancel_requested()
{
    // A destroyed dialog counts as a cancel, so the download stops when its dialog is gone.
    return !dialog_ || dialog_->wasCanceled();
}

void DownloadProgressDialog::completed()
{
    // A busy bar (maximum 0) is left as it is; a known range is filled to the end.
    if (dialog_ && dialog_->maximum() > 0)
        dialog_->setValue(dialog_->maximum());
}

std::optional<QString> ask_feedback_text(QWidget* parent, const QString& title)
{
    // The dialog lives on the stack and its children are parented to it, so the text is read
    // before the function returns and everything is destroyed.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.resize(620, 420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("내용을 입력하세요."), &dialog));
    auto* editor = new QPlainTextEdit(&dialog);
    layout->addWidget(editor, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("전송"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return editor->toPlainText();
}

} // namespace velmor
