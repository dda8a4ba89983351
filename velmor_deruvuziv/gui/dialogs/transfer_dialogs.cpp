/*
 * Implements the progress dialog that a running transfer or compression feeds through the
 * TransferProgress interface, plus three question dialogs for existing destination files, ZIP name
 * clashes and copy-versus-move. The progress dialog appears on start_scan, takes per-file and
 * overall byte counts scaled to a 0–1000 bar, and turns every attempt to close it into one cancel
 * request that the command polls through cancel_requested; only finish() lets it really close.
 * Each question dialog stores the clicked answer in a public field before accepting, so callers
 * read that field once exec returns.
 */
#include "gui/dialogs/transfer_dialogs.h"

#include "core/app/format.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmor {
namespace {

QProgressBar* make_bar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // The bar runs to 1000 instead of 100 so _ratio_value can move it in tenths of a percent; the
    // %p format still shows whole percent.
    bar->setRange(0, 1000);
    bar->setFormat(QStringLiteral("%p%"));
    bar->setValue(0);
    return bar;
}

}  // namespace

TransferProgressDialog::TransferProgressDialog(QWidget* parent, const QString& title, const QString& caption,
                                               const QString& scan_text)
    : QDialog(parent), caption_(caption), scan_text_(scan_text)
{
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(7);
    detail_label_ = new QLabel(QStringLiteral("준비 중..."), this);
    detail_label_->setWordWrap(true);
    file_label_ = new QLabel(QStringLiteral("현재 파일"), this);
    file_bar_ = make_bar(this);
    total_label_ = new QLabel(caption, this);
    total_bar_ = make_bar(this);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(cancel);
    // The casts give the initializer list one element type; the order here is the order on screen,
    // top to bottom.
    for (QWidget* widget : {static_cast<QWidget*>(detail_label_), static_cast<QWidget*>(file_label_),
                            static_cast<QWidget*>(file_bar_), static_cast<QWidget*>(total_label_),
                            static_cast<QWidget*>(total_bar_)})
        layout->addWidget(widget);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &TransferProgressDialog::request_cancel);
}

void TransferProgressDialog::request_cancel()
{
    // Repeated clicks, Esc or close attempts emit canceled only once.
    if (cancelled_)
        return;
    cancelled_ = true;
    Q_EMIT canceled();
}

void TransferProgressDialog::reject()
{
    // Before finish(), Esc turns into a cancel request and the dialog stays up.
    if (finished_)
        QDialog::reject();
    else
        request_cancel();
}

void TransferProgressDialog::closeEvent(QCloseEvent* event)
{
    if (finished_) {
        QDialog::closeEvent(event);
        return;
    }
    // Hiding the dialog would hand the window back while the command still
    // uses its backends; the command ends at its next step and closes it then.
    event->ignore();
    request_cancel();
}

void TransferProgressDialog::finish()
{
    // finished_ is set before close() so closeEvent lets this close through instead of ignoring
    // it.
    finished_ = true;
    close();
}

int TransferProgressDialog::_ratio_value(qint64 done, qint64 total)
{
    // An unknown or empty total gives 0. Example: 250 MiB done of 1000 MiB gives 250. Working in
    // long double keeps done*1000 from overflowing qint64 for huge sizes, and the clamp holds done
    // beyond total at 1000 and negative values at 0.
    if (total <= 0)
        return 0;
    const long double ratio = static_cast<long double>(done) * 1000.0L / static_cast<long double>(total);
    return static_cast<int>(std::clamp<long double>(ratio, 0.0L, 1000.0L));
}

void TransferProgressDialog::start_scan()
{
    // Showing waits for the scan to start, not the constructor, so the dialog appears only once
    // the command begins.
    detail_label_->setText(scan_text_);
    show();
    raise();
}

void TransferProgressDialog::set_current_file(const QString& path, qint64 done, qint64 total)
{
    file_bar_->setValue(_ratio_value(done, total));
    // A negative total means the size is unknown: the label drops the byte counts and the bar
    // reads 0. A total of exactly 0 still shows the counts.
    file_label_->setText(total >= 0
                             ? QStringLiteral("현재 파일  %1 / %2").arg(human_size(done), human_size(total))
                             : QStringLiteral("현재 파일"));
    detail_label_->setText(path);
}

void TransferProgressDialog::set_total(qint64 done, qint64 total, qint64 files_done, qint64 files_total)
{
    total_bar_->setValue(_ratio_value(done, total));
    // Example: "전체 작업  1.2 GB / 3.4 GB  ·  1,024/5,000 파일", with sizes as human_size formats them
    // and counts grouped by thousands.
    total_label_->setText(QStringLiteral("%1  %2 / %3  ·  %4/%5 파일")
                              .arg(caption_, human_size(done), human_size(total), group_thousands(files_done),
                                   group_thousands(files_total)));
}

ConflictDialog::ConflictDialog(const QString& source, const QString& destination, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("같은 파일이 이미 존재합니다"));
    resize(580, 220);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("대상 위치에 같은 이름의 파일이 있습니다."), this);
    heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    auto* paths = new QLabel(QStringLiteral("원본: %1\n대상: %2").arg(source, destination), this);
    paths->setTextInteractionFlags(Qt::TextSelectableByMouse);
    apply_all_ = new QCheckBox(QStringLiteral("이후 발생하는 모든 중복 파일에 동일하게 적용"), this);
    layout->addWidget(heading);
    layout->addWidget(paths);
    layout->addWidget(apply_all_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // Each button carries its ConflictChoice. Cancel also accepts, so the caller has to read
    // choice rather than the exec result to tell it apart.
    for (const auto& [text, answer] : {std::pair<const char*, ConflictChoice>{"덮어쓰기", ConflictChoice::Overwrite},
                                       {"건너뛰기", ConflictChoice::Skip},
                                       {"취소", ConflictChoice::Cancel}}) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        // The answer is copied into a plain variable because a structured binding cannot be
        // captured by a lambda before C++20.
        const ConflictChoice value = answer;
        connect(button, &QPushButton::clicked, this, [this, value] { _done(value); });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

bool ConflictDialog::apply_all_checked() const
{
    return apply_all_->isChecked();
}

void ConflictDialog::_done(ConflictChoice answer)
{
    // choice is set before accept() so it holds the answer when exec returns; closing the window
    // instead leaves the default Cancel with a rejected result.
    choice = answer;
    accept();
}

ZipConflictDialog::ZipConflictDialog(const QString& file_name, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ZIP 파일 충돌"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto* text = new QLabel(QStringLiteral("ZIP 내부에 같은 이름의 파일이 이미 있습니다.\n\n%1\n\n처리 방법을 선택하세요.")
                                .arg(file_name),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* overwrite = new QPushButton(QStringLiteral("덮어쓰기"), this);
    auto* rename = new QPushButton(QStringLiteral("이름 변경"), this);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(overwrite, &QPushButton::clicked, this, [this] {
        choice = ZipConflictChoice::Overwrite;
        accept();
    });
    connect(rename, &QPushButton::clicked, this, [this] {
        choice = ZipConflictChoice::Rename;
        accept();
    });
    // Cancel rejects while the other two accept; the same Cancel is also the default when the
    // window is closed.
    connect(cancel, &QPushButton::clicked, this, [this] {
        choice = ZipConflictChoice::Cancel;
        reject();
    });
    row->addWidget(overwrite);
    row->addWidget(rename);
    row->addWidget(cancel);
    layout->addLayout(row);
}

OperationChoiceDialog::OperationChoiceDialog(QWidget* parent, const QString& title) : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("선택한 항목을 대상 폴더로 어떻게 처리할까요?"), this));
    auto* row = new QHBoxLayout();
    auto* copy = new QPushButton(QStringLiteral("복사"), this);
    auto* move = new QPushButton(QStringLiteral("이동"), this);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(copy, &QPushButton::clicked, this, [this] { _choose(TransferOperation::Copy); });
    connect(move, &QPushButton::clicked, this, [this] { _choose(TransferOperation::Move); });
    // Cancel or closing leaves operation empty, which is how the caller tells it from a choice.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(copy);
    row->addWidget(move);
    row->addWidget(cancel);
    layout->addLayout(row);
}

void OperationChoiceDialog::_choose(TransferOperation value)
{
    // operation is set before accept() so it is filled when exec returns.
    operation = value;
    accept();
}

}  // namespace velmor
