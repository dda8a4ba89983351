#include "gui/app/run_application.h"

#include "core/app/app_constants.h"
#include "core/app/app_paths.h"
#include "common/qt_translation.h"
#include "core/app/user_error.h"
#include "gui/app/main_window.h"
#include "gui/app/theme.h"
#include "gui/app/widget_prompter.h"
#include "core/app/keychain_secret_store.h"
#include "core/app/session_fallback_secret_store.h"
#include "gui/commands/update_commands.h"
#include "core/update/installer_script.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStyleFactory>

namespace velmor {

int run_application(int argc, char** argv, const std::function<void(QWidget&)>& after_show)
{
    // Installer scripts of earlier updates that never got to delete themselves.
    _cleanup_stale_update_scripts(QDir::tempPath());
    std::unique_ptr<platform::PlatformServices> platform = platform::make_native_platform();
    QString program_dir = platform->executable_dir();
    if (program_dir.isEmpty())
        program_dir = QDir::currentPath();
    const AppPaths paths = AppPaths::for_program_dir(program_dir, QDir::homePath());

    QString startup_error;
    try {
        prepare_app_dirs(paths);
    } catch (const UserError& error) {
        startup_error = error.message();
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(APP_ORGANIZATION);
    install_qt_korean(app);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    apply_qt_palette(app, *platform);

    if (!startup_error.isEmpty()) {
        // Without its data folder the program could keep no state at all.
        QMessageBox::critical(nullptr, APP_NAME, startup_error);
        return 1;
    }

    QIcon app_icon;
    if (const auto icon_file = resource_file(paths.resource_dirs, {QStringLiteral("icons"), QStringLiteral("command.ico")})) {
        app_icon = QIcon(*icon_file);
        if (!app_icon.isNull())
            QApplication::setWindowIcon(app_icon);
    }

    // No window exists yet: an accepted update ends the process here, before
    // anything (settings included) is written.
    AppContext update_context;
    update_context.paths = paths;
    update_context.platform = platform.get();
    update_context.update_server_base = UPDATE_SERVER_BASE;
    if (!startup_update_check(update_context))
        return 0;

    WidgetPrompter prompter;
    // The OS credential storage; where it cannot be reached the user is told
    // once and passwords last for this session only.
    SessionFallbackSecretStore secrets(std::make_unique<KeychainSecretStore>(), prompter);
    AppContext context{paths, &prompter, platform.get(), &secrets, {}, UPDATE_SERVER_BASE};
    MainWindow window(context);
    prompter.set_parent(&window);
    if (!app_icon.isNull())
        window.setWindowIcon(app_icon);
    if (!window.geometry_restored())
        window.center_on_screen();
    window.show();
    if (after_show)
        after_show(window);
    return app.exec();
}

}  // namespace velmor
