#pragma once

#include "core/remote/network_drives.h"
#include "gui/app/theme.h"
#include "platform/platform_services.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace velmor {

class SecretStore;

// What the drive dialog gives back.
struct NetworkDriveValues {
    NetUseRequest request;
    bool remember = true;
};

// The form that maps a share to a drive letter; saved connections fill it in.
class NetworkDriveDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkDriveDialog)

public:
    // `used_drives`: roots or letters of the drives present. `secrets` gives the
    // saved passwords.
    NetworkDriveDialog(const QList<NetworkDriveProfile>& profiles, const QStringList& used_drives,
                       SecretStore* secrets, QWidget* parent = nullptr);

    NetworkDriveValues values() const;

    QComboBox* saved = nullptr;
    QComboBox* drive = nullptr;
    QLineEdit* unc = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QCheckBox* persistent = nullptr;
    QCheckBox* remember = nullptr;

private:
    void fill_from_profile(int index);

    QList<NetworkDriveProfile> profiles_;
    SecretStore* secrets_;
};

// A window that lists the PCs of the Windows network and the shares of one
// PC; a share opens in the pane that asked. Queries run on a worker thread;
// only the newest one's answer is shown.
class NetworkBrowserDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkBrowserDialog)

public:
    // Runs "net" with arguments and a time limit; called on a worker thread.
    using NetRunner = std::function<platform::NetResult(const QStringList&, int)>;

    NetworkBrowserDialog(NetRunner run_net, std::function<void(const QString&)> open_share, UiColors colors,
                         QWidget* parent = nullptr);
    ~NetworkBrowserDialog() override;

    void load_servers();
    void load_shares(const QString& server);
    void _refresh_current();
    void _double_clicked(int row, int column);

    QLabel* status_label() const { return status_; }
    QTableWidget* table() const { return table_; }
    QPushButton* refresh_button() const { return refresh_btn_; }
    QPushButton* servers_button() const { return servers_btn_; }
    QProgressBar* busy_bar() const { return busy_; }
    int generation() const { return _generation; }

    static QString timeout_text();

Q_SIGNALS:
    void networkResult(int generation, const QString& mode, const QList<velmor::NetworkBrowserRow>& rows,
                       const QString& error);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _start_query(const QString& mode, const QString& server);
    void _network_done(int generation, const QString& mode, const QList<velmor::NetworkBrowserRow>& rows,
                       const QString& error);
    void _fill(const QList<NetworkBrowserRow>& rows);
    void _set_busy(const QString& text);
    void _update_wait_text();

    NetRunner run_net_;
    UiColors colors_;
    std::function<void(const QString&)> open_share_;
    QString _mode = QStringLiteral("servers");
    QString _server;
    int _generation = 0;
    QElapsedTimer _started_at;
    std::shared_ptr<std::atomic<bool>> _closed;
    bool _blink_on = false;

    QPushButton* servers_btn_ = nullptr;
    QPushButton* refresh_btn_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace velmor
