/*
 * Starts Plicato: builds the Qt application with Korean translations and the app theme, makes sure
 * the lib folder exists, and loads the settings file from it. It then opens the main window with
 * any files given on the command line. WidgetAsk supplies the real message boxes and file dialogs
 * behind the Ask interface held in the context.
 */
#include "common/qt_translation.h"
#include "plicato/core/ini_config.h"
#include "plicato/gui/plicato_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

// Plicato's questions and dialogs, shown for real.
class WidgetAsk final : public plicato::Ask {
public:
    // Null until main sets it to the window, so any dialog requested before then has no parent.
    QWidget* parent = nullptr;

    bool question(const QString& title, const QString& text, bool no_is_default) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::RichText);
        box.setDefaultButton(no_is_default ? QMessageBox::No : QMessageBox::Yes);
        // Anything other than Yes counts as false.
        return box.exec() == QMessageBox::Yes;
    }
    void critical(const QString& title, const QString& text) override { QMessageBox::critical(parent, title, text); }
    QString save_file(const QString& title, const QString& folder, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, title, folder, filter);
    }
    QStringList open_files(const QString& title, const QString& folder, const QString& filter) override
    {
        return QFileDialog::getOpenFileNames(parent, title, folder, filter);
    }
    QString directory(const QString& title, const QString& folder) override
    {
        return QFileDialog::getExistingDirectory(parent, title, folder);
    }
    bool open_path(const QString& path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    velmor::install_qt_korean(app);
    const QString program_dir = QCoreApplication::applicationDirPath();
    // The settings file lives in lib, so the folder is created before IniConfig is given its path.
    QDir(program_dir).mkpath(QStringLiteral("lib"));
    plicato::apply_app_theme(app);
    plicato::IniConfig config(QDir(program_dir).filePath(QStringLiteral("lib/pdf_config.ini")));
    plicato::load_config(config);
    WidgetAsk ask;
    plicato::PlicatoContext context{program_dir, QStringLiteral(PLICATO_RESOURCE_DIR), &config, &ask};
    plicato::PlicatoApp window(context);
    // Set only after the window exists. The context holds a pointer to ask, so later dialogs pick
    // up this parent.
    ask.parent = &window;
    // mid(1) drops the program path, leaving only the files named on the command line.
    window.add_input_files(app.arguments().mid(1));
    window.show();
    return app.exec();
}
