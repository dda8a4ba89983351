#pragma once

#include <QString>
#include <QStringList>

namespace plicato {

// Everything Plicato asks of the user or the desktop. The window answers with
// real dialogs; tests answer from a script.
class Ask {
public:
    virtual ~Ask() = default;
    // A Yes/No question; `text` may be rich text.
    virtual bool question(const QString& title, const QString& text, bool no_is_default) = 0;
    virtual void critical(const QString& title, const QString& text) = 0;
    // Empty when cancelled.
    virtual QString save_file(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QStringList open_files(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString directory(const QString& title, const QString& folder) = 0;
    // Opens a file or folder with the desktop's default program; false when that fails.
    virtual bool open_path(const QString& path) = 0;
};

}  // namespace plicato
