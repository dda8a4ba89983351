#pragma once

#include "core/app/prompter.h"

#include <QDialog>

class QLineEdit;

namespace velmor {

// The form a new or edited SFTP server is typed into.
class SftpConnectDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SftpConnectDialog)

public:
    SftpConnectDialog(QWidget* parent, const SftpLoginForm& defaults);

    // The fields as typed.
    SftpLoginForm form() const;

    struct Values {
        QString host;
        int port = 22;
        QString username;
        QString password;
    };
    // Host and user without surrounding blanks, the port as a number (empty
    // means 22; anything else raises UserError), the password exactly as typed.
    Values values() const;

    QLineEdit* host_edit() const { return host_; }
    QLineEdit* port_edit() const { return port_; }
    QLineEdit* user_edit() const { return user_; }
    QLineEdit* password_edit() const { return password_; }

private:
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

}  // namespace velmor
