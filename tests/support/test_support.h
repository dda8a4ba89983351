#pragma once

// Test support of the GUI tests: the fake platform, a program folder with its
// AppContext, and the one main-window fixture.

#include "core/app/json_io.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "platform/platform_services.h"
#include "support/core_support.h"

#include <QTemporaryDir>

#include <memory>

namespace velmor::test {

// Platform services with answers a test controls.
class FakePlatform final : public platform::PlatformServices {
public:
    std::optional<int> theme_value;
    QString exe_dir;
    QList<QUrl> opened;

    std::optional<int> apps_use_light_theme() const override { return theme_value; }
    QString executable_dir() const override { return exe_dir; }
    bool open_url(const QUrl& url) override
    {
        opened.append(url);
        return true;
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

// The same for the pane tests that hold the two parts themselves; their
// prompter still declines questions they do not script.
bool open_window(std::unique_ptr<TestProgram>& program, std::unique_ptr<MainWindow>& window);
void close_window(std::unique_ptr<TestProgram>& program, std::unique_ptr<MainWindow>& window);

} // namespace velmor::test
