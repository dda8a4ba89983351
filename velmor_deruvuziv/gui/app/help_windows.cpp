/*
 * Builds the two informational windows of the Help menu from fixed text. The help window is not
 * modal and holds one styled card per entry in SECTIONS. The about window is modal and shows the
 * version and the terms of use. Both windows take their colours from the UiColors they are given
 * and are set to delete themselves when closed. help_section_titles reads the same SECTIONS table,
 * so its list and the help window's cards come out in the same order.
 */
#include "gui/app/help_windows.h"

#include "core/app/app_constants.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmor {
namespace {

// One help card: a heading and a body whose lines are separated by newline characters. Both are
// UTF-8 literals, converted with QString::fromUtf8 where they are used.
struct HelpSection {
    const char* title;
    const char* body;
};

// Each body line is one bullet; the function-key section is a plain list.
const HelpSection SECTIONS[] = {
    {"1. 좌 / 우 파일 패널",
     "• 디스크 버튼을 누르면 해당 로컬 드라이브로 바로 이동합니다.\n"
     "• USB 같은 이동식 디스크는 자동으로 감지되어 버튼으로 나타납니다.\n"
     "• 네트워크 드라이브도 디스크처럼 표시되며, 네트워크 디스크 메뉴에서 연결하거나 끊습니다.\n"
     "• \"[..]\" 줄은 실제 상위 폴더로 이동합니다.\n"
     "• 뒤로 / 앞으로 버튼은 폴더 구조가 아니라 지나온 방문 기록을 따라갑니다."},
    {"2. 파일 / 폴더 선택",
     "• 체크한 항목이 복사, 이동, 압축, 삭제의 대상입니다.\n"
     "• 폴더를 체크하면 그 아래 모든 항목이 포함됩니다.\n"
     "• 체크한 폴더 안의 항목 하나하나를 예외로 체크 해제할 수 있습니다.\n"
     "• 하위 항목 일부만 체크된 폴더는 부분 선택으로 표시되며 폴더 전체가 대상이 되지 않습니다."},
    {"3. 복사 / 이동",
     "• 체크한 항목을 반대쪽 패널로 끌어 놓으면 복사 또는 이동을 고를 수 있습니다.\n"
     "• F4는 복사, F6은 이동입니다.\n"
     "• 같은 이름이 있으면 덮어쓰기 / 건너뛰기 / 취소를 묻습니다.\n"
     "• \"이후 모두 적용\"을 체크하면 이후 충돌에도 같은 선택을 씁니다.\n"
     "• 큰 작업은 현재 파일과 전체 진행률을 함께 보여 줍니다."},
    {"4. 빠른 검색",
     "• 검색은 입력 중이 아니라 Enter나 검색 버튼을 누를 때 시작합니다.\n"
     "• 체크한 범위 안에서만 찾습니다.\n"
     "• 로컬 검색은 백그라운드에서 진행됩니다.\n"
     "• 검색 중에는 상태 표시가 깜박입니다.\n"
     "• 결과를 더블클릭하면 그 패널에서 필요한 폴더만 펼쳐 해당 항목으로 갑니다."},
    {"5. SFTP 클라이언트",
     "• 각 패널의 SFTP 버튼으로 서버를 등록하고 연결합니다.\n"
     "• 저장된 서버는 연결, 수정, 삭제할 수 있습니다.\n"
     "• 연결이 살아 있는 동안 버튼을 누르면 원격 위치로 바로 돌아갑니다.\n"
     "• 로컬↔SFTP, SFTP↔SFTP 사이에 복사와 이동을 할 수 있습니다."},
    {"6. 내장 SFTP 서버",
     "• 도구 메뉴나 위쪽 서버 버튼으로 로컬 폴더 하나를 SFTP로 공유합니다.\n"
     "• 공유 폴더, 포트, 사용자, 비밀번호를 정합니다.\n"
     "• 서버가 실행 중이면 서버 버튼이 초록색으로 깜박입니다.\n"
     "• \"SFTP 서버 끝내기\"로 서버를 멈춥니다."},
    {"7. Windows 네트워크",
     "• 네트워크 검색 버튼으로 Windows 네트워크의 PC와 공유 폴더를 찾습니다.\n"
     "• 검색 중에는 상태 표시가 깜박입니다.\n"
     "• 검색 중에 창을 닫아도 안전합니다.\n"
     "• 공유 폴더는 일반 폴더처럼 사용할 수 있습니다."},
    {"8. ZIP 압축 / 압축 해제",
     "• 로컬 파일과 폴더를 ZIP으로 압축합니다.\n"
     "• ZIP 파일을 더블클릭하면 내용이 폴더처럼 보입니다.\n"
     "• ZIP 안의 항목은 반대쪽 패널로 복사하면 압축이 해제됩니다.\n"
     "• 압축 중에는 현재 파일과 전체 진행률을 보여 줍니다."},
    {"9. 선택 저장 / 작업 저장",
     "• \"선택 저장\"은 체크 규칙을 JSON 파일로 저장하며, 불러오면 복잡한 예외와 펼친 폴더까지 되살아납니다.\n"
     "• \"작업 저장\"은 원본 선택, 대상 폴더, 복사/이동을 반복 가능한 작업 하나로 저장합니다.\n"
     "• F5로 저장한 작업을 골라 다시 실행합니다."},
    {"10. 실행파일 도구 / Plicato",
     "• 도구 메뉴에서 프로그램을 Tool Box에 추가합니다.\n"
     "• 도구 아이콘을 누르면 그 프로그램이 실행됩니다.\n"
     "• 파일을 도구 아이콘 위에 끌어 놓으면 그 프로그램으로 엽니다.\n"
     "• 기본 도구는 Notepad, WordPad, Paint, PuTTY입니다.\n"
     "• Plicato는 PDF/JPG/PNG 파일을 PDF 하나로 합치고 PDF 파일 크기를 바꿉니다.\n"
     "• PDF/JPG/PNG 파일을 Plicato 아이콘에 끌어 놓으면 바로 목록에 들어갑니다.\n"
     "• Plicato 사용법은 Plicato의 설정에서 볼 수 있습니다."},
    {"11. 즐겨찾기 / 최근 폴더",
     "• 왼쪽에 하나의 사이드바로 표시됩니다.\n"
     "• 기본 즐겨찾기는 바탕화면, 다운로드, 문서, 사진, 음악, 동영상입니다.\n"
     "• 고정된 폴더에는 📌 표시가 붙습니다.\n"
     "• 최근 폴더는 양쪽 패널을 합쳐 기본 10개까지, 오래된 것부터 빠집니다.\n"
     "• 오른쪽 버튼 메뉴로 즐겨찾기에 고정하거나 고정을 해제합니다.\n"
     "• 항목을 누르면 활성 패널에서 열립니다.\n"
     "• ⚙ 버튼으로 표시 여부와 최대 개수를 정하고 활성 패널의 현재 폴더를 고정합니다.\n"
     "• 두 구역을 모두 숨기면 사이드바가 사라지고 ⚙ 버튼이 Tool Box 옆으로 옮겨집니다."},
    {"12. 기능키",
     "F1  도움말\nF2  선택 저장\nF3  보기\nF4  복사\nF5  저장작업 실행\nF6  이동\nF7  새 폴더\nF8  삭제"},
    {"13. 프로그램 정보 / 의견 보내기",
     "• 도움말 메뉴의 프로그램 정보에서 버전과 사용 조건을 봅니다.\n"
     "• 기능 요청하기와 버그 신고하기는 글을 업데이트 서버로 보냅니다.\n"
     "• \"프로그램 다운로드\" 버튼은 업데이트 서버의 최신 ZIP 패키지를 저장합니다."},
};

// The style sheet selects the card by its object name because QLabel is itself a QFrame. A plain
// QFrame rule would also frame the heading and body labels, which in turn clear their own border
// and background.
QFrame* section_card(QWidget* parent, const UiColors& c, const HelpSection& section)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("helpCard"));
    card->setStyleSheet(QStringLiteral("QFrame#helpCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(c.panel, c.border));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(5);
    // The heading uses the theme's accent colour, so a theme change alters only what is passed in
    // as c.
    auto* heading = new QLabel(QString::fromUtf8(section.title), card);
    heading->setStyleSheet(QStringLiteral("QLabel { font-size: 11pt; font-weight: bold; color: %1; border: none; "
                                          "background: transparent; }")
                               .arg(c.accent));
    auto* body = new QLabel(card);
    // Rich text for the line height; each line stays one bullet.
    QString html;
    // Each line is HTML-escaped and ended with <br>. Double blanks become two &nbsp;, because rich
    // text folds runs of spaces into one; this keeps the function-key list aligned. "F1  A\nF2  B"
    // becomes "F1&nbsp;&nbsp;A<br>F2&nbsp;&nbsp;B<br>".
    for (const QString& line : QString::fromUtf8(section.body).split(QLatin1Char('\n')))
        html += line.toHtmlEscaped().replace(QStringLiteral("  "), QStringLiteral("&nbsp;&nbsp;")) +
                QStringLiteral("<br>");
    // Removes the four characters of the last "<br>", so the card does not end with an empty line.
    html.chop(4);
    body->setTextFormat(Qt::RichText);
    // Wrapping the text in a div is what lets the 135% line height apply; a plain-text label has
    // no line-height setting.
    body->setText(QStringLiteral("<div style=\"line-height: 135%;\">") + html + QStringLiteral("</div>"));
    body->setWordWrap(true);
    // The text can be selected and copied with the mouse; the label has no clickable content.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setStyleSheet(
        QStringLiteral("QLabel { font-size: 9.5pt; color: %1; border: none; background: transparent; }").arg(c.text));
    layout->addWidget(heading);
    layout->addWidget(body);
    return card;
}

}  // namespace

// Reads SECTIONS in table order, so the list matches the headings of the cards show_help builds,
// one for one.
QStringList help_section_titles()
{
    QStringList titles;
    for (const HelpSection& section : SECTIONS)
        titles.append(QString::fromUtf8(section.title));
    return titles;
}

QDialog* show_help(QWidget* parent, const UiColors& c, const std::function<void()>& download)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("helpWindow"));
    dialog->setWindowTitle(APP_NAME + QStringLiteral(" 사용법"));
    // Because the window is not modal, the main window stays usable. WA_DeleteOnClose frees each
    // window when it is closed, and every call builds a new one.
    dialog->setModal(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(860, 720);
    // The minimum size keeps the cards wide enough for their wrapped bullets and the bottom row
    // visible.
    dialog->setMinimumSize(760, 620);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    auto* title = new QLabel(APP_NAME + QStringLiteral(" 사용법"), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    auto* subtitle = new QLabel(
        QStringLiteral("좌/우 2패널 파일 관리 · SFTP · 네트워크 디스크 · 검색 · 압축 · 반복 작업 · 외부 실행파일"), dialog);
    subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt; padding-bottom: 4px;").arg(c.subtext));
    layout->addWidget(title);
    layout->addWidget(subtitle);

    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the column follow the scroll area's width, so the word-wrapped card
    // bodies reflow instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    auto* column_host = new QWidget(scroll);
    auto* column = new QVBoxLayout(column_host);
    column->setContentsMargins(2, 2, 8, 2);
    column->setSpacing(10);
    // The trailing stretch keeps the cards packed at the top when the window is taller than their
    // content.
    for (const HelpSection& section : SECTIONS)
        column->addWidget(section_card(column_host, c, section));
    column->addStretch(1);
    scroll->setWidget(column_host);
    layout->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout();
    // Two blanks separate the name from the version on the bottom row.
    bottom->addWidget(new QLabel(APP_NAME + QStringLiteral("  ") + APP_VERSION, dialog));
    bottom->addStretch(1);
    auto* download_btn = new QPushButton(QStringLiteral("프로그램 다운로드"), dialog);
    download_btn->setToolTip(QStringLiteral("업데이트 서버에서 최신 Velmor Deruvuziv ZIP 압축파일을 내려받아 저장합니다."));
    // An empty std::function leaves the button disabled instead of connected to nothing. With a
    // command, the dialog is the connection's context, so the connection is dropped when the
    // dialog is deleted.
    if (download)
        QObject::connect(download_btn, &QPushButton::clicked, dialog, download);
    else
        download_btn->setEnabled(false);
    auto* close_btn = new QPushButton(QStringLiteral("닫기"), dialog);
    close_btn->setMinimumWidth(90);
    QObject::connect(close_btn, &QPushButton::clicked, dialog, &QDialog::close);
    bottom->addWidget(download_btn);
    bottom->addWidget(close_btn);
    layout->addLayout(bottom);

    // show returns at once. raise and activateWindow then put the window in front of the main
    // window and give it focus, even when it was opened with a key press there.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

QDialog* make_about_window(QWidget* parent, const UiColors& c)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("aboutWindow"));
    dialog->setWindowTitle(APP_NAME + QStringLiteral(" 정보"));
    // The window is modal and only built here. The caller runs exec, and nothing is shown before
    // that, so the window can be examined first.
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(560);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 22, 22, 18);
    layout->setSpacing(12);
    auto* title = new QLabel(APP_NAME, dialog);
    title->setStyleSheet(QStringLiteral("font-size: 17pt; font-weight: bold;"));
    auto* subtitle = new QLabel(QStringLiteral("File Management & SFTP Deruvuziv"), dialog);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(c.subtext));
    auto* info = new QLabel(dialog);
    info->setTextFormat(Qt::RichText);
    // The version goes into a rich-text block with bold labels; &nbsp; keeps each label's gap from
    // collapsing.
    info->setText(QStringLiteral("<b>버전</b>&nbsp;&nbsp;%1<br><b>수정일</b>&nbsp;&nbsp;2026-09-14").arg(APP_VERSION));
    info->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; padding: 12px; }")
                            .arg(c.panel, c.text, c.border));
    auto* description = new QLabel(
        QStringLiteral("velmor Deruvuziv는 두 패널에서 파일과 폴더를 관리하고, 복사와 이동, SFTP 연결, 저장한 작업의 "
                       "반복 실행을 돕는 프로그램입니다. 이 프로그램은 있는 그대로 제공되며, 사용으로 생긴 자료 손실이나 "
                       "손해에 대해 책임지지 않습니다. 중요한 파일은 작업 전에 따로 보관해 두세요."),
        dialog);
    description->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    // The single Ok button gets a Korean label. Its accepted signal calls accept, which ends the
    // caller's exec.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("확인"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addWidget(info);
    layout->addWidget(description);
    layout->addWidget(buttons);
    return dialog;
}

}  // namespace velmor
