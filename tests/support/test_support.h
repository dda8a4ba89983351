#pragma once

// Test support of the GUI tests: the fake platform, a program folder with its
// AppContext, and the one main-window fixture.

#include "core/app/json_io.h"
#include "core/app/secret_store.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "platform/platform_services.h"
#include "support/core_support.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

#include <memory>

namespace velmor::test {

// Platform services with answers a test controls.
class FakePlatform final : public platform::PlatformServices {
public:
    std::optional<int> theme_value;
    QString exe_dir;
    QList<QUrl> opened;
    // What local_drives() answers; a test changes it to plug or pull a drive.
    QList<platform::Drive> drives{{QStringLiteral("/"), platform::DriveKind::Disk}};

    std::optional<int> apps_use_light_theme() const override { return theme_value; }
    QString executable_dir() const override { return exe_dir; }
    bool open_url(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<platform::Drive> local_drives() const override { return drives; }
    // Installer scripts are written for sh and recorded, never started.
    QStringList started_installers;
    bool installer_is_powershell() const override { return false; }
    bool start_update_installer(const QString& script_path, QString*) override
    {
        started_installers.append(script_path);
        return true;
    }

    // A recycle bin in `trash_dir` (none while that is empty): the paths it took,
    // and the ones it refuses.
    QString trash_dir;
    QStringList trashed;
    QStringList trash_refuses;
    bool has_trash() const override { return !trash_dir.isEmpty(); }
    QString move_to_trash(const QString& path) override
    {
        if (trash_refuses.contains(path))
            return QStringLiteral("휴지통이 거부했습니다");
        QDir().mkpath(trash_dir);
        const QString target = QDir(trash_dir).filePath(QString::number(trashed.size()));
        if (!QDir().rename(path, target))
            return QStringLiteral("이동 실패");
        trashed.append(path);
        return {};
    }

    // Known folders by KNOWNFOLDERID text; the rest fall back below home.
    QHash<QString, QString> known_folders;
    QString known_folder_path(const QString& folder_id) const override { return known_folders.value(folder_id); }

    // Every start asked for; started for real (no shell) unless `start_refusal` is set.
    struct Start {
        QString program;
        QStringList arguments;
    };
    QList<Start> starts;
    QString start_refusal;
    bool start_program(const QString& program, const QStringList& arguments, QString* error) override
    {
        starts.append({program, arguments});
        if (!start_refusal.isEmpty()) {
            *error = start_refusal;
            return false;
        }
        return QProcess::startDetached(program, arguments);
    }

    // A Windows network that answers from a script: `net_answers` in turn
    // (an empty list: success without output), and records what it was asked.
    bool windows_network = false;
    QList<platform::NetResult> net_answers;
    QList<QStringList> net_calls;
    struct Mapping {
        QString drive, unc, user, password;
        bool persistent = false;
    };
    QList<Mapping> mappings;
    QStringList drive_roots = {QStringLiteral("C:\\")};
    QStringList network_letters;
    bool has_windows_network() const override { return windows_network; }
    platform::NetResult run_net(const QStringList& arguments, int) override
    {
        net_calls.append(arguments);
        return next_net_answer();
    }
    platform::NetResult map_network_drive(const QString& drive, const QString& unc, const QString& user,
                                          const QString& password, bool persistent, int) override
    {
        mappings.append({drive, unc, user, password, persistent});
        return next_net_answer();
    }
    QStringList drive_roots_in_use() const override { return drive_roots; }
    QStringList network_drive_letters() const override { return network_letters; }

private:
    platform::NetResult next_net_answer()
    {
        if (!net_answers.isEmpty())
            return net_answers.takeFirst();
        platform::NetResult ok;
        ok.started = true;
        ok.exit_code = 0;
        return ok;
    }
};

// A program folder in a temporary directory with its data folders made, and an
// AppContext over it, so no test reads or writes the real data folder.
// The window's long commands pump events through `on_pump` (when set) first,
// called with the step number of the running command, so a test can act in
// the middle of a transfer: press Esc, switch a pane, try another command.
class TestProgram {
public:
    TestProgram();
    QString path(const QString& relative) const { return dir.filePath(relative); }

    std::function<void(int step)> on_pump;

    QTemporaryDir dir;
    QTemporaryDir home;
    ScriptedPrompter prompter;
    FakePlatform platform;
    MemorySecretStore secrets;
    AppContext context;
};

// The main window of a GUI test over a temporary program folder. A test may
// open windows in turn over the same folder (a restart); each open closes the
// window before, and teardown closes the window before the folder goes.
class WindowFixture {
public:
    WindowFixture() = default;
    ~WindowFixture() { reset(); }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // A new window, after writing `settings` (when given) to the settings file.
    MainWindow& open(const Json& settings = Json());
    // open(), then shown at the default size; false when it could not be shown.
    bool open_shown(const Json& settings = Json());
    // The window and the program folder go; the next open starts afresh.
    void reset();

    TestProgram& program();
    MainWindow& window() const { return *window_; }
    ScriptedPrompter& prompter() { return program().prompter; }

private:
    std::unique_ptr<TestProgram> program_;
    std::unique_ptr<MainWindow> window_;
};

// Sum of the channel differences of two colours.
inline int colour_distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour inside a rendered control (its outer 4 pixels, the border, left
// out) that stands furthest from `background`: the core of its text.
inline QColor text_ink(const QImage& image, const QColor& background)
{
    QColor best = background;
    int best_distance = -1;
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x) {
            const QColor p = image.pixelColor(x, y);
            const int d = colour_distance(p, background);
            if (d > best_distance) {
                best_distance = d;
                best = p;
            }
        }
    return best;
}

} // namespace velmor::test
