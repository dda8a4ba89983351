/*
 * Builds two small modal choice dialogs. Each button stores its choice in the dialog's public
 * field and then closes it, with reject for Cancel and accept for the others, so a caller reads
 * the field after exec returns. Closing by the window frame leaves the field at its default,
 * Cancel. The rename dialog is coloured from the UiColors it is given; the delete dialog keeps the
 * application's look and makes "아니오" its default button.
 */
#include "gui/dialogs/item_dialogs.h"

#include "gui/app/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmor {

RenameConflictDialog::RenameConflictDialog(const QString& file_name, const UiColors& c, QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("같은 이름이 있습니다"));
    setMinimumWidth(300);
    // The arguments fill window, text, button, border and hover in order; %2, the text colour,
    // serves dialog, labels and buttons alike.
    setStyleSheet(QStringLiteral("QDialog { background: %1; color: %2; } QLabel { color: %2; }"
                                 "QPushButton { min-width: 64px; min-height: 24px; background: %3; color: %2;"
                                 " border: 1px solid %4; padding: 2px 8px; }"
                                 "QPushButton:hover { background: %5; }")
                      .arg(c.window, c.text, c.button, c.border, c.button_hover));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(9);
    layout->addWidget(new QLabel(QStringLiteral("같은 이름의 파일/폴더가 이미 있습니다."), this));
    auto* name = new QLabel(file_name, this);
    name->setWordWrap(true);
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("처리 방법을 선택하세요."), this));
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    const struct {
        const char* text;
        RenameConflictChoice action;
    } buttons[] = {{"덮어쓰기", RenameConflictChoice::Overwrite},
                   {"건너뛰기", RenameConflictChoice::Skip},
                   {"이름 변경", RenameConflictChoice::Rename},
                   {"취소", RenameConflictChoice::Cancel}};
    // Buttons appear left to right in the table's order.
    for (const auto& button : buttons) {
        auto* push = new QPushButton(QString::fromUtf8(button.text), this);
        // With autoDefault off on all four buttons, Enter presses none of them, so a stray key
        // makes no choice.
        push->setAutoDefault(false);
        // Copied out so the lambda holds the value itself, not a reference into the table, which
        // ends with the constructor.
        const RenameConflictChoice action = button.action;
        connect(push, &QPushButton::clicked, this, [this, action] {
            result_action = action;
            if (action == RenameConflictChoice::Cancel)
                reject();
            else
                accept();
        });
        row->addWidget(push);
    }
    layout->addLayout(row);
}

DeleteConfirmDialog::DeleteConfirmDialog(int count, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("삭제 확인"));
    setFixedWidth(330);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 13, 14, 12);
    layout->setSpacing(10);
    auto* text = new QLabel(QStringLiteral("선택한 %1개 항목을 휴지통으로 이동하시겠습니까?").arg(count), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    const auto make = [this, row](const QString& label, DeleteChoice value) {
        auto* button = new QPushButton(label, this);
        button->setFixedSize(76, 26);
        button->setStyleSheet(QStringLiteral("padding: 0px; margin: 0px;"));
        connect(button, &QPushButton::clicked, this, [this, value] {
            choice = value;
            if (value == DeleteChoice::Cancel)
                reject();
            else
                accept();
        });
        row->addWidget(button);
        return button;
    };
    // "예" and "완전삭제" lose autoDefault, while "아니오" is also made default and focused, so Enter
    // cancels the deletion.
    make(QStringLiteral("예"), DeleteChoice::Recycle)->setAutoDefault(false);
    QPushButton* no = make(QStringLiteral("아니오"), DeleteChoice::Cancel);
    make(QStringLiteral("완전삭제"), DeleteChoice::Permanent)->setAutoDefault(false);
    no->setDefault(true);
    no->setFocus();
    // Stretches on both sides centre the three fixed-size buttons.
    row->addStretch(1);
    layout->addLayout(row);
}

}  // namespace velmor
