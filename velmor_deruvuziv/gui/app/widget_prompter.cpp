/*
 * Implements the Prompter interface with modal Qt dialogs, all parented to parent_, which QPointer
 * turns to null once that widget is destroyed. Each method blocks in exec or in a static
 * QMessageBox, QInputDialog or QFileDialog call until the user answers, then maps the outcome. The
 * asking methods return std::nullopt when the dialog was cancelled. The conflict and delete
 * choosers always return whatever choice the dialog holds after exec, however it was closed.
 */
#include "gui/app/widget_prompter.h"

#include "gui/dialogs/sftp_connect_dialog.h"
#include "gui/app/theme.h"
#include "gui/dialogs/item_dialogs.h"
#include "platform/platform_services.h"

#include "gui/dialogs/transfer_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace velmor {

void WidgetPrompter::message(Level level, const QString& title, const QString& text)
{
    // Each level maps to the QMessageBox call with the matching icon, and the call returns only
    // after the box is closed.
    switch (level) {
    case Level::Information:
        QMessageBox::information(parent_, title, text);
        break;
    case Level::Warning:
        QMessageBox::warning(parent_, title, text);
        break;
    case Level::Critical:
        QMessageBox::critical(parent_, title, text);
        break;
    }
}

bool WidgetPrompter::question(const QString& title, const QString& text)
{
    // No is the default button, so pressing Enter without choosing answers no; any result other
    // than Yes counts as false.
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> WidgetPrompter::choose_item(const QString& title, const QString& label,
                                                  const QStringList& items, int current)
{
    bool ok = false;
    // The false argument makes the combo box non-editable, so only an entry of items can come
    // back; current is the index shown first.
    const QString item = QInputDialog::getItem(parent_, title, label, items, current, false, &ok);
    return ok ? std::optional<QString>(item) : std::nullopt;
}

std::optional<int> WidgetPrompter::get_int(const QString& title, const QString& label, int value, int min, int max)
{
    bool ok = false;
    // The step is 1, and the dialog keeps the value within min..max.
    const int number = QInputDialog::getInt(parent_, title, label, value, min, max, 1, &ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<QString> WidgetPrompter::get_text(const QString& title, const QString& label, const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, initial, &ok);
    // An accepted empty entry still comes back as an empty string, which is distinct from nullopt
    // on cancel.
    return ok ? std::optional<QString>(text) : std::nullopt;
}







std::optional<TransferOperation> WidgetPrompter::choose_operation(const QString& title)
{
    OperationChoiceDialog dialog(parent_, title);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.operation;
}

ConflictAnswer WidgetPrompter::resolve_conflict(const QString& source, const QString& destination)
{
    ConflictDialog dialog(source, destination, parent_);
    // The result of exec is ignored: the answer is read from the dialog's choice and apply-to-all
    // box, whatever button closed it.
    dialog.exec();
    return {dialog.choice, dialog.apply_all_checked()};
}

ZipConflictChoice WidgetPrompter::resolve_zip_conflict(const QString& file_name)
{
    ZipConflictDialog dialog(file_name, parent_);
    dialog.exec();
    return dialog.choice;
}

RenameConflictChoice WidgetPrompter::resolve_rename_conflict(const QString& file_name)
{
    // A native platform object is made on each call only to read the current light or dark
    // colours, so the dialog follows the theme as it is now. The object lives until the function
    // returns.
    const std::unique_ptr<platform::PlatformServices> platform = platform::make_native_platform();
    RenameConflictDialog dialog(file_name, ui_colors(*platform), parent_);
    dialog.exec();
    return dialog.result_action;
}

DeleteChoice WidgetPrompter::choose_delete_mode(int count)
{
    DeleteConfirmDialog dialog(count, parent_);
    dialog.exec();
    return dialog.choice;
}

void WidgetPrompter::show_text(const QString& title, const QString& text)
{
    QDialog dialog(parent_);
    dialog.setWindowTitle(title);
    dialog.resize(1000, 700);
    auto* layout = new QVBoxLayout(&dialog);
    auto* editor = new QPlainTextEdit(&dialog);
    editor->setReadOnly(true);
    editor->setFont(QFont(QStringLiteral("Consolas"), 10));
    editor->setPlainText(text);
    layout->addWidget(editor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button emits rejected, which ends exec. The layout, editor and buttons are
    // children of the stack-held dialog and are destroyed with it.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

std::optional<SftpLoginForm> WidgetPrompter::ask_sftp_login(const QString& title, const SftpLoginForm& defaults)
{
    SftpConnectDialog dialog(parent_, defaults);
    dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The entered form is read only when the dialog was accepted.
    return dialog.form();
}

std::optional<QString> WidgetPrompter::get_save_file_name(const QString& title, const QString& start,
                                                          const QString& filter)
{
    const QString file = QFileDialog::getSaveFileName(parent_, title, start, filter);
    // QFileDialog returns an empty string on cancel, so an empty name is the only cancel signal
    // here.
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

std::optional<QString> WidgetPrompter::get_open_file_name(const QString& title, const QString& start,
                                                          const QString& filter)
{
    const QString file = QFileDialog::getOpenFileName(parent_, title, start, filter);
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

}  // namespace velmor
