/*
 * Builds Plicato's main window: a file list that takes dropped files and drag reordering, buttons
 * to add, remove, clear and merge files, and a resize action that runs Ghostscript over PDFs.
 * theme_colors picks light or dark colours from the platform's theme setting, and the palette, the
 * style sheets and the tooltips all draw on it. pdf_files_ holds the paths in merge order, and the
 * list widget shows them. update_pdf_files_order copies the widget's order back after drags and
 * removals, so it runs before each merge. Settings are read from context_.config and dialogs go
 * through context_.ask; compress_pdf shows a log window for each file it processes.
 */
#include "plicato/gui/plicato_app.h"

#include "common/theme_decision.h"
#include "platform/durable_file.h"
#include "platform/platform_services.h"
#include "plicato/core/ghostscript.h"
#include "plicato/core/pdf_merge.h"
#include "plicato/gui/settings_dialog.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QProcess>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace plicato {
namespace {

// The title and the text go on two lines of one plain tooltip.
QString tip_text(const QString& title, const QString& text)
{
    return title + QLatin1Char('\n') + text;
}

// "&" is replaced first, so the "&" of the entities added afterwards is not escaped again; "a<b &
// c" becomes "a&lt;b &amp; c".
QString escape_rich(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

// Written to stdout as UTF-8 and flushed at once; used for failures that show no dialog.
void diagnostic(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// A leading "~" is swapped for the home folder ("~/docs/a.pdf" becomes "<home>/docs/a.pdf"),
// relative paths are resolved against the current folder, and cleanPath removes "." and "..". A
// form such as "~name" is left unexpanded.
QString expand_path(const QString& item)
{
    QString path = item;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        path = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
}

}  // namespace

// Looks under resource_dir first, then under program_dir; when neither holds the file, the
// resource_dir path is still returned, so callers always get a path. {"icons","pdf.png"} is looked
// up as "icons/pdf.png".
QString PlicatoContext::resource_path(const QStringList& parts) const
{
    const QString relative = parts.join(QLatin1Char('/'));
    const QString in_resources = QDir(resource_dir).filePath(relative);
    if (QFileInfo::exists(in_resources))
        return in_resources;
    const QString in_program = QDir(program_dir).filePath(relative);
    return QFileInfo::exists(in_program) ? in_program : in_resources;
}

// Each call asks the platform again and builds a new table, so windows built later follow the
// current light or dark setting.
QHash<QString, QString> theme_colors()
{
    const auto platform = velmor::platform::make_native_platform();
    const bool dark = velmor::common::windows_dark_mode_enabled(platform->apps_use_light_theme());
    struct Row {
        const char* key;
        const char* light;
        const char* dark;
    };
    static const Row rows[] = {{"window", "#f0f0f0", "#202124"},       {"panel", "#ffffff", "#25282c"},
                               {"input", "#ffffff", "#1f2226"},        {"text", "#111111", "#f2f3f4"},
                               {"border", "#d0d0d0", "#555b61"},       {"button", "#f0f0f0", "#32373c"},
                               {"hover", "#e6e6e6", "#3e454b"},        {"pressed", "#d0d0d0", "#4a5259"},
                               {"selected", "#d8d8d8", "#245b87"},     {"selected_text", "#000000", "#ffffff"},
                               {"tooltip", "#fffbe6", "#2d3135"},      {"tooltip_text", "#111111", "#ffffff"}};
    QHash<QString, QString> colors;
    for (const Row& row : rows)
        colors.insert(QLatin1String(row.key), QLatin1String(dark ? row.dark : row.light));
    return colors;
}

void apply_app_theme(QApplication& app)
{
    // Fusion is set only when that style exists; otherwise the current style stays, and only the
    // palette and the style sheet are applied.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const QHash<QString, QString> c = theme_colors();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(c["window"]));
    palette.setColor(QPalette::WindowText, QColor(c["text"]));
    palette.setColor(QPalette::Text, QColor(c["text"]));
    palette.setColor(QPalette::ButtonText, QColor(c["text"]));
    palette.setColor(QPalette::Base, QColor(c["input"]));
    palette.setColor(QPalette::AlternateBase, QColor(c["panel"]));
    palette.setColor(QPalette::Button, QColor(c["button"]));
    palette.setColor(QPalette::Highlight, QColor(c["selected"]));
    palette.setColor(QPalette::HighlightedText, QColor(c["selected_text"]));
    palette.setColor(QPalette::ToolTipBase, QColor(c["tooltip"]));
    palette.setColor(QPalette::ToolTipText, QColor(c["tooltip_text"]));
    QApplication::setPalette(palette);
    // %1 to %9 are filled in one arg call; %4 (the border) is reused by lists, text boxes and
    // buttons. The tooltip rule is appended with its own arg call.
    app.setStyleSheet(
        QStringLiteral("QWidget, QDialog { background: %1; color: %2; }"
                       "QLabel, QCheckBox { color: %2; }"
                       "QListWidget, QTextEdit, QScrollArea { background: %3; color: %2; border: 1px solid %4; }"
                       "QListWidget::item:selected { background: %5; color: %6; }"
                       "QPushButton { background: %7; color: %2; border: 1px solid %4; border-radius: 0px; }"
                       "QPushButton:hover { background: %8; }"
                       "QPushButton:pressed { background: %9; }")
            .arg(c["window"], c["text"], c["input"], c["border"], c["selected"], c["selected_text"], c["button"],
                 c["hover"], c["pressed"]) +
        QStringLiteral("QToolTip { color: %1; background: %2; border: 1px solid %3; padding: 4px 6px; }")
            .arg(c["tooltip_text"], c["tooltip"], c["border"]));
}

QString get_button_style()
{
    const QHash<QString, QString> c = theme_colors();
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 0px; "
                          "padding: 5px; margin: 0px; font-size: 12px; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:pressed { background: %5; border: 1px solid %3; }")
        .arg(c["button"], c["text"], c["border"], c["hover"], c["pressed"]);
}

// owner_ is the main window, so files dropped from outside go through its add_input_files
// filtering.
DropFileList::DropFileList(PlicatoApp* owner) : QListWidget(owner), owner_(owner)
{
    setAcceptDrops(true);
}

void DropFileList::dragEnterEvent(QDragEnterEvent* event)
{
    // URL drags are accepted so that files dragged from a file manager can drop; any other drag,
    // such as an internal move, keeps QListWidget's handling.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragEnterEvent(event);
}

void DropFileList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragMoveEvent(event);
}

// Only local files are passed on; URLs that do not name a local file are dropped silently.
void DropFileList::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        owner_->add_input_files(paths);
        event->acceptProposedAction();
        return;
    }
    // An internal move only reorders the widget's rows, so pdf_files_ is read back from the widget
    // right after.
    QListWidget::dropEvent(event);
    owner_->update_pdf_files_order();
}

FixedToolTipButton::FixedToolTipButton(const QString& title, const QString& text, QWidget* parent)
    : QPushButton(parent), _tip_title(title), _tip_text(text)
{
}

// deleteLater frees the label once control returns to the event loop, not while it may still be
// handling an event; clearing the pointer makes a second call do nothing.
void FixedToolTipButton::close_tip()
{
    if (_tip_label) {
        _tip_label->close();
        _tip_label->deleteLater();
    }
    _tip_label = nullptr;
}

void FixedToolTipButton::_show_fixed_tip()
{
    // Any earlier label is closed first, so a button never shows two tips at once.
    close_tip();
    const QHash<QString, QString> c = theme_colors();
    // The label has no parent, so it is a top-level tooltip window that stays until close_tip
    // removes it; WA_ShowWithoutActivating keeps the focus on the main window.
    auto* label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setTextFormat(Qt::RichText);
    // The title and text are escaped because the label renders rich text, where a "<" in them
    // would start a tag.
    label->setText(QStringLiteral("<b>%1</b><br>%2").arg(escape_rich(_tip_title), escape_rich(_tip_text)));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; padding: 5px 7px; "
                                        "font-size: 9pt; }")
                             .arg(c["tooltip_text"], c["tooltip"], c["border"]));
    label->adjustSize();
    // The tip is placed 3 px below the button's bottom-left corner, in screen coordinates.
    label->move(mapToGlobal(rect().bottomLeft()) + QPoint(0, 3));
    label->show();
    _tip_label = label;
}

void FixedToolTipButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    _show_fixed_tip();
}

void FixedToolTipButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    close_tip();
}

void FixedToolTipButton::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    // A hidden button would otherwise leave its parentless tip on screen.
    close_tip();
}

PlicatoApp::PlicatoApp(const PlicatoContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    // Quality, PDF quality and folders are read before build_ui, which uses open_folder_ and the
    // current settings.
    quality_ = stored_quality(*context_.config);
    pdf_quality_ = read_pdf_quality();
    update_folders();
    build_ui();
}

QString PlicatoApp::read_pdf_quality() const
{
    // "/prepress" is used when the settings file has no pdf_quality.
    return context_.config->value(QStringLiteral("Settings"), QStringLiteral("pdf_quality"), QStringLiteral("/prepress"));
}

QPushButton* PlicatoApp::text_button(const QString& caption, const QString& title, const QString& text)
{
    auto* button = new QPushButton(caption, this);
    // Every text button is 70 × 26 px with the shared button style; the save button's style is
    // replaced after creation.
    button->setFixedSize(70, 26);
    button->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    button->setToolTip(tip_text(title, text));
    button->setStyleSheet(get_button_style());
    return button;
}

void PlicatoApp::build_ui()
{
    const QHash<QString, QString> c = theme_colors();
    setWindowTitle(QStringLiteral("Plicato"));
    setGeometry(300, 150, 320, 400);
    setWindowIcon(QIcon(context_.resource_path({QStringLiteral("icons"), QStringLiteral("pdf.png")})));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    top->setAlignment(Qt::AlignVCenter);
    auto* resize_button = new QPushButton(this);
    resize_button->setObjectName(QStringLiteral("resize_button"));
    resize_button->setFixedSize(25, 25);
    resize_button->setIcon(QIcon(context_.resource_path({QStringLiteral("icons"), QStringLiteral("pdf_resize.png")})));
    resize_button->setIconSize(QSize(25, 25));
    resize_button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    resize_button->setToolTip(tip_text(QStringLiteral("PDF resize"),
                                       QStringLiteral("선택한 PDF 파일의 용량/해상도를 설정 품질로 줄입니다.")));
    // The resize icon runs activate_convert_mode, which picks its own PDFs and does not use the
    // merge list.
    connect(resize_button, &QPushButton::clicked, this, &PlicatoApp::activate_convert_mode);
    top->addWidget(resize_button);

    merge_and_resize_checkbox_ = new QCheckBox(QStringLiteral("병합과 resize 동시 작업"), this);
    merge_and_resize_checkbox_->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    merge_and_resize_checkbox_->setToolTip(tip_text(QStringLiteral("병합과 resize 동시 작업"),
                                                    QStringLiteral("PDF 병합이 끝난 뒤 결과 파일을 이어서 resize 처리합니다.")));
    merge_and_resize_checkbox_->setStyleSheet(
        QStringLiteral("QCheckBox { margin-left: 5px; spacing: 4px; color: %1; }"
                       "QCheckBox::indicator { width: 11px; height: 11px; border: 1px solid %2; border-radius: 0px; "
                       "background: %3; }"
                       "QCheckBox::indicator:checked { border: 1px solid #0f5fd1; background: #1677ff; image: url(:/plicato/check.png); }")
            .arg(c["text"], c["border"], c["input"]));
    top->addWidget(merge_and_resize_checkbox_);
    top->addStretch(1);

    const QString icon_style = QStringLiteral("QPushButton { border: none; background: transparent; }");
    auto* explorer_button = new FixedToolTipButton(QStringLiteral("저장 폴더 열기"),
                                                   QStringLiteral("설정된 PDF 저장 폴더를 Windows 탐색기로 엽니다."), this);
    explorer_button->setObjectName(QStringLiteral("explorer_button"));
    explorer_button->setIcon(QIcon(context_.resource_path({QStringLiteral("icons"), QStringLiteral("exp.png")})));
    auto* settings_button = new FixedToolTipButton(
        QStringLiteral("설정"), QStringLiteral("열기/저장 폴더, 이미지 품질, PDF resize 품질 등을 설정합니다."), this);
    settings_button->setObjectName(QStringLiteral("settings_button"));
    settings_button->setIcon(QIcon(context_.resource_path({QStringLiteral("icons"), QStringLiteral("setup.png")})));
    for (FixedToolTipButton* button : {explorer_button, settings_button}) {
        button->setFixedSize(25, 25);
        button->setIconSize(QSize(25, 25));
        button->setStyleSheet(icon_style);
        top->addWidget(button);
    }
    connect(explorer_button, &QPushButton::clicked, this, &PlicatoApp::open_explorer);
    connect(settings_button, &QPushButton::clicked, this, &PlicatoApp::open_settings);
    layout->addLayout(top);

    auto* info_label = new QLabel(QStringLiteral("PDF, JPG, PNG 파일을 선택해 병합할 수 있습니다.\n"
                                                 "드래그로 파일의 병합 순서를 변경할 수 있습니다."),
                                  this);
    info_label->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    layout->addWidget(info_label);

    file_list_ = new DropFileList(this);
    file_list_->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    file_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // InternalMove lets rows be dragged to a new position; DropFileList's dropEvent then copies
    // the new order into pdf_files_.
    file_list_->setDragDropMode(QAbstractItemView::InternalMove);
    file_list_->setAcceptDrops(true);
    file_list_->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; border: 1px solid %3; }"
                                             "QListWidget::item:selected { background: %4; color: %5; }"
                                             "QListWidget::item:hover { background: %6; }")
                                  .arg(c["input"], c["text"], c["border"], c["selected"], c["selected_text"],
                                       c["hover"]));
    layout->addWidget(file_list_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    buttons->setContentsMargins(5, 5, 5, 5);
    QPushButton* clear_button = text_button(QStringLiteral("목록 갱신"), QStringLiteral("목록 갱신"),
                                            QStringLiteral("현재 병합 목록을 모두 비우고 새 작업을 시작합니다."));
    QPushButton* select_button = text_button(QStringLiteral("파일 선택"), QStringLiteral("파일 선택"),
                                             QStringLiteral("병합할 PDF, JPG, JPEG, PNG 파일을 목록에 추가합니다."));
    QPushButton* deselect_button = text_button(QStringLiteral("선택 해제"), QStringLiteral("선택 해제"),
                                               QStringLiteral("목록에서 선택한 파일을 병합 대상에서 제거합니다."));
    QPushButton* save_button = text_button(QStringLiteral("실행/저장"), QStringLiteral("저장 / PDF 병합"),
                                           QStringLiteral("목록의 순서대로 파일을 하나의 PDF로 병합하여 저장합니다."));
    save_button->setObjectName(QStringLiteral("save_button"));
    save_button->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1677ff; color: white; border: 1px solid #0f5fd1; border-radius: 0px; "
        "padding: 5px; font-size: 12px; font-weight: 700; }"
        "QPushButton:hover { background: #0f6be8; } QPushButton:pressed { background: #0b55b6; }"));
    connect(clear_button, &QPushButton::clicked, this, &PlicatoApp::clear_files);
    connect(select_button, &QPushButton::clicked, this, &PlicatoApp::select_files);
    connect(deselect_button, &QPushButton::clicked, this, &PlicatoApp::deselect_files);
    connect(save_button, &QPushButton::clicked, this, &PlicatoApp::save_pdfs);
    for (QPushButton* button : {clear_button, select_button, deselect_button, save_button})
        buttons->addWidget(button);
    layout->addLayout(buttons);
}

// Each entry is expanded, given native separators, and kept only if it is an existing file whose
// last dot starts ".jpg", ".jpeg", ".pdf" or ".png" in any case ("Scan.PNG" passes, "a.pdf.zip"
// does not). It returns true when at least one path was added; only then are the list and the
// window size rebuilt.
bool PlicatoApp::add_input_files(const QStringList& files)
{
    static const QStringList accepted = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".pdf"),
                                         QStringLiteral(".png")};
    bool added = false;
    for (const QString& item : files) {
        if (item.isEmpty())
            continue;
        const QString path = QDir::toNativeSeparators(expand_path(item));
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const qsizetype dot = info.fileName().lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || !accepted.contains(info.fileName().mid(dot).toLower()))
            continue;
        // Duplicates are compared as exact expanded strings, so "a.pdf" and "./a.pdf" in one
        // folder are one entry, while paths differing only in letter case count as two.
        if (pdf_files_.contains(path))
            continue;
        pdf_files_.append(path);
        added = true;
    }
    if (added) {
        update_file_list();
        adjust_window_size();
    }
    return added;
}

void PlicatoApp::select_files()
{
    const QStringList files = context_.ask->open_files(
        QStringLiteral("파일 선택"), open_folder_, QStringLiteral("PDF, JPG, PNG Files (*.pdf *.jpg *.jpeg *.png)"));
    add_input_files(files);
}

void PlicatoApp::deselect_files()
{
    // The selected rows are taken out of the widget and freed; pdf_files_ is then rebuilt from
    // what remains.
    for (QListWidgetItem* item : file_list_->selectedItems())
        delete file_list_->takeItem(file_list_->row(item));
    update_pdf_files_order();
}

void PlicatoApp::clear_files()
{
    // Both are emptied together, so the widget and pdf_files_ stay in step.
    pdf_files_.clear();
    file_list_->clear();
}

void PlicatoApp::update_file_list()
{
    // The widget is refilled from pdf_files_, which drops any selection.
    file_list_->clear();
    file_list_->addItems(pdf_files_);
}

// The item texts are the paths themselves, so the widget's row order becomes the merge order.
void PlicatoApp::update_pdf_files_order()
{
    pdf_files_.clear();
    for (int i = 0; i < file_list_->count(); ++i)
        pdf_files_.append(file_list_->item(i)->text());
}

void PlicatoApp::update_folders()
{
    open_folder_ = context_.config->value(QStringLiteral("Folders"), QStringLiteral("open_folder"));
    save_folder_ = context_.config->value(QStringLiteral("Folders"), QStringLiteral("save_folder"));
}

// The longest path by character count sets the width: Hangul syllables (U+AC00 to U+D7A3) count 12
// px and other characters 7 px, plus 60, with at least 320. The height is 100 + 25 per file,
// counting at most 30 files, kept within 400 to 700. Five files with a 40-character Latin path
// give 340 × 400; twenty files give a height of 600.
void PlicatoApp::adjust_window_size()
{
    QString longest;
    for (const QString& path : pdf_files_)
        if (path.size() > longest.size())
            longest = path;
    int pixels = 0;
    for (const QChar ch : longest)
        pixels += (ch.unicode() >= 0xAC00 && ch.unicode() <= 0xD7A3) ? 12 : 7;
    const int width = std::max(320, pixels + 50 + 10);
    const int height = std::clamp(100 + 25 * std::min(30, static_cast<int>(pdf_files_.size())), 400, 700);
    setMinimumSize(320, 400);
    resize(width, height);
}

void PlicatoApp::open_explorer()
{
    // The current folder is used when no save folder is set or it is not a folder.
    QString folder = context_.config->value(QStringLiteral("Folders"), QStringLiteral("save_folder"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::currentPath();
    // A failure to open the folder shows no dialog and is only printed.
    if (!context_.ask->open_path(folder))
        diagnostic(QStringLiteral("탐색기 열기 실패: ") + folder);
}

void PlicatoApp::set_quality(int value)
{
    quality_ = value;
    // set rewrites the settings file at once, so the new quality survives a restart.
    context_.config->set(QStringLiteral("Settings"), QStringLiteral("quality"), QString::number(value));
}

void PlicatoApp::save_pdfs()
{
    // The widget's order is read before the empty check, so rows the user removed or moved are
    // taken into account.
    update_pdf_files_order();
    if (pdf_files_.isEmpty()) {
        context_.ask->critical(QStringLiteral("오류"),
                               QStringLiteral("병합할 파일이 없습니다. PDF나 이미지 파일을 먼저 추가하십시오."));
        return;
    }
    const QString typed =
        context_.ask->save_file(QStringLiteral("저장할 파일 이름"), save_folder_, QStringLiteral("PDF Files (*.pdf)"));
    if (typed.isEmpty())
        return;
    const QString output = merge_output_path(typed);
    // The dialog asked about replacing the name as typed, not the one with ".pdf".
    if (output != typed && QFileInfo::exists(output) &&
        !context_.ask->question(QStringLiteral("파일 덮어쓰기 확인"),
                                output + QStringLiteral(" 파일이 이미 존재합니다. 덮어쓰시겠습니까?"), true))
        return;
    try {
        // The order is read again so that the list matches the widget after the dialogs above.
        update_pdf_files_order();
        // One-page PDFs of images whose name is taken beside them go here.
        QTemporaryDir spare;
        QStringList inputs;
        // Files with none of these endings are skipped here without any message.
        for (const QString& file : pdf_files_) {
            const QString lower = file.toLower();
            if (lower.endsWith(QLatin1String(".pdf"))) {
                inputs.append(file);
            } else if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ||
                       lower.endsWith(QLatin1String(".png"))) {
                const QString page = image_pdf_path(file, spare.path());
                write_image_pdf(file, quality_, page);
                inputs.append(page);
            }
            // Events are processed after each file, so the window keeps repainting during long
            // image conversions.
            QCoreApplication::processEvents();
        }
        merge_pdfs(inputs, output, [] { QCoreApplication::processEvents(); });
        if (context_.ask->question(QStringLiteral("병합 완료"),
                                   QStringLiteral("PDF 병합이 완료되었습니다.<br><b><span style=\"color: blue;\">병합된 "
                                                  "파일</span></b>을 열겠습니까?"),
                                   false))
            context_.ask->open_path(output);
        // The resize runs only after a successful merge: any exception skips straight to the error
        // dialog.
        if (merge_and_resize_checkbox_->isChecked())
            run_resize_after_merge(output);
    } catch (const std::exception& error) {
        // Any std::exception from the conversion or the merge is shown with its UTF-8 text.
        context_.ask->critical(QStringLiteral("오류"), QStringLiteral("병합 실패: ") + QString::fromUtf8(error.what()));
    }
}

// Each chosen PDF is resized into a "resize" folder beside it under the same name, e.g.
// C:/docs/a.pdf goes to C:/docs/resize/a.pdf. A file is skipped when its folder cannot be made or
// the user declines to overwrite. Only the files that succeeded are offered for opening.
void PlicatoApp::activate_convert_mode()
{
    const QStringList files = context_.ask->open_files(QStringLiteral("PDF 파일 선택"), open_folder_,
                                                       QStringLiteral("PDF Files (*.pdf)"));
    if (files.isEmpty())
        return;
    // The PDF quality is read again so that a change in the settings dialog applies without a
    // restart.
    pdf_quality_ = read_pdf_quality();
    QStringList done;
    for (const QString& file : files) {
        const QFileInfo info(file);
        const QString folder = info.dir().filePath(QStringLiteral("resize"));
        if (!QDir().mkpath(folder)) {
            diagnostic(QStringLiteral("resize 폴더 생성 실패: ") + folder);
            continue;
        }
        const QString output = QDir::toNativeSeparators(QDir(folder).filePath(info.fileName()));
        if (QFileInfo::exists(output) &&
            !context_.ask->question(QStringLiteral("파일 덮어쓰기 확인"),
                                    output + QStringLiteral(" 파일이 이미 존재합니다. 덮어쓰시겠습니까?"), true))
            continue;
        if (compress_pdf(file, output).ok)
            done.append(output);
    }
    if (!done.isEmpty() &&
        context_.ask->question(QStringLiteral("PDF resize 완료"),
                               QStringLiteral("PDF resize가 완료되었습니다.<br><b><span style=\"color: blue;\">resize된 "
                                              "파일</span></b>을 열겠습니까?"),
                               false))
        for (const QString& output : done)
            context_.ask->open_path(output);
}

// Uses the same resize-folder rule as activate_convert_mode for the one merged file, but reports a
// folder failure in a dialog instead of stdout.
void PlicatoApp::run_resize_after_merge(const QString& merged_file)
{
    pdf_quality_ = read_pdf_quality();
    const QFileInfo info(merged_file);
    const QString folder = info.dir().filePath(QStringLiteral("resize"));
    if (!QDir().mkpath(folder)) {
        context_.ask->critical(QStringLiteral("오류"),
                               QStringLiteral("PDF resize 작업 실패: 폴더를 만들 수 없습니다: ") + folder);
        return;
    }
    const QString output = QDir::toNativeSeparators(QDir(folder).filePath(info.fileName()));
    if (QFileInfo::exists(output) &&
        !context_.ask->question(QStringLiteral("파일 덮어쓰기 확인"),
                                output + QStringLiteral(" 파일이 이미 존재합니다. 덮어쓰시겠습니까?"), true))
        return;
    // An output left by an earlier run proves nothing: only this run's verdict counts.
    if (compress_pdf(merged_file, output).ok &&
        context_.ask->question(QStringLiteral("PDF resize 완료"),
                               QStringLiteral("PDF resize 가 완료되었습니다.<br><b><span style=\"color: red;\">모든 "
                                              "resize 된 파일</span></b>을 열겠습니까?"),
                               false))
        context_.ask->open_path(output);
}

ResizeResult PlicatoApp::compress_pdf(const QString& input_path, const QString& output_path)
{
    // The preset is read from the settings on every call, so each file uses the quality that is
    // current when it starts.
    const GhostscriptPreset preset = preset_for(read_pdf_quality());
    const QString program = ghostscript_program(context_.resource_path({QStringLiteral("gswin64c.exe")}));
    const QHash<QString, QString> c = theme_colors();

    // The log is a separate window owned by the main window and deleted when it is closed, so its
    // text and button go with it.
    auto* log = new QWidget(this, Qt::Window);
    log->setAttribute(Qt::WA_DeleteOnClose);
    log->setWindowTitle(QStringLiteral("PDF 변환 진행 상황"));
    log->setFixedSize(600, 460);
    // Several files each get a log window: step each one down and right of
    // the ones still open, so none hides another.
    int open_logs = 0;
    for (const QPointer<QWidget>& earlier : log_windows)
        if (earlier != nullptr && earlier->isVisible())
            ++open_logs;
    // Each log still open moves the new one 30 px right and down, wrapping after ten: three open
    // logs give 90 px, twelve give 60 px.
    const int step = 30 * (open_logs % 10);
    log->move(frameGeometry().right() + 10 + step, frameGeometry().top() + step);
    auto* text = new QTextEdit(log);
    text->setReadOnly(true);
    text->setGeometry(10, 10, 580, 400);
    text->setStyleSheet(QStringLiteral("QTextEdit { border: 1px solid %1; border-radius: 5px; background: %2; color: %3; }"
                                       "QScrollBar:vertical { width: 10px; background: %4; }"
                                       "QScrollBar::handle:vertical { background: %1; }")
                            .arg(c["border"], c["input"], c["text"], c["window"]));
    auto* ok = new QPushButton(QStringLiteral("확인"), log);
    ok->setGeometry(250, 419, 100, 30);
    ok->setStyleSheet(get_button_style());
    connect(ok, &QPushButton::clicked, log, &QWidget::close);
    log->show();
    log_windows.append(log);
    // Each line is appended and the view is scrolled to the bottom, so the newest output stays
    // visible.
    const auto append = [text](const QString& line) {
        text->append(line);
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    };

    ResizeResult result;
    result.output = output_path;
    result.preset = preset.name;
    result.display_name = preset.display_name;
    append(QStringLiteral("\n=== %1 변환 시작 ===\n").arg(QFileInfo(input_path).fileName()));
    // Ghostscript writes into a fresh folder of its own beside the output, and
    // its file is moved into place only when it reports success: an output of
    // an earlier run is never taken for this run's result, and a failed run
    // does not destroy it.
    QTemporaryDir work(QFileInfo(output_path).absolutePath() + QStringLiteral("/.vdz-XXXXXX"));
    const QString produced = work.filePath(QStringLiteral("out.pdf"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Ghostscript is started only when the work folder exists; otherwise the failure branch below
    // reports why.
    if (work.isValid())
        process.start(program, ghostscript_arguments(preset.name, preset.resolution, input_path, produced));
    if (!work.isValid()) {
        append(QStringLiteral("\n[오류] Ghostscript 실행 실패: ") + work.errorString());
    } else if (!process.waitForStarted(10000)) {
        append(QStringLiteral("\n[오류] Ghostscript 실행 실패: ") + process.errorString());
    } else {
        // Whole lines are read while the process runs; once it has stopped, any remaining bytes,
        // including a last line without a newline, are drained. Otherwise the loop waits up to 50
        // ms for more output, and processEvents keeps the log window painting.
        while (process.state() != QProcess::NotRunning || process.canReadLine() || process.bytesAvailable() > 0) {
            if (process.canReadLine() ||
                (process.state() == QProcess::NotRunning && process.bytesAvailable() > 0)) {
                append(QString::fromLocal8Bit(process.readLine()).trimmed());
            } else {
                process.waitForReadyRead(50);
            }
            QCoreApplication::processEvents();
        }
        // The process is waited on until it finishes, so exitStatus and exitCode below describe
        // its end.
        process.waitForFinished(-1);
        QString reason;
        // Success needs a normal exit, exit code 0 and the produced file present; any one missing
        // counts as failure.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo(produced).isFile()) {
            append(QStringLiteral("\nPDF 압축 중 오류가 발생했습니다."));
        } else if (!velmor::platform::replace_file(produced, output_path, &reason)) {
            append(QStringLiteral("\n[오류] %1: 파일을 저장할 수 없습니다 (%2)").arg(output_path, reason));
        } else {
            append(QStringLiteral("\nPDF 압축이 완료되었습니다."));
            result.ok = true;
            // Sizes are kept in KB and rounded only for display: 1536000 bytes gives 1500.
            result.before_kb = QFileInfo(input_path).size() / 1024.0;
            result.after_kb = QFileInfo(output_path).size() / 1024.0;
        }
    }
    if (result.ok)
        append(QStringLiteral("\n성공적으로 resize되어 저장된 파일 목록:\n\n%1\n\n  - 변경 전 크기: %2 KB\n  - 변경 후 크기: "
                              "%3 KB\n\n  - 변환 품질: %4: %5\n")
                   .arg(output_path)
                   .arg(std::llround(result.before_kb))
                   .arg(std::llround(result.after_kb))
                   .arg(preset.display_name, preset.name));
    else
        append(QStringLiteral("\nresize에 실패한 파일 목록:\n") + input_path);
    // before_kb and after_kb are set only when ok is true.
    return result;
}

void PlicatoApp::open_settings()
{
    // The settings dialog is modal and opens 10 px to the right of the main window.
    SettingsDialog dialog(this);
    dialog.move(x() + width() + 10, y());
    dialog.exec();
}

}  // namespace plicato
