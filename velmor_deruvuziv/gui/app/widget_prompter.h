/*
 * Declares the Qt-backed Prompter: every question the core asks through the Prompter interface
 * becomes a modal dialog over the widget stored by set_parent. Until set_parent is called, or
 * after that widget is destroyed, dialogs open without a parent.
 */
#pragma once

#include "core/app/prompter.h"

#include <QPointer>
#include <QWidget>

namespace velmor {

// Asks the user with real Qt dialogs, parented to the main window once it exists.
class WidgetPrompter final : public Prompter {
public:
    // This may be called again later; each dialog takes the parent that is current at the moment
    // it opens.
    void set_parent(QWidget* parent) { parent_ = parent; }

    void message(Level level, const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    std::optional<QString> get_text(const QString& title, const QString& label, const QString& initial) override;
    std::optional<TransferOperation> choose_operation(const QString& title) override;
    ConflictAnswer resolve_conflict(const QString& source, const QString& destination) override;
    ZipConflictChoice resolve_zip_conflict(const QString& file_name) override;
    RenameConflictChoice resolve_rename_conflict(const QString& file_name) override;
    DeleteChoice choose_delete_mode(int count) override;
    void show_text(const QString& title, const QString& text) override;
    std::optional<SftpLoginForm> ask_sftp_login(const QString& title, const SftpLoginForm& defaults) override;
    std::optional<QString> get_save_file_name(const QString& title, const QString& start,
                                              const QString& filter) override;
    std::optional<QString> get_open_file_name(const QString& title, const QString& start,
                                              const QString& filter) override;
    std::optional<QString> choose_item(const QString& title, const QString& label, const QStringList& items,
                                       int current) override;
    std::optional<int> get_int(const QString& title, const QString& label, int value, int min, int max) override;

private:
    // QPointer resets itself to null when the widget is deleted, so no dialog is given a dangling
    // parent.
    QPointer<QWidget> parent_;
};

}  // namespace velmor
