#pragma once

#include "core/app/prompter.h"

#include <QPointer>
#include <QWidget>

namespace velmor {

// Asks the user with real Qt dialogs, parented to the main window once it exists.
class WidgetPrompter final : public Prompter {
public:
    void set_parent(QWidget* parent) { parent_ = parent; }

    void message(Level level, const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    std::optional<QString> get_text(const QString& title, const QString& label, const QString& initial) override;
    std::optional<QString> get_item(const QString& title, const QString& label, const QStringList& items,
                                    int current) override;
    std::optional<int> get_int(const QString& title, const QString& label, int value, int minimum,
                               int maximum) override;
    QString open_file_name(const QString& title, const QString& folder, const QString& filter) override;
    QStringList open_file_names(const QString& title, const QString& folder, const QString& filter) override;
    QString save_file_name(const QString& title, const QString& path, const QString& filter) override;
    QString existing_directory(const QString& title, const QString& folder) override;
    std::optional<QString> choose_operation(const QString& title) override;
    ConflictAnswer resolve_conflict(const QString& source, const QString& destination) override;
    QString resolve_zip_conflict(const QString& file_name) override;
    void show_text(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace velmor
