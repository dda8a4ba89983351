#include "gui/app/main_window.h"

#include "core/app/app_constants.h"
#include "core/app/event_pump.h"
#include "core/app/format.h"
#include "core/app/prompter.h"
#include "core/app/settings_values.h"
#include "core/operations/text_decoding.h"
#include "core/operations/transfer_engine.h"
#include "core/operations/zip_operations.h"
#include "core/backends/zip_backend.h"
#include "core/selection/selection_rules.h"
#include "gui/operations/transfer_dialogs.h"
#include "platform/platform_services.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"

#include <QAction>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace velmor {
namespace {

QString side_word(const PaneWidget* pane, const PaneWidget* left)
{
    return pane == left ? QStringLiteral("왼쪽") : QStringLiteral("오른쪽");
}

// A top-bar tool button whose command arrives with a later feature: it is shown
// as it will look, but disabled.
QToolButton* top_tool_button(QWidget* parent, const QString& object_name, const QString& tip, const QIcon& icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(object_name);
    button->setToolTip(tip);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(30, 28);
    return button;
}

// Marks the window busy for the length of one long command and gives back the
// earlier state on the way out, however the command ends.
class LongCommandScope final {
public:
    explicit LongCommandScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~LongCommandScope() { flag_ = was_; }
    LongCommandScope(const LongCommandScope&) = delete;
    LongCommandScope& operator=(const LongCommandScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

// The backend a pane shows, shared rather than borrowed: the engines keep it
// alive even when the pane switches to another one mid-run. The pane's rule
// set always holds the pane's current backend, and the pane created it
// writable, so dropping the const is sound.
std::shared_ptr<Backend> shared_backend(const PaneWidget* pane)
{
    std::shared_ptr<const Backend> held = pane->rules().backend_ptr();
    Q_ASSERT(held.get() == &pane->backend());
    return std::const_pointer_cast<Backend>(held);
}

}  // namespace

std::unique_ptr<EventPump> MainWindow::make_pump(bool input_excluded) const
{
    if (context_.make_pump)
        return context_.make_pump(input_excluded);
    return std::make_unique<QtEventPump>(input_excluded);
}

MainWindow::MainWindow(const AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context)
{
    _geometry_restored = false;
    _restoring_startup_state = true;
    qApp->installEventFilter(this);

    setWindowTitle(APP_NAME + QLatin1Char(' ') + APP_VERSION);
    resize(1350, 720);
    setMinimumSize(1050, 520);

    QString settings_notice;
    settings = load_settings(context_.paths.settings_file, &settings_notice);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(build_top_bar());

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    splitter_ = new QSplitter(Qt::Horizontal, central);
    left_ = new PaneWidget(QStringLiteral("left"), context_, settings, splitter_);
    right_ = new PaneWidget(QStringLiteral("right"), context_, settings, splitter_);
    left_->set_partner(right_);
    right_->set_partner(left_);
    for (PaneWidget* pane : {left_, right_}) {
        connect(pane, &PaneWidget::activated, this, &MainWindow::set_active_pane);
        connect(pane, &PaneWidget::dropped, this, &MainWindow::handle_drop);
        connect(pane, &PaneWidget::openRequested, this, &MainWindow::open_associated);
        connect(pane, &PaneWidget::dropHover, this, [this](PaneWidget* target, const QString& destination) {
            if (destination.isEmpty())
                clear_drop_target_status();
            else
                show_drop_target(target, destination);
        });
        connect(pane, &PaneWidget::sortChanged, this, [this](PaneWidget* sorted, int column, Qt::SortOrder order) {
            settings[(sorted->side() + QStringLiteral("_sort_column")).toStdString()] = column;
            settings[(sorted->side() + QStringLiteral("_sort_order")).toStdString()] =
                order == Qt::DescendingOrder ? "desc" : "asc";
            _save_settings_now();
        });
    }
    splitter_->addWidget(left_);
    splitter_->addWidget(right_);
    splitter_->setSizes({700, 700});
    body->addWidget(splitter_, 1);
    layout->addLayout(body, 1);

    const UiColors c = colors();
    status_ = new QLabel(QStringLiteral("준비"), central);
    status_->setStyleSheet(QStringLiteral("QLabel { padding: 4px; border: 1px solid %1; background: %2; color: %3; }")
                               .arg(c[QStringLiteral("border")], c[QStringLiteral("status")], c[QStringLiteral("text")]));
    layout->addWidget(status_);
    layout->addWidget(build_function_keys());
    setCentralWidget(central);

    build_menus();
    _apply_style();
    set_active_pane(left_);
    restore_settings();
    if (!settings_notice.isEmpty())
        status_->setText(settings_notice);
}

MainWindow::~MainWindow()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

UiColors MainWindow::colors() const
{
    return ui_colors(*context_.platform);
}

QIcon MainWindow::_toolbar_icon(const QString& file_name, QStyle::StandardPixmap fallback) const
{
    const auto path = resource_file(context_.paths.resource_dirs, {QStringLiteral("icons"), file_name});
    if (path) {
        const QIcon icon(*path);
        if (!icon.isNull())
            return icon;
    }
    return style()->standardIcon(fallback);
}

QWidget* MainWindow::build_top_bar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    // Commands that arrive with later features are present but disabled.
    QToolButton* compress = top_tool_button(bar, QStringLiteral("compress_btn"),
                                            QStringLiteral("압축 · 선택한 파일/폴더를 ZIP으로 압축"),
                                            _toolbar_icon(QStringLiteral("compress.png"), QStyle::SP_DialogSaveButton));
    QToolButton* extract = top_tool_button(
        bar, QStringLiteral("extract_btn"),
        QStringLiteral("압축 해제 · 선택한 ZIP 또는 ZIP 내부 선택 항목을 반대쪽 패널로 해제"),
        _toolbar_icon(QStringLiteral("extract.png"), QStyle::SP_DialogOpenButton));
    QToolButton* server = top_tool_button(bar, QStringLiteral("sftp_server_btn"),
                                          QStringLiteral("내장 SFTP 서버 · 시작/종료"),
                                          _toolbar_icon(QStringLiteral("sftp_server.png"), QStyle::SP_DriveNetIcon));
    server->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: 1px solid transparent; padding: 0; margin: 0; }"
        "QToolButton:hover { background: #e7f2fb; border: 1px solid #9bb7cf; }"
        "QToolButton:pressed { background: #c8e2f5; border: 1px solid #557a9c; }"
        "QToolButton::menu-indicator { image: none; width: 0px; }"));
    connect(compress, &QToolButton::clicked, this, &MainWindow::compress_selected);
    connect(extract, &QToolButton::clicked, this, &MainWindow::extract_selected);
    server->setEnabled(false);  // the built-in server arrives with its feature
    for (QToolButton* button : {compress, extract, server})
        row->addWidget(button);

    auto* tool_host = new QWidget(bar);
    tool_host->setObjectName(QStringLiteral("tool_button_host"));
    auto* tool_layout = new QHBoxLayout(tool_host);
    tool_layout->setContentsMargins(0, 0, 0, 0);
    tool_layout->setSpacing(2);
    row->addWidget(tool_host);

    auto* add_tool = new QToolButton(bar);
    add_tool->setText(QStringLiteral("+"));
    add_tool->setToolTip(QStringLiteral("Tool Box에 실행파일 추가"));
    add_tool->setFixedSize(28, 28);
    add_tool->setEnabled(false);
    row->addWidget(add_tool);
    auto* sidebar_settings = new QToolButton(bar);
    sidebar_settings->setObjectName(QStringLiteral("sidebar_toolbox_settings_btn"));
    sidebar_settings->setText(QStringLiteral("⚙"));
    sidebar_settings->setToolTip(QStringLiteral("즐겨찾기 / 최근 폴더 설정"));
    sidebar_settings->setFixedSize(28, 28);
    sidebar_settings->setEnabled(false);
    row->addWidget(sidebar_settings);
    row->addStretch(1);
    for (const char* text : {"선택 저장", "선택 불러오기", "작업 저장"}) {
        auto* button = new QPushButton(QString::fromUtf8(text), bar);
        button->setEnabled(false);
        row->addWidget(button);
    }
    return bar;
}

QWidget* MainWindow::build_function_keys()
{
    auto* host = new QWidget(this);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const struct {
        Qt::Key key;
        const char* text;
        std::function<void()> command;  // empty: arrives with a later feature
    } keys[] = {{Qt::Key_F1, "F1 도움말", {}},
                {Qt::Key_F2, "F2 선택 저장", {}},
                {Qt::Key_F3, "F3 보기", [this] { view_current(); }},
                {Qt::Key_F4, "F4 복사", [this] { copy_current(); }},
                {Qt::Key_F5, "F5 저장작업 실행", {}},
                {Qt::Key_F6, "F6 이동", [this] { move_current(); }},
                {Qt::Key_F7, "F7 새 폴더", [this] { make_directory(); }},
                {Qt::Key_F8, "F8 삭제", {}}};
    for (const auto& key : keys) {
        auto* button = new QPushButton(QString::fromUtf8(key.text), host);
        button->setObjectName(QStringLiteral("functionKeyButton"));
        button->setMinimumHeight(27);
        button->setMaximumHeight(29);
        auto* shortcut = new QShortcut(QKeySequence(key.key), this);
        if (key.command) {
            connect(button, &QPushButton::clicked, this, key.command);
            connect(shortcut, &QShortcut::activated, this, key.command);
        } else {
            button->setEnabled(false);
            shortcut->setEnabled(false);
        }
        row->addWidget(button, 1);
        fn_buttons_.append(button);
    }
    auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), this);
    del->setEnabled(false);
    return host;
}

QAction* MainWindow::add_command(QMenu* menu, const QString& text, const std::function<void()>& command)
{
    QAction* action = menu->addAction(text);
    if (command)
        connect(action, &QAction::triggered, this, command);
    else
        action->setEnabled(false);
    return action;
}

void MainWindow::build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("파일"));
    add_command(file, QStringLiteral("선택 저장..."), nullptr);
    add_command(file, QStringLiteral("선택 불러오기..."), nullptr);
    file->addSeparator();
    add_command(file, QStringLiteral("현재 작업을 파일로 저장"), nullptr);
    file->addSeparator();
    add_command(file, QStringLiteral("종료"), [this] { close(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("보기"));
    view_mode_group_ = new QActionGroup(this);
    view_mode_group_->setExclusive(true);
    const QString current = read_view_mode(settings);
    static const struct {
        const char* mode;
        const char* text;
    } modes[] = {{"large", "큰 아이콘"}, {"medium", "보통 아이콘"}, {"small", "작은 아이콘"}, {"list", "목록"},
                 {"details", "자세히"}};
    for (const auto& entry : modes) {
        const QString mode = QLatin1String(entry.mode);
        QAction* action = add_command(view, QString::fromUtf8(entry.text), [this, mode] { set_view_mode(mode); });
        action->setCheckable(true);
        action->setData(mode);
        action->setChecked(mode == current);
        view_mode_group_->addAction(action);
    }
    view->addSeparator();
    QAction* refresh = add_command(view, QStringLiteral("양쪽 새로고침"), [this] { refresh_both(); });
    refresh->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    refresh->setShortcutContext(Qt::WindowShortcut);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("도구"));
    add_command(tools, QStringLiteral("실행파일 등록..."), nullptr);
    add_command(tools, QStringLiteral("등록 실행파일 삭제..."), nullptr);
    tools->addSeparator();
    add_command(tools, QStringLiteral("SFTP 서버 시작..."), nullptr);
    add_command(tools, QStringLiteral("SFTP 서버 끝내기"), nullptr);

    QMenu* help = menuBar()->addMenu(QStringLiteral("도움말"));
    add_command(help, QStringLiteral("사용법"), nullptr);
    add_command(help, QStringLiteral("프로그램 다운로드..."), nullptr);
    add_command(help, QStringLiteral("프로그램 정보"), nullptr);
    help->addSeparator();
    add_command(help, QStringLiteral("기능 요청하기..."), nullptr);
    add_command(help, QStringLiteral("버그 신고하기..."), nullptr);
}

void MainWindow::_apply_style()
{
    setStyleSheet(main_style_sheet(colors()));
}

QString MainWindow::active_pane_text(const PaneWidget* pane) const
{
    return QStringLiteral("활성 패널: %1 · %2 · %3")
        .arg(side_word(pane, left_), pane->backend().display_name(), pane->current_path());
}

void MainWindow::set_active_pane(PaneWidget* pane)
{
    if (pane == nullptr)
        return;
    active_pane_ = pane;
    PaneWidget* other = pane == left_ ? right_ : left_;
    for (PaneWidget* each : {left_, right_})
        if (each != nullptr)
            each->update_active_selection_visual(each == pane);
    if (other != nullptr)
        other->view()->clearSelection();
    for (PaneWidget* each : {left_, right_})
        if (each != nullptr)
            each->set_active_visual(each == pane);
    status_->setText(active_pane_text(pane));
}

PaneWidget* MainWindow::pane_by_side(const QString& side) const
{
    if (side == QLatin1String("left"))
        return left_;
    if (side == QLatin1String("right"))
        return right_;
    return nullptr;
}

PaneWidget* MainWindow::other_pane(const PaneWidget* pane) const
{
    PaneWidget* other = pane == left_ ? right_ : left_;
    if (other == nullptr)
        throw UserError(QStringLiteral("반대쪽 패널이 아직 초기화되지 않았습니다."));
    return other;
}

void MainWindow::show_drop_target(PaneWidget* pane, const QString& path)
{
    status_->setText(QStringLiteral("▶ 복사/이동 대상: %1 · %2").arg(side_word(pane, left_), path));
}

void MainWindow::clear_drop_target_status()
{
    status_->setText(active_pane_ == nullptr ? QStringLiteral("준비") : active_pane_text(active_pane_));
}

void MainWindow::set_view_mode(const QString& mode)
{
    const QString normalized = normalize_view_mode(mode);
    settings["view_mode"] = normalized.toStdString();
    left_->set_view_mode(normalized);
    right_->set_view_mode(normalized);
    _save_settings_now();
}

void MainWindow::refresh_both()
{
    left_->refresh_tree();
    right_->refresh_tree();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab &&
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
            // The filter sees the keys of the progress and conflict dialogs
            // too: while a long command runs, Tab is swallowed there and the
            // panes stay as they are.
            if (!long_command_running_)
                switch_active_pane_by_tab();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Tab &&
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
        switch_active_pane_by_tab();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::switch_active_pane_by_tab()
{
    PaneWidget* target = active_pane_ == left_ ? right_ : left_;
    if (target == nullptr)
        return;
    set_active_pane(target);
    QWidget* view = target->current_view();
    view->setFocus(Qt::TabFocusReason);
    if (!view->hasFocus())
        target->setFocus(Qt::TabFocusReason);
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    PaneWidget* pane = active_pane_ != nullptr ? active_pane_ : left_;
    if (event->button() == Qt::BackButton) {
        pane->go_up();
        event->accept();
        return;
    }
    if (event->button() == Qt::ForwardButton) {
        pane->go_forward();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

QString MainWindow::operation_word(const PaneWidget* src, const QString& operation) const
{
    if (src->backend().kind() == QLatin1String("zip"))
        return QStringLiteral("압축 해제");
    return operation == QLatin1String("move") ? QStringLiteral("이동") : QStringLiteral("복사");
}

std::shared_ptr<SelectionRules> MainWindow::_action_rules(PaneWidget* pane) const
{
    if (!pane->rules().selected_roots().isEmpty())
        return pane->rules_ptr();
    auto single = std::make_shared<SelectionRules>(pane->rules().backend_ptr());
    const QString current = pane->current_item_path();
    if (!current.isEmpty())
        single->set(current, true);
    return single;
}

void MainWindow::copy_current()
{
    if (active_pane_ == nullptr)
        return;
    PaneWidget* destination = other_pane(active_pane_);
    perform_transfer(active_pane_, destination, destination->selected_destination_dir(), QStringLiteral("copy"));
}

void MainWindow::move_current()
{
    if (active_pane_ == nullptr)
        return;
    PaneWidget* destination = other_pane(active_pane_);
    perform_transfer(active_pane_, destination, destination->selected_destination_dir(), QStringLiteral("move"));
}

void MainWindow::handle_drop(PaneWidget* src, PaneWidget* dst, const QString& dest_path)
{
    if (long_command_running_)
        return;
    if (src->zip_backend() != nullptr) {
        // Dragging out of an archive extracts at once, always as a copy.
        set_active_pane(src);
        std::shared_ptr<SelectionRules> rules = src->rules_ptr();
        if (&src->current_drag_rules() != &src->rules())
            rules = std::make_shared<SelectionRules>(src->current_drag_rules());
        perform_transfer(src, dst, dest_path, QStringLiteral("copy"), rules, false);
        return;
    }
    if (dst->zip_backend() != nullptr) {
        _drop_single_file_into_zip(src, dst, dest_path);
        return;
    }
    const auto choice = context_.prompter->choose_operation(QStringLiteral("드래그 작업 선택"));
    if (!choice)
        return;
    set_active_pane(src);
    // A checked row drags the pane's own rules (cleared after success); an
    // unchecked row drags a one-item set of its own.
    std::shared_ptr<SelectionRules> rules = src->rules_ptr();
    if (&src->current_drag_rules() != &src->rules())
        rules = std::make_shared<SelectionRules>(src->current_drag_rules());
    perform_transfer(src, dst, dest_path, *choice, rules, false);
}

void MainWindow::perform_transfer(PaneWidget* src, PaneWidget* dst, const QString& dest_path,
                                  const QString& operation, std::shared_ptr<SelectionRules> rules_override,
                                  bool confirm)
{
    if (long_command_running_)
        return;
    const LongCommandScope running(long_command_running_);
    Prompter& ask = *context_.prompter;
    const QString op = operation_word(src, operation);
    std::shared_ptr<SelectionRules> rules = rules_override ? rules_override : src->rules_ptr();
    QStringList roots = rules->selected_roots();
    bool single = false;
    if (roots.isEmpty()) {
        const QString current = src->current_item_path();
        if (!current.isEmpty()) {
            rules = std::make_shared<SelectionRules>(src->rules().backend_ptr());
            rules->set(current, true);
            roots = rules->selected_roots();
            single = true;
        }
    }
    if (roots.isEmpty()) {
        ask.information(QStringLiteral("선택 없음"),
                        QStringLiteral("원본 패널에서 복사/이동할 파일 또는 폴더를 체크하거나 선택하세요."));
        return;
    }
    if (confirm) {
        QString text;
        if (single) {
            QString name = src->backend().basename(roots.first());
            if (name.isEmpty())
                name = roots.first();
            text = QStringLiteral("선택한 항목을 다음 위치로 %1할까요?\n\n%2\n\n→ %3").arg(op, name, dest_path);
        } else {
            text = QStringLiteral("체크된 선택 항목 %1개를 다음 위치로 %2할까요?\n\n%3")
                       .arg(roots.size())
                       .arg(op, dest_path);
        }
        if (!ask.question(op + QStringLiteral(" 확인"), text))
            return;
    }
    const bool sftp = src->backend().kind() == QLatin1String("sftp") || dst->backend().kind() == QLatin1String("sftp");
    const std::unique_ptr<EventPump> pump = make_pump(sftp);
    TransferProgressDialog progress(this);
    TransferEngine engine(
        shared_backend(src), shared_backend(dst), *rules, operation, dest_path,
        [&ask](const QString& from, const QString& to) { return ask.resolve_conflict(from, to); }, &progress,
        pump.get());
    qint64 files = 0;
    qint64 bytes = 0;
    try {
        std::tie(files, bytes) = engine.run();
    } catch (const OperationCancelled&) {
        status_->setText(QStringLiteral("작업이 취소되었습니다."));
        for (PaneWidget* pane : {src, dst}) {
            try {
                pane->refresh_tree();
            } catch (const std::exception&) {
            }
        }
        return;
    } catch (const UserError& error) {
        ask.critical(op + QStringLiteral(" 실패"), error.message());
        status_->setText(op + QStringLiteral(" 실패: ") + error.message());
        return;
    } catch (const std::exception& error) {
        // Our own exceptions carry UTF-8, whatever the system's code page.
        const QString message = QString::fromUtf8(error.what());
        ask.critical(op + QStringLiteral(" 실패"), message);
        status_->setText(op + QStringLiteral(" 실패: ") + message);
        return;
    }
    last_operation = operation;
    status_->setText(QStringLiteral("%1 완료: %2 파일 · %3").arg(op, group_thousands(files), human_size(bytes)));
    if (!engine.skipped().isEmpty())  // FIFOs, sockets, devices: never opened
        status_->setText(status_->text() + QStringLiteral(" · 일반 파일이 아닌 항목 %1개 건너뜀").arg(engine.skipped().size()));
    if (rules.get() == src->rules_ptr().get()) {
        src->rules().clear();
        src->refresh_all_visuals();
        src->update_selection_label();
    }
    src->refresh_tree();
    dst->refresh_tree();
}

void MainWindow::compress_selected()
{
    if (active_pane_ == nullptr || long_command_running_)
        return;
    const LongCommandScope running(long_command_running_);
    Prompter& ask = *context_.prompter;
    PaneWidget* src = active_pane_;
    PaneWidget* dst = other_pane(src);
    if (src->backend().kind() != QLatin1String("local")) {
        ask.information(QStringLiteral("압축"), QStringLiteral("ZIP 압축은 현재 로컬 파일/폴더에서 사용할 수 있습니다."));
        return;
    }
    if (dst->backend().kind() != QLatin1String("local")) {
        ask.information(QStringLiteral("압축"), QStringLiteral("현재 버전의 ZIP 생성 대상은 로컬 패널이어야 합니다."));
        return;
    }
    const std::shared_ptr<SelectionRules> rules = _action_rules(src);
    const QStringList roots = rules->selected_roots();
    if (roots.isEmpty()) {
        ask.information(QStringLiteral("압축"), QStringLiteral("압축할 파일 또는 폴더를 선택하세요."));
        return;
    }
    const QString folder = dst->selected_destination_dir();
    QString proposal = src->backend().basename(roots.first());
    while (proposal.endsWith(QLatin1Char('/')) || proposal.endsWith(QLatin1Char('\\')))
        proposal.chop(1);
    if (proposal.isEmpty())
        proposal = QStringLiteral("archive");
    const auto answer = ask.get_text(QStringLiteral("ZIP 압축"),
                                     QStringLiteral("저장 위치: %1\n\n압축 파일명:").arg(folder), proposal + QStringLiteral(".zip"));
    if (!answer || answer->trimmed().isEmpty())
        return;
    QString name = answer->trimmed();
    if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        name += QStringLiteral(".zip");
    const QString output = dst->backend().join(folder, name);
    if (dst->backend().exists(output) &&
        !ask.question(QStringLiteral("덮어쓰기"), QStringLiteral("이미 존재합니다. 덮어쓸까요?\n\n") + output))
        return;
    TransferProgressDialog progress(this, QStringLiteral("압축 진행"), QStringLiteral("전체 압축"),
                                    QStringLiteral("압축할 파일의 전체 크기를 계산하는 중..."));
    const std::unique_ptr<EventPump> pump = make_pump(false);
    CompressionEngine engine(shared_backend(src), *rules, roots, output, &progress, pump.get());
    try {
        const auto result = engine.run();
        status_->setText(QStringLiteral("압축 완료: %1 파일 → %2").arg(group_thousands(result.first), output));
        dst->refresh_tree();
    } catch (const OperationCancelled&) {
        status_->setText(QStringLiteral("압축이 취소되었습니다."));
    } catch (const UserError& error) {
        ask.critical(QStringLiteral("압축 실패"), error.message());
    }
}

void MainWindow::_safe_extract_zip(const QString& archive, const QString& dest_dir)
{
    // No dialog to hold the window here, so user input waits until the end.
    const std::unique_ptr<EventPump> pump = make_pump(true);
    safe_extract_zip(archive, dest_dir, pump.get());
}

void MainWindow::extract_selected()
{
    if (active_pane_ == nullptr || long_command_running_)
        return;
    Prompter& ask = *context_.prompter;
    PaneWidget* src = active_pane_;
    PaneWidget* dst = other_pane(src);
    if (dst->backend().kind() != QLatin1String("local")) {
        ask.information(QStringLiteral("압축 해제"), QStringLiteral("현재 버전의 ZIP 압축 해제 대상은 로컬 패널이어야 합니다."));
        return;
    }
    const std::shared_ptr<SelectionRules> rules = _action_rules(src);
    const QStringList roots = rules->selected_roots();
    if (roots.isEmpty()) {
        ask.information(QStringLiteral("압축 해제"),
                        QStringLiteral("압축 해제할 ZIP 파일 또는 ZIP 내부 항목을 선택하세요."));
        return;
    }
    const QString folder = dst->selected_destination_dir();
    if (src->zip_backend() != nullptr) {
        perform_transfer(src, dst, folder, QStringLiteral("copy"), rules);
        return;
    }
    if (src->backend().kind() != QLatin1String("local")) {
        ask.information(QStringLiteral("압축 해제"),
                        QStringLiteral("ZIP 압축 해제는 현재 로컬 ZIP 또는 열린 ZIP 내부에서 사용할 수 있습니다."));
        return;
    }
    QStringList archives;
    for (const QString& root : roots)
        if (!src->backend().is_dir(root) && root.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            archives.append(root);
    if (archives.isEmpty()) {
        ask.information(QStringLiteral("압축 해제"), QStringLiteral("선택 항목에 ZIP 파일이 없습니다."));
        return;
    }
    if (!ask.question(QStringLiteral("압축 해제"),
                      QStringLiteral("선택한 ZIP %1개를 다음 위치에 압축 해제할까요?\n\n%2").arg(archives.size()).arg(folder)))
        return;
    const LongCommandScope running(long_command_running_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        for (const QString& archive : archives)
            _safe_extract_zip(archive, folder);
        QApplication::restoreOverrideCursor();
        status_->setText(QStringLiteral("압축 해제 완료: %1개 ZIP → %2").arg(archives.size()).arg(folder));
        dst->refresh_tree();
    } catch (const UserError& error) {
        QApplication::restoreOverrideCursor();
        ask.critical(QStringLiteral("압축 해제 실패"), error.message());
    }
}

void MainWindow::_drop_single_file_into_zip(PaneWidget* src, PaneWidget* dst, const QString& dest_path)
{
    ZipBackend* zip = dst->zip_backend();
    if (zip == nullptr)
        return;
    Prompter& ask = *context_.prompter;
    const QStringList roots = src->current_drag_rules().selected_roots();
    if (roots.size() != 1) {
        ask.information(QStringLiteral("ZIP에 파일 추가"), QStringLiteral("ZIP 내부로 드래그해서 넣을 때는 파일 1개만 선택하세요."));
        return;
    }
    const QString source = roots.first();
    if (src->backend().is_dir(source)) {
        ask.information(QStringLiteral("ZIP에 파일 추가"),
                        QStringLiteral("현재는 ZIP 내부로 파일 1개만 드래그해서 넣을 수 있습니다."));
        return;
    }
    QString folder = zip->normalize(dest_path);
    if (!zip->is_dir(folder))
        folder = zip->dirname(folder);
    QString name = src->backend().basename(source);
    QString target = zip->join(folder, name);
    bool overwrite = false;
    while (zip->exists(target)) {
        const QString choice = ask.resolve_zip_conflict(name);
        if (choice == QLatin1String("overwrite")) {
            overwrite = true;
            break;
        }
        if (choice != QLatin1String("rename"))
            return;
        const auto renamed = ask.get_text(QStringLiteral("ZIP 파일 이름 변경"), QStringLiteral("새 파일명:"), name);
        if (!renamed)
            return;
        const QString candidate = renamed->trimmed();
        if (candidate.isEmpty())
            continue;
        if (candidate == QLatin1String(".") || candidate == QLatin1String("..") ||
            candidate.contains(QLatin1Char('/')) || candidate.contains(QLatin1Char('\\'))) {
            ask.warning(QStringLiteral("ZIP 파일 이름 변경"), QStringLiteral("사용할 수 없는 파일명입니다."));
            continue;
        }
        name = candidate;
        target = zip->join(folder, name);
        overwrite = false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        zip->add_file(src->backend(), source, target, overwrite);
        QApplication::restoreOverrideCursor();
        dst->refresh_tree();
        set_active_pane(dst);
        status_->setText(QStringLiteral("ZIP 파일 추가 완료: %1 → %2:%3")
                             .arg(src->backend().basename(source), QFileInfo(zip->archive_path()).fileName(), target));
    } catch (const UserError& error) {
        QApplication::restoreOverrideCursor();
        ask.critical(QStringLiteral("ZIP 파일 추가 실패"), error.message());
        status_->setText(QStringLiteral("ZIP 파일 추가 실패: ") + error.message());
    }
}

void MainWindow::view_current()
{
    if (active_pane_ == nullptr)
        return;
    const QString path = active_pane_->current_item_path();
    if (path.isEmpty())
        return;
    if (active_pane_->backend().is_dir(path)) {
        active_pane_->set_location(path);
        return;
    }
    view_file(active_pane_, path);
}

void MainWindow::view_file(PaneWidget* pane, const QString& path)
{
    Backend& backend = pane->backend();
    const bool local = backend.kind() == QLatin1String("local");
    try {
        if (local && backend.size(path) > VIEW_LIMIT) {
            open_associated(pane, path);
            return;
        }
        QByteArray bytes;
        {
            std::unique_ptr<ReadStream> in = backend.open_read(path);
            QByteArray chunk(65536, Qt::Uninitialized);
            while (bytes.size() <= VIEW_LIMIT) {
                const qint64 want = std::min<qint64>(chunk.size(), VIEW_LIMIT + 1 - bytes.size());
                const qint64 got = in->read(chunk.data(), want);
                if (got <= 0)
                    break;
                bytes.append(chunk.constData(), got);
            }
            in->close();
        }
        if (bytes.size() > VIEW_LIMIT) {
            context_.prompter->information(QStringLiteral("파일이 큼"),
                                           QStringLiteral("2MB보다 큰 파일은 기본 연결 프로그램으로 엽니다."));
            if (local)
                open_associated(pane, path);
            return;
        }
        context_.prompter->show_text(QStringLiteral("F3 보기 - ") + path, decode_text(bytes));
    } catch (const UserError& error) {
        context_.prompter->critical(QStringLiteral("보기 실패"), error.message());
    }
}

void MainWindow::open_associated(PaneWidget* pane, const QString& path)
{
    if (pane->backend().kind() != QLatin1String("local")) {
        view_file(pane, path);
        return;
    }
    if (!context_.platform->open_url(QUrl::fromLocalFile(path)))
        context_.prompter->warning(QStringLiteral("실행 실패"),
                                   QStringLiteral("연결된 프로그램으로 열 수 없습니다.\n") + path);
}

void MainWindow::make_directory()
{
    if (active_pane_ == nullptr)
        return;
    PaneWidget* pane = active_pane_;
    const QString base = pane->selected_destination_dir();
    const auto name = context_.prompter->get_text(QStringLiteral("새 폴더"),
                                                  QStringLiteral("생성 위치: %1\n\n폴더 이름:").arg(base));
    if (!name || name->trimmed().isEmpty())
        return;
    try {
        const QString path = pane->backend().join(base, name->trimmed());
        if (pane->backend().exists(path))
            throw UserError(QStringLiteral("이미 존재합니다: ") + path);
        pane->backend().ensure_dir(path);
        pane->refresh_tree();
        status_->setText(QStringLiteral("폴더 생성: ") + path);
    } catch (const UserError& error) {
        context_.prompter->critical(QStringLiteral("폴더 생성 실패"), error.message());
    }
}

void MainWindow::restore_settings()
{
    struct EndRestore {
        bool& flag;
        ~EndRestore() { flag = false; }
    } end_restore{_restoring_startup_state};

    try {
        const QString geometry = json_string(settings, "geometry");
        if (!geometry.isEmpty())
            _geometry_restored = restoreGeometry(QByteArray::fromBase64(geometry.toLatin1()));
    } catch (...) {
        _geometry_restored = false;
    }
    if (const auto sizes = read_splitter_sizes(settings))
        splitter_->setSizes(*sizes);
    for (PaneWidget* pane : {left_, right_}) {
        const QString path = json_string(settings, (pane->side() + QStringLiteral("_path")).toStdString().c_str());
        if (!path.isEmpty() && pane->backend().kind() == QLatin1String("local") && pane->backend().is_dir(path))
            pane->switch_to_local(path);
    }
    const QString mode = read_view_mode(settings);
    left_->set_view_mode(mode);
    right_->set_view_mode(mode);
    left_->restore_sort_state();
    right_->restore_sort_state();
}

void MainWindow::_save_settings_now()
{
    if (_restoring_startup_state)
        return;
    Json copy = settings.is_object() ? settings : Json::object();
    const QList<int> sizes = splitter_->sizes();
    copy["splitter_sizes"] = Json::array({sizes.value(0), sizes.value(1)});
    const QByteArray geometry = saveGeometry();
    if (!geometry.isEmpty())
        copy["geometry"] = geometry.toBase64().toStdString();
    for (PaneWidget* pane : {left_, right_}) {
        const QString path =
            pane->backend().kind() == QLatin1String("local") ? pane->current_path() : pane->last_local_path();
        copy[(pane->side() + QStringLiteral("_path")).toStdString()] = path.toStdString();
    }
    for (PaneWidget* pane : {left_, right_}) {
        const QHeaderView* header = pane->current_header();
        copy[(pane->side() + QStringLiteral("_sort_column")).toStdString()] =
            std::clamp(header->sortIndicatorSection(), 0, SORT_COLUMN_COUNT - 1);
        copy[(pane->side() + QStringLiteral("_sort_order")).toStdString()] =
            header->sortIndicatorOrder() == Qt::DescendingOrder ? "desc" : "asc";
    }
    settings = copy;
    try {
        save_json(context_.paths.settings_file, settings);
    } catch (const UserError&) {
        // Not reported: the values stay in memory and the next save writes them.
    }
}

void MainWindow::center_on_screen()
{
    QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (target == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (long_command_running_) {
        // Closing would close the backends the running command still uses.
        event->ignore();
        return;
    }
    try {
        _save_settings_now();
    } catch (...) {
    }
    left_->close_backend();
    right_->close_backend();
    event->accept();
}

}  // namespace velmor
