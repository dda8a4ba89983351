#pragma once

#include "core/operations/transfer_engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor {

// The SFTP connection form as the user typed it (the port too, so a command
// can refuse letters there with its own message).
struct SftpLoginForm {
    QString host;
    QString port;
    QString username;
    QString password;
};

// A dropped file's name exists in the archive already.
enum class ZipConflictChoice { Overwrite, Rename, Cancel };

// A renamed item's new name is taken already.
enum class RenameConflictChoice { Overwrite, Skip, Rename, Cancel };

// Where a delete command sends what it deletes.
enum class DeleteChoice { Recycle, Permanent, Cancel };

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
    // The "같은 이름이 있습니다" dialog; closing it counts as Cancel.
    virtual RenameConflictChoice resolve_rename_conflict(const QString& file_name) = 0;
    // The three-button "삭제 확인" of a place with a recycle bin, for `count` items.
    virtual DeleteChoice choose_delete_mode(int count) = 0;
    // Shows a text read-only (the file viewer).
    virtual void show_text(const QString& title, const QString& text) = 0;
    // The SFTP connection form titled `title`, filled with `defaults`; nothing when cancelled.
    virtual std::optional<SftpLoginForm> ask_sftp_login(const QString& title, const SftpLoginForm& defaults) = 0;
    // A file to write, starting at `start` (a folder or a proposed file); nothing when cancelled.
    virtual std::optional<QString> get_save_file_name(const QString& title, const QString& start,
                                                      const QString& filter) = 0;
    // An existing file to read, starting in the folder `start`; nothing when cancelled.
    virtual std::optional<QString> get_open_file_name(const QString& title, const QString& start,
                                                      const QString& filter) = 0;
    // One of `items` from a list without free text, `current` preselected;
    // nothing when the user cancels.
    virtual std::optional<QString> choose_item(const QString& title, const QString& label, const QStringList& items,
                                               int current) = 0;
    // A whole number in min..max, starting at `value`.
    virtual std::optional<int> get_int(const QString& title, const QString& label, int value, int min, int max) = 0;

    void information(const QString& title, const QString& text) { message(Level::Information, title, text); }
    void warning(const QString& title, const QString& text) { message(Level::Warning, title, text); }
    void critical(const QString& title, const QString& text) { message(Level::Critical, title, text); }
};

}  // namespace velmor
