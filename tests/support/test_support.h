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
