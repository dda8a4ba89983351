#pragma once

#include "core/operations/transfer_engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor {

// Everything a command asks of the user. The GUI answers with real dialogs;
// tests answer from a script and check the exact title and text asked.
class Prompter {
public:
    enum class Level { Information, Warning, Critical };

    virtual ~Prompter() = default;

    virtual void message(Level level, const QString& title, const QString& text) = 0;
    // A Yes/No question with No as the default.
    virtual bool question(const QString& title, const QString& text) = 0;
    virtual std::optional<QString> get_text(const QString& title, const QString& label,
                                            const QString& initial = QString()) = 0;
    virtual std::optional<QString> get_item(const QString& title, const QString& label, const QStringList& items,
                                            int current = 0) = 0;
    virtual std::optional<int> get_int(const QString& title, const QString& label, int value, int minimum,
                                       int maximum) = 0;
    // File dialogs answer an empty text (or list) when cancelled.
    virtual QString open_file_name(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QStringList open_file_names(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString save_file_name(const QString& title, const QString& path, const QString& filter) = 0;
    virtual QString existing_directory(const QString& title, const QString& folder) = 0;
    // Copy or move ("copy", "move"); nothing when the user declines.
    virtual std::optional<QString> choose_operation(const QString& title) = 0;
    virtual ConflictAnswer resolve_conflict(const QString& source, const QString& destination) = 0;
    // A dropped file's name exists in the archive: "overwrite", "rename" or "cancel".
    virtual QString resolve_zip_conflict(const QString& file_name) = 0;
    // Shows a text read-only (the file viewer).
    virtual void show_text(const QString& title, const QString& text) = 0;

    void information(const QString& title, const QString& text) { message(Level::Information, title, text); }
    void warning(const QString& title, const QString& text) { message(Level::Warning, title, text); }
    void critical(const QString& title, const QString& text) { message(Level::Critical, title, text); }
};

}  // namespace velmor
