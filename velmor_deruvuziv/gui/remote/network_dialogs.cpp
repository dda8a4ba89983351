/*
 * Two dialogs for Windows networking. NetworkDriveDialog gathers what is needed to map a share to
 * a drive letter and can prefill it from a saved profile and its stored password; the caller reads
 * values() afterwards. NetworkBrowserDialog asks the injected runner for a network view on a
 * detached thread, first for the list of PCs and then for one PC's shares. The answer comes back
 * to the user-interface thread through networkResult. A generation counter drops stale answers,
 * and a shared closed flag makes a worker discard its result once the dialog is gone.
 * Double-clicking a PC lists its shares; double-clicking a share hands its target to the open
 * callback.
 */
#include "gui/remote/network_dialogs.h"

#include "core/app/secret_store.h"
#include "core/app/user_error.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

namespace velmor {
namespace {

// The time limit handed to the runner, 20000 ms = 20 s, the same span named in timeout_text.
constexpr int NET_VIEW_LIMIT_MS = 20000;

}  // namespace

NetworkDriveDialog::NetworkDriveDialog(const QList<NetworkDriveProfile>& profiles, const QStringList& used_drives,
                                       SecretStore* secrets, QWidget* parent)
    : QDialog(parent), profiles_(profiles), secrets_(secrets)
{
    setWindowTitle(QStringLiteral("네트워크 디스크 연결"));
    setModal(true);
    resize(500, 245);
    setMaximumHeight(280);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    saved = new QComboBox(this);
    // Entry 0 stands for a new connection, so profile i sits at combo index i + 1, which
    // fill_from_profile relies on.
    saved->addItem(QStringLiteral("새 연결"));
    for (const NetworkDriveProfile& profile : profiles_)
        saved->addItem(profile_display_label(profile));
    drive = new QComboBox(this);
    // Only letters not listed in used_drives are offered.
    drive->addItems(free_drive_letters(used_drives));
    unc = new QLineEdit(this);
    unc->setPlaceholderText(QStringLiteral("\\\\SERVER\\SHARE"));
    user = new QLineEdit(this);
    user->setPlaceholderText(QStringLiteral("선택 사항"));
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    persistent = new QCheckBox(QStringLiteral("Windows 재시작 후에도 다시 연결"), this);
    persistent->setChecked(true);
    remember = new QCheckBox(QStringLiteral("이 연결을 Velmor Deruvuziv에 저장"), this);
    remember->setChecked(true);
    form->addRow(QStringLiteral("저장된 연결"), saved);
    form->addRow(QStringLiteral("드라이브 문자"), drive);
    form->addRow(QStringLiteral("공유 경로"), unc);
    form->addRow(QStringLiteral("사용자"), user);
    form->addRow(QStringLiteral("비밀번호"), password);
    form->addRow(persistent);
    form->addRow(remember);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // It is connected after every field exists, so adding the combo's items above cannot reach
    // fill_from_profile.
    connect(saved, &QComboBox::currentIndexChanged, this, &NetworkDriveDialog::fill_from_profile);
}

void NetworkDriveDialog::fill_from_profile(int index)
{
    // Index 0 (a new connection) and any out-of-range index leave the typed fields unchanged.
    if (index <= 0 || index > profiles_.size())
        return;
    const NetworkDriveProfile& profile = profiles_.at(index - 1);
    if (!profile.drive.isEmpty()) {
        // A saved letter may be in use now and missing from the free list, so it is added back to
        // make it selectable.
        if (drive->findText(profile.drive) < 0)
            drive->addItem(profile.drive);
        drive->setCurrentText(profile.drive);
    }
    unc->setText(profile.unc);
    user->setText(profile.username);
    // The password stays empty when there is no store, no saved secret or a store error, which
    // also clears the password of a profile chosen before.
    QString secret;
    if (secrets_ != nullptr) {
        try {
            secret = secrets_->get(network_secret_key(profile.unc)).value_or(QString());
        } catch (const UserError&) {
            // Without the store the password is typed again.
        }
    }
    password->setText(secret);
    persistent->setChecked(profile.persistent);
}

NetworkDriveValues NetworkDriveDialog::values() const
{
    // The share path and user name are trimmed but the password is not, since spaces can belong to
    // it.
    return {{drive->currentText(), unc->text().trimmed(), user->text().trimmed(), password->text(),
             persistent->isChecked()},
            remember->isChecked()};
}

NetworkBrowserDialog::NetworkBrowserDialog(NetRunner run_net, std::function<void(const QString&)> open_share,
                                           UiColors colors, QWidget* parent)
    : QDialog(parent),
      run_net_(std::move(run_net)),
      colors_(std::move(colors)),
      open_share_(std::move(open_share)),
      _closed(std::make_shared<std::atomic<bool>>(false))
{
    setWindowTitle(QStringLiteral("Windows 네트워크"));
    setModal(false);
    // The dialog deletes itself on close; a worker then finds its QPointer null.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(650, 460);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    servers_btn_ = new QPushButton(QStringLiteral("PC 목록"), this);
    refresh_btn_ = new QPushButton(QStringLiteral("새로고침"), this);
    status_ = new QLabel(this);
    top->addWidget(servers_btn_);
    top->addWidget(refresh_btn_);
    top->addWidget(status_, 1);
    layout->addLayout(top);
    busy_ = new QProgressBar(this);
    // A range of 0 to 0 makes the bar an endless busy indicator.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedHeight(8);
    busy_->hide();
    layout->addWidget(busy_);
    table_ = new QTableWidget(0, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("이름"), QStringLiteral("종류")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);
    timer_ = new QTimer(this);
    // Each 250 ms tick redraws the waiting text.
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, &NetworkBrowserDialog::_update_wait_text);
    connect(servers_btn_, &QPushButton::clicked, this, &NetworkBrowserDialog::load_servers);
    connect(refresh_btn_, &QPushButton::clicked, this, &NetworkBrowserDialog::_refresh_current);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &NetworkBrowserDialog::_double_clicked);
    connect(this, &NetworkBrowserDialog::networkResult, this, &NetworkBrowserDialog::_network_done);
    // The PC list is requested as soon as the dialog opens.
    load_servers();
}

NetworkBrowserDialog::~NetworkBrowserDialog()
{
    // A worker still running sees the flag and drops its result.
    _closed->store(true);
}

QString NetworkBrowserDialog::timeout_text()
{
    return QStringLiteral("20초 동안 응답이 없습니다. 네트워크가 없거나 Windows 네트워크 검색이 지연되고 있습니다.");
}

void NetworkBrowserDialog::load_servers()
{
    _start_query(QStringLiteral("servers"), QString());
}

void NetworkBrowserDialog::load_shares(const QString& server)
{
    _start_query(QStringLiteral("shares"), server);
}

void NetworkBrowserDialog::_refresh_current()
{
    if (_mode == QLatin1String("shares") && !_server.isEmpty())
        load_shares(_server);
    else
        load_servers();
}

void NetworkBrowserDialog::_start_query(const QString& mode, const QString& server)
{
    // Each query takes a new number; _network_done applies only the answer carrying the latest
    // one.
    const int generation = ++_generation;
    _mode = mode;
    _server = server;
    table_->setRowCount(0);
    _set_busy(QStringLiteral("네트워크 검색 준비 중..."));
    // The worker holds only copies and the closed flag; it hands its answer to
    // the user-interface thread, where the pointer check is safe.
    QPointer<NetworkBrowserDialog> self(this);
    // The lambda captures copies only, so the worker never touches dialog members.
    std::thread([self, run = run_net_, closed = _closed, generation, mode, server] {
        // For PCs the arguments are {"view"}; for shares the server gets a UNC prefix, e.g. PC1
        // becomes "\\PC1".
        const QStringList args = mode == QLatin1String("servers")
                                     ? QStringList{QStringLiteral("view")}
                                     : QStringList{QStringLiteral("view"), QStringLiteral("\\\\") + server};
        QList<NetworkBrowserRow> rows;
        QString error;
        try {
            const platform::NetResult result = run(args, NET_VIEW_LIMIT_MS);
            // The output is parsed even on a timeout or start failure, so any rows received are
            // shown next to the error.
            rows = mode == QLatin1String("servers") ? parse_net_view_servers(result.out)
                                                    : parse_net_view_shares(result.out, server);
            if (result.timed_out)
                error = timeout_text();
            else if (!result.started)
                error = result.error;
        } catch (const std::exception& failure) {
            error = QString::fromLocal8Bit(failure.what());
        }
        if (closed->load())
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        // Posting through the application object runs the lambda on the user-interface thread,
        // where the QPointer check and the emit are done.
        QMetaObject::invokeMethod(app, [self, generation, mode, rows, error] {
            if (self)
                Q_EMIT self->networkResult(generation, mode, rows, error);
        }, Qt::QueuedConnection);
    }).detach();
}

void NetworkBrowserDialog::_set_busy(const QString& text)
{
    // Restarts the clock that the waiting text counts from.
    _started_at.start();
    status_->setText(text);
    busy_->show();
    // The buttons stay off until the answer arrives; the generation number still covers a query
    // started by a double-click meanwhile.
    refresh_btn_->setEnabled(false);
    servers_btn_->setEnabled(false);
    timer_->start();
}

void NetworkBrowserDialog::_update_wait_text()
{
    if (_closed->load())
        return;
    // The dot count is floor(elapsed × 2) mod 4, e.g. 1.6 s gives 3 dots and 2.0 s gives none.
    const double elapsed = _started_at.elapsed() / 1000.0;
    const QString target =
        _mode == QLatin1String("servers") ? QStringLiteral("네트워크 PC") : _server + QStringLiteral(" 공유");
    const QString dots(static_cast<int>(elapsed * 2) % 4, QLatin1Char('.'));
    // The style alternates each tick between bold in the success color and the subtext color,
    // which makes the text blink.
    _blink_on = !_blink_on;
    status_->setStyleSheet(_blink_on ? QStringLiteral("font-weight: 700; color: %1;").arg(colors_.success)
                                     : QStringLiteral("color: %1;").arg(colors_.subtext));
    status_->setText(target + QStringLiteral(" 검색 중") + dots + QStringLiteral("  ") +
                     QString::number(elapsed, 'f', 1) + QStringLiteral("초 · 네트워크가 없으면 잠시 기다려 주세요"));
}

void NetworkBrowserDialog::_network_done(int generation, const QString& mode,
                                         const QList<NetworkBrowserRow>& rows, const QString& error)
{
    // E.g. when query 2 has started, the answer of query 1 arrives with generation 1 and is
    // ignored.
    if (_closed->load() || generation != _generation)
        return;
    timer_->stop();
    status_->setStyleSheet(QString());
    busy_->hide();
    refresh_btn_->setEnabled(true);
    servers_btn_->setEnabled(true);
    // The rows are filled before the error is shown, so partial results stay visible.
    _fill(rows);
    if (!error.isEmpty())
        status_->setText(QStringLiteral("검색 실패 · ") + error);
    else if (mode == QLatin1String("servers"))
        status_->setText(QStringLiteral("PC %1개 · 검색 완료").arg(rows.size()));
    else
        status_->setText(QStringLiteral("%1 · 공유 %2개 · 검색 완료").arg(_server).arg(rows.size()));
}

void NetworkBrowserDialog::_fill(const QList<NetworkBrowserRow>& rows)
{
    table_->setRowCount(0);
    for (const NetworkBrowserRow& row : rows) {
        const int index = table_->rowCount();
        table_->insertRow(index);
        auto* name = new QTableWidgetItem(row.name);
        // The share's target is kept in UserRole for _double_clicked to open.
        name->setData(Qt::UserRole, row.target);
        table_->setItem(index, 0, name);
        table_->setItem(index, 1, new QTableWidgetItem(row.kind));
    }
    table_->resizeColumnToContents(1);
}

void NetworkBrowserDialog::_double_clicked(int row, int column)
{
    Q_UNUSED(column);
    QTableWidgetItem* name = table_->item(row, 0);
    if (name == nullptr)
        return;
    // In PC mode the row's shown name is taken as the server to list.
    if (_mode == QLatin1String("servers")) {
        load_shares(name->text());
        return;
    }
    const QString target = name->data(Qt::UserRole).toString();
    // An empty target or an unset callback does nothing.
    if (!target.isEmpty() && open_share_)
        open_share_(target);
}

void NetworkBrowserDialog::closeEvent(QCloseEvent* event)
{
    // Setting the flag and bumping the generation make both running and queued answers be ignored.
    _closed->store(true);
    ++_generation;
    timer_->stop();
    QDialog::closeEvent(event);
}

}  // namespace velmor
