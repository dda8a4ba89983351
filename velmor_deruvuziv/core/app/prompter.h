#pragma once

#include "core/operations/transfer_engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor {

// A dropped file's name exists in the archive already.
enum class ZipConflictChoice { Overwrite, Rename, Cancel };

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
    // Copy or move; nothing when the user declines.
    virtual std::optional<TransferOperation> choose_operation(const QString& title) = 0;
    virtual ConflictAnswer resolve_conflict(const QString& source, const QString& destination) = 0;
    virtual ZipConflictChoice resolve_zip_conflict(const QString& file_name) = 0;
    // Shows a text read-only (the file viewer).
    virtual void show_text(const QString& title, const QString& text) = 0;
    // One of `items` from a list without free text, `current` preselected;
    // nothing when the user cancels.
    virtual std::optional<QString> choose_item(const QString& title, const QString& label, const QStringList& items,
                                               int current) = 0;
    // A whole number in min..max, starting at `value`.
    virtual std::optional<int> get_int(const QString& title, const QString& label, int value, int min, int max) = 0;
    // An existing file chosen in an open-file dialog starting in `folder`.
    virtual std::optional<QString> open_file_name(const QString& title, const QString& folder,
                                                  const QString& filters) = 0;

    void information(const QString& title, const QString& text) { message(Level::Information, title, text); }
    void warning(const QString& title, const QString& text) { message(Level::Warning, title, text); }
    void critical(const QString& title, const QString& text) { message(Level::Critical, title, text); }
};

}  // namespace velmor
