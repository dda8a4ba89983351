#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace velmor {

// What the built-in server is started with, as the user last gave it.
struct SftpServerSettings {
    QString root;
    int port = 2222;
    QString username;
    QString password;
};

// Asks for the shared folder, port, user and password before the server starts.
class SftpServerSettingsDialog final : public QDialog {
    Q_OBJECT

public:
    // `defaults`: the stored settings (empty texts where nothing is stored);
    // `root_path`: the folder offered when none is stored.
    SftpServerSettingsDialog(QWidget* parent, const SftpServerSettings& defaults, const QString& root_path,
                             const QString& subtext_color = QString());

    // The entered values; UserError for a port that is not a number.
    SftpServerSettings values() const;

    QLineEdit* root_edit() const { return root_; }
    QLineEdit* port_edit() const { return port_; }
    QLineEdit* user_edit() const { return user_; }
    QLineEdit* password_edit() const { return password_; }

private:
    void browse();

    QLineEdit* root_;
    QLineEdit* port_;
    QLineEdit* user_;
    QLineEdit* password_;
};

}  // namespace velmor
