#include "gui/app/widget_prompter.h"

#include "gui/operations/transfer_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QInputDialog>
#include <QMessageBox>

namespace velmor {

void WidgetPrompter::message(Level level, const QString& title, const QString& text)
{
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
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> WidgetPrompter::get_text(const QString& title, const QString& label, const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, initial, &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> WidgetPrompter::get_item(const QString& title, const QString& label, const QStringList& items,
                                                int current)
{
    bool ok = false;
    const QString item = QInputDialog::getItem(parent_, title, label, items, current, false, &ok);
    return ok ? std::optional<QString>(item) : std::nullopt;
}

std::optional<int> WidgetPrompter::get_int(const QString& title, const QString& label, int value, int minimum,
                                           int maximum)
{
    bool ok = false;
    const int result = QInputDialog::getInt(parent_, title, label, value, minimum, maximum, 1, &ok);
    return ok ? std::optional<int>(result) : std::nullopt;
}

QString WidgetPrompter::open_file_name(const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent_, title, folder, filter);
}

QStringList WidgetPrompter::open_file_names(const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent_, title, folder, filter);
}

QString WidgetPrompter::save_file_name(const QString& title, const QString& path, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent_, title, path, filter);
}

QString WidgetPrompter::existing_directory(const QString& title, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent_, title, folder);
}

std::optional<QString> WidgetPrompter::choose_operation(const QString& title)
{
    OperationChoiceDialog dialog(parent_, title);
    if (dialog.exec() != QDialog::Accepted || dialog.operation.isEmpty())
        return std::nullopt;
    return dialog.operation;
}

ConflictAnswer WidgetPrompter::resolve_conflict(const QString& source, const QString& destination)
{
    ConflictDialog dialog(source, destination, parent_);
    dialog.exec();
    return {dialog.choice, dialog.apply_all_checked()};
}

QString WidgetPrompter::resolve_zip_conflict(const QString& file_name)
{
    ZipConflictDialog dialog(file_name, parent_);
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
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace velmor
