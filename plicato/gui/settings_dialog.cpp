/*
 * Builds Plicato's settings dialog as a column of buttons, each wired to a member that opens a
 * folder picker or a small modal sub-dialog. Every choice is written straight to the IniConfig
 * held in the app's context; folder and image-quality choices are also handed back to the
 * PlicatoApp owner. Sub-dialogs are stack objects run with exec(), so each blocks until closed and
 * its widgets are destroyed with it. Their OK buttons close both the sub-dialog and the settings
 * dialog. The manual row is the one button that calls into PlicatoApp, whose show_manual is
 * defined at the end here.
 */
#include "plicato/gui/settings_dialog.h"

#include "plicato/gui/plicato_app.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdio>

namespace plicato {
namespace {

// Makes a fixed-size button in the app's shared button style. The settings column uses 110x26 and
// the OK buttons of sub-dialogs use 90x26.
QPushButton* plain_button(const QString& caption, QWidget* parent, int width, int height)
{
    auto* button = new QPushButton(caption, parent);
    button->setFixedSize(width, height);
    button->setStyleSheet(get_button_style());
    return button;
}

}  // namespace

SettingsDialog::SettingsDialog(PlicatoApp* parent) : QDialog(parent), app_(parent)
{
    const QHash<QString, QString> c = theme_colors();
    setWindowTitle(QStringLiteral("설정"));
    setGeometry(380, 100, 100, 210);
    setStyleSheet(QStringLiteral("QDialog { background: %1; color: %2; }").arg(c["window"], c["text"]));
    // Cached copy of the resize preset, defaulting to /prepress when the settings file has none;
    // update_pdf_quality keeps it in step with the file.
    pdf_quality = app_->context().config->value(QStringLiteral("Settings"), QStringLiteral("pdf_quality"),
                                                QStringLiteral("/prepress"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(10, 10, 10, 10);
    // Each row gives a button caption, the tooltip's title and text, and the member to call on
    // click. A null member marks the manual row, which has no SettingsDialog handler.
    const struct {
        const char* caption;
        const char* title;
        const char* text;
        void (SettingsDialog::*action)();
    } rows[] = {
        {"열기 폴더 설정", "열기 폴더 설정", "파일 선택 창이 처음 열릴 기본 폴더를 지정합니다.", &SettingsDialog::set_open_folder},
        {"저장 폴더 설정", "저장 폴더 설정", "병합 PDF를 저장할 때 처음 표시할 기본 폴더를 지정합니다.",
         &SettingsDialog::set_save_folder},
        {"파일 크기 변경", "파일 크기 변경", "JPG/PNG를 PDF로 변환해 병합할 때 적용할 이미지 품질을 설정합니다.",
         &SettingsDialog::set_quality},
        {"PDF resize 품질", "PDF resize 품질", "PDF 용량을 줄일 때 사용할 Ghostscript 변환 품질을 설정합니다.",
         &SettingsDialog::set_pdf_resize_quality},
        {"메뉴얼", "사용방법", "Plicato의 자세한 사용방법을 표시합니다.", nullptr},
        {"프로그램정보", "프로그램정보", "Plicato 버전과 제작자 정보를 표시합니다.", &SettingsDialog::show_about_window},
    };
    for (const auto& row : rows) {
        QPushButton* button = plain_button(QString::fromUtf8(row.caption), this, 110, 26);
        button->setFont(QFont(QStringLiteral("Segoe UI"), 10));
        // The tooltip shows the title on its first line and the description under it.
        button->setToolTip(QString::fromUtf8(row.title) + QLatin1Char('\n') + QString::fromUtf8(row.text));
        // Rows with a member connect to this dialog. The null one is routed to the app's
        // show_manual, so the manual is parented to the main window rather than to this dialog.
        if (row.action != nullptr)
            connect(button, &QPushButton::clicked, this, row.action);
        else
            connect(button, &QPushButton::clicked, app_, &PlicatoApp::show_manual);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
}

// Opens the folder picker at the stored open folder. An empty result, as on cancel, leaves the
// setting untouched. Unlike set_save_folder, the settings dialog stays open afterwards.
void SettingsDialog::set_open_folder()
{
    IniConfig& config = *app_->context().config;
    const QString folder = app_->context().ask->directory(
        QStringLiteral("열기 폴더 설정"), config.value(QStringLiteral("Folders"), QStringLiteral("open_folder")));
    if (folder.isEmpty())
        return;
    // Written before update_folders is called, so the config already holds the new folder when the
    // app refreshes.
    config.set(QStringLiteral("Folders"), QStringLiteral("open_folder"), folder);
    app_->update_folders();
}

void SettingsDialog::set_save_folder()
{
    IniConfig& config = *app_->context().config;
    const QString folder = app_->context().ask->directory(
        QStringLiteral("저장 폴더 설정"), config.value(QStringLiteral("Folders"), QStringLiteral("save_folder")));
    if (folder.isEmpty())
        return;
    config.set(QStringLiteral("Folders"), QStringLiteral("save_folder"), folder);
    app_->update_folders();
    // Closes the settings dialog once a save folder has been stored.
    close();
}

// Modal slider dialog for the image quality used when JPG/PNG files are merged. The slider runs
// from 1 to 100 and starts at the stored value. Moving it only relabels; nothing is saved until OK
// is pressed.
void SettingsDialog::set_quality()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("quality_dialog"));
    dialog.setWindowTitle(QStringLiteral("파일 크기 설정"));
    dialog.setFixedSize(300, 200);
    auto* layout = new QVBoxLayout(&dialog);
    auto* note = new QLabel(QStringLiteral("이미지 파일(JPG, PNG)이 포함된 경우에만\n이미지 부분의 품질이 적용되어 "
                                           "파일사이즈가\n변경됩니다. PDF 파일의 경우 PDF 해상도를\n변경 후 PDF resize 를 "
                                           "사용하세요."),
                            &dialog);
    note->setAlignment(Qt::AlignCenter);
    const int current = stored_quality(*app_->context().config);
    auto* value = new QLabel(QStringLiteral("현재 품질: %1").arg(current), &dialog);
    value->setAlignment(Qt::AlignCenter);
    auto* slider = new QSlider(Qt::Horizontal, &dialog);
    slider->setRange(1, 100);
    slider->setValue(current);
    // The label is the connection's context, so the connection ends when the label is destroyed
    // with the dialog.
    connect(slider, &QSlider::valueChanged, value,
            [value](int v) { value->setText(QStringLiteral("현재 품질: %1").arg(v)); });
    QPushButton* ok = plain_button(QStringLiteral("확인"), &dialog, 90, 26);
    // The lambda captures the stack dialog by reference. That holds because the button can only
    // fire while exec() below is running.
    connect(ok, &QPushButton::clicked, &dialog, [this, slider, &dialog] { save_quality(slider->value(), &dialog); });
    layout->addWidget(note);
    layout->addWidget(value);
    layout->addWidget(slider);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    dialog.exec();
}

// Hands the slider value to the app, then closes the slider dialog and this settings dialog. For
// example, dragging to 75 and pressing OK passes 75 to set_quality.
void SettingsDialog::save_quality(int value, QDialog* dialog)
{
    app_->set_quality(value);
    dialog->close();
    close();
}

// Modal chooser for the Ghostscript preset. The four checkable buttons sit in an exclusive group,
// so at most one is checked at a time. The button whose preset equals the stored value starts
// checked; a stored value that matches none leaves all of them unchecked.
void SettingsDialog::set_pdf_resize_quality()
{
    const QHash<QString, QString> c = theme_colors();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("preset_dialog"));
    dialog.setWindowTitle(QStringLiteral("PDF resize 품질 설정"));
    dialog.setFixedSize(250, 300);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("PDF resize 는 PDF 파일 전용입니다.\nPDF resize 품질을 선택하세요:\n"), &dialog);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* group = new QButtonGroup(&dialog);
    group->setExclusive(true);
    const QString style =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 0px; padding: 5px; "
                       "font-size: 12px; } QPushButton:checked { background: %4; color: %5; }"
                       "QPushButton:hover { background: %6; }")
            .arg(c["button"], c["text"], c["border"], c["selected"], c["selected_text"], c["hover"]);
    const QString stored = app_->context().config->value(QStringLiteral("Settings"), QStringLiteral("pdf_quality"),
                                                         QStringLiteral("/prepress"));
    // Caption and preset pairs, in the order the manual lists them, from /screen to /prepress.
    for (const auto& [caption, preset] : {std::pair<const char*, const char*>{"저화질 (screen)", "/screen"},
                                          {"중화질 (ebook)", "/ebook"},
                                          {"고화질 (printer)", "/printer"},
                                          {"최고화질(원본)(prepress)", "/prepress"}}) {
        auto* button = new QPushButton(QString::fromUtf8(caption), &dialog);
        button->setCheckable(true);
        button->setFixedSize(160, 26);
        button->setStyleSheet(style);
        const QString value = QLatin1String(preset);
        button->setChecked(value == stored);
        group->addButton(button);
        // Each click saves at once, so a choice is kept even when the dialog is closed without
        // pressing OK.
        connect(button, &QPushButton::clicked, this, [this, value] { update_pdf_quality(value); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addSpacing(15);
    QPushButton* ok = plain_button(QStringLiteral("확인"), &dialog, 90, 26);
    // OK only closes the preset dialog and this settings dialog, because the choice was already
    // written on click.
    connect(ok, &QPushButton::clicked, this, [this, &dialog] { close_pdf_quality_dialog(&dialog); });
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    dialog.exec();
}

// Keeps the member, the settings file and stdout in step. The flush makes the line appear at once
// even when stdout is buffered, for instance when it is piped.
void SettingsDialog::update_pdf_quality(const QString& quality)
{
    pdf_quality = quality;
    app_->context().config->set(QStringLiteral("Settings"), QStringLiteral("pdf_quality"), quality);
    std::printf("%s\n", (QStringLiteral("업데이트된 PDF resize 품질: ") + quality).toUtf8().constData());
    std::fflush(stdout);
}

void SettingsDialog::close_pdf_quality_dialog(QDialog* quality_dialog)
{
    quality_dialog->close();
    close();
}

// About box centred on the primary screen's full geometry; for a 1920x1080 screen it moves to
// (804, 406). Its icon is set only when the resource file is found.
void SettingsDialog::show_about_window()
{
    const QHash<QString, QString> c = theme_colors();
    QDialog about(this);
    about.setObjectName(QStringLiteral("about_window"));
    about.setWindowTitle(QStringLiteral("About Plicato"));
    about.setFixedSize(312, 268);
    about.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const QString icon = app_->context().resource_path({QStringLiteral("icons"), QStringLiteral("pdf.png")});
    if (QFileInfo::exists(icon))
        about.setWindowIcon(QIcon(icon));
    about.setStyleSheet(QStringLiteral("QDialog { background: %1; color: %2; }").arg(c["panel"], c["text"]));
    auto* label = new QLabel(QStringLiteral("프로그램 정보\n\nPlicato\n\n수정일 : 2026/09/11\n버   전 : 1.70\n\n"
                                            "만든 곳 : velmor\n이 프로그램은 velmor Deruvuziv와 함께 배포됩니다."),
                             &about);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setGeometry(10, 10, 290, 270);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* ok = new QPushButton(QStringLiteral("확인"), &about);
    ok->setGeometry(235, 220, 60, 30);
    connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect full = screen->geometry();
        about.move((full.width() - 312) / 2, (full.height() - 268) / 2);
    }
    about.exec();
}

// Fixed 700x750 modal dialog whose rich-text body sits in a resizable scroll area, so the long
// text scrolls instead of growing the window.
void PlicatoApp::show_manual()
{
    const QHash<QString, QString> c = theme_colors();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("manual"));
    dialog.setWindowTitle(QStringLiteral("📖 Plicato 사용 설명서"));
    dialog.setFixedSize(700, 750);
    dialog.setStyleSheet(
        QStringLiteral("QDialog { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; }"
                       "QLabel { color: %2; font-size: 14px; line-height: 1.5; }"
                       "QScrollArea { background: %4; border: 1px solid %3; }"
                       "QPushButton { background: #007BFF; color: white; border: none; border-radius: 0px; "
                       "padding: 8px 12px; font-size: 14px; } QPushButton:hover { background: #0056b3; }")
            .arg(c["window"], c["text"], c["border"], c["panel"]));
    auto* layout = new QVBoxLayout(&dialog);
    auto* area = new QScrollArea(&dialog);
    area->setWidgetResizable(true);
    auto* body = new QLabel(&dialog);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignTop);
    body->setTextFormat(Qt::RichText);
    body->setText(QStringLiteral(
        "<h2>🛠️ Plicato 사용 설명서</h2>"
        "<h3>1. 프로그램 시작 및 폴더 설정</h3><ul>"
        "<li>처음 사용할 때 설정에서 <b>열기 폴더</b>와 <b>저장 폴더</b>를 먼저 지정하세요.</li>"
        "<li>지정한 폴더는 프로그램을 다시 시작해도 유지됩니다.</li></ul>"
        "<h3>2. PDF 병합 시 파일 크기 줄이기</h3><ul>"
        "<li>설정의 <b>파일 크기 변경</b>은 JPG, PNG 이미지가 들어간 병합 결과의 크기를 줄입니다.</li>"
        "<li>글자만 있는 PDF는 이 설정으로 거의 줄어들지 않습니다.</li></ul>"
        "<h3>3. 기존 PDF 파일의 크기 줄이기</h3><ul>"
        "<li>설정의 <b>PDF resize 품질</b>에서 품질을 고른 뒤, <b>PDF resize</b> 버튼을 눌러 PDF를 선택하세요.</li>"
        "<li>결과는 원본 폴더 안의 <b>resize</b> 폴더에 저장됩니다.</li></ul>"
        "<h3>4. PDF 파일 병합하기 (오직 PDF 파일 또는 JPG, PNG 이미지 포함 병합)</h3><ul>"
        "<li><b>파일 선택</b>으로 파일을 추가합니다. Ctrl 또는 Shift로 여러 개를 고를 수 있습니다.</li>"
        "<li>목록에서 끌어서 순서를 바꿉니다. 목록의 순서가 병합 순서입니다.</li>"
        "<li><b>실행/저장</b> 버튼으로 병합을 시작합니다.</li></ul>"
        "<h3>5. 파일 목록 갱신 및 초기화</h3><ul>"
        "<li><b>목록 갱신</b>은 목록을 비워 새 병합을 시작하게 합니다.</li></ul>"
        "<h3>6. PDF 파일의 크기 조정 (다중 선택 가능)</h3><ul>"
        "<li>PDF resize로 여러 PDF를 고르면 각각 따로 줄여 저장하며, 하나로 합치지 않습니다.</li></ul>"
        "<h3>7. PDF resize 품질 설정</h3><ul>"
        "<li><b>저화질 (screen)</b>: 가장 작은 파일, 낮은 품질</li>"
        "<li><b>중화질 (ebook)</b>: 중간 크기와 품질</li>"
        "<li><b>고화질 (printer)</b>: 인쇄용 품질</li>"
        "<li><b>최고화질(원본) (prepress)</b>: 원본 품질을 유지하며 가장 적게 줄입니다.</li></ul>"
        "<h3>💡 Tip</h3><ul>"
        "<li>스캔한 PDF보다 글자 위주의 PDF에서 resize 효과가 더 큽니다.</li>"
        "<li>이미지를 병합할 때는 이미지 품질 설정으로 크기와 품질의 균형을 맞추세요.</li></ul>"
        "<h3>📋 프로그램 정보</h3><ul>"
        "<li>버전 1.70, 업데이트 2026년 09월 11일</li>"
        "<li>만든 곳: velmor</li></ul>"));
    area->setWidget(body);
    // Stretch factor 1 gives the scroll area all the spare height, leaving the close button at its
    // fixed 100x30.
    layout->addWidget(area, 1);
    auto* close = new QPushButton(QStringLiteral("닫기"), &dialog);
    close->setFixedSize(100, 30);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    dialog.exec();
}

}  // namespace plicato
