/*
 * Builds the form that collects the shared folder, port, user and password for the built-in SFTP
 * server, pre-filled from the stored settings, and reads the entries back. The constructor lays
 * out the fields and wires "찾기..." to a folder picker that writes its choice into the folder
 * field. Nothing is checked while typing: values() trims the texts and validates the port only
 * when the caller asks, so a bad port surfaces there as a UserError.
 */
#include "gui/dialogs/sftp_server_dialog.h"

#include "core/app/user_error.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmor {

SftpServerSettingsDialog::SftpServerSettingsDialog(QWidget* parent, const SftpServerSettings& defaults,
                                                   const QString& root_path, const QString& subtext_color)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("SFTP 서버 시작"));
    resize(500, 205);
    setMaximumHeight(235);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(6);
    form->setContentsMargins(10, 10, 10, 10);

    // An empty stored root falls back to root_path, the caller's offered folder.
    root_ = new QLineEdit(defaults.root.isEmpty() ? root_path : defaults.root, this);
    auto* browse_button = new QPushButton(QStringLiteral("찾기..."), this);
    connect(browse_button, &QPushButton::clicked, this, &SftpServerSettingsDialog::browse);
    auto* root_row = new QHBoxLayout;
    root_row->addWidget(root_, 1);
    root_row->addWidget(browse_button);
    form->addRow(QStringLiteral("공유할 폴더"), root_row);

    // A stored port of 0 or below counts as nothing stored and shows 2222, the same as the struct
    // default.
    port_ = new QLineEdit(QString::number(defaults.port > 0 ? defaults.port : 2222), this);
    form->addRow(QStringLiteral("SFTP 포트"), port_);
    user_ = new QLineEdit(defaults.username.isEmpty() ? QStringLiteral("velmor") : defaults.username, this);
    form->addRow(QStringLiteral("사용자"), user_);
    password_ = new QLineEdit(defaults.password, this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("비밀번호"));
    form->addRow(QStringLiteral("비밀번호"), password_);
    layout->addLayout(form);

    auto* note = new QLabel(QStringLiteral("포트, 사용자, 폴더와 비밀번호는 이 PC에 기억됩니다. "
                                           "비밀번호는 운영체제의 자격 증명 저장소에 보관됩니다."),
                            this);
    note->setWordWrap(true);
    // With an empty colour the note keeps the inherited text colour.
    if (!subtext_color.isEmpty())
        note->setStyleSheet(QStringLiteral("color:%1;").arg(subtext_color));
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void SftpServerSettingsDialog::browse()
{
    // The picker opens in the typed folder, or in the home folder when the field is blank or only
    // whitespace.
    const QString start = root_->text().trimmed().isEmpty() ? QDir::homePath() : root_->text().trimmed();
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("SFTP 서버 루트 폴더"), start);
    // Cancelling the picker returns an empty string and leaves the field untouched; a chosen
    // folder is written with native separators, e.g. backslashes on Windows.
    if (!chosen.isEmpty())
        root_->setText(QDir::toNativeSeparators(chosen));
}

SftpServerSettings SftpServerSettingsDialog::values() const
{
    SftpServerSettings values;
    values.root = root_->text().trimmed();
    const QString port = port_->text().trimmed();
    // An empty port keeps the default 2222 instead of throwing. Example: " 8022 " gives 8022,
    // while "abc", "0" or "70000" throw with the trimmed text in the message.
    if (!port.isEmpty()) {
        bool ok = false;
        values.port = port.toInt(&ok);
        if (!ok || values.port < 1 || values.port > 65535)
            throw UserError(QStringLiteral("SFTP 포트는 1에서 65535 사이의 숫자여야 합니다: %1").arg(port));
    }
    values.username = user_->text().trimmed();
    // The password is left untrimmed, so leading or trailing blanks stay part of it.
    values.password = password_->text();
    return values;
}

}  // namespace velmor
