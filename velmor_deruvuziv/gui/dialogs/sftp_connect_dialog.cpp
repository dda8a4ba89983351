/*
 * Builds the modal SFTP login form from a saved SftpLoginForm and returns its entries in two ways:
 * form gives the four texts unchanged, for storing, and values gives host and user trimmed and the
 * port parsed by parse_sftp_port, for connecting.
 */
#include "gui/dialogs/sftp_connect_dialog.h"

#include "core/remote/sftp_profiles.h"
#include "gui/app/theme.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace velmor {

SftpConnectDialog::SftpConnectDialog(QWidget* parent, const SftpLoginForm& defaults) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("SFTP 연결"));
    setModal(true);
    resize(390, 190);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    host_ = new QLineEdit(defaults.host, this);
    // An empty saved port shows 22.
    port_ = new QLineEdit(defaults.port.isEmpty() ? QStringLiteral("22") : defaults.port, this);
    user_ = new QLineEdit(defaults.username, this);
    password_ = new QLineEdit(defaults.password, this);
    // The password is masked as it is typed.
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("서버(host/IP)"), host_);
    form->addRow(QStringLiteral("포트"), port_);
    form->addRow(QStringLiteral("사용자"), user_);
    form->addRow(QStringLiteral("비밀번호"), password_);
    auto* note = new QLabel(QStringLiteral("※ 접속 정보는 프로그램의 data 폴더에 저장됩니다."), this);
    // The application palette follows the colour set chosen at start-up.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // Lightness below 128, on a scale of 0 to 255, counts as dark.
    note->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(ui_colors(dark).subtext));
    form->addRow(note);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    (defaults.host.isEmpty() ? host_ : password_)->setFocus();
}

SftpLoginForm SftpConnectDialog::form() const
{
    return {host_->text(), port_->text(), user_->text(), password_->text()};
}

SftpConnectDialog::Values SftpConnectDialog::values() const
{
    // The password is kept exactly as typed, spaces included; host and user are trimmed.
    return {host_->text().trimmed(), parse_sftp_port(port_->text()), user_->text().trimmed(), password_->text()};
}

}  // namespace velmor
