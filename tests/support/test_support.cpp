/*
 * Builds the GUI test fixtures: TestProgram wires an AppContext to its temporary folders and
 * fakes, and WindowFixture creates, replaces and tears down the main window over one such program,
 * destroying the window before the program it points into.
 */
#include "support/test_support.h"

#include "core/app/event_pump.h"

#include <QDir>
#include <QTest>

namespace velmor::test {

namespace {

class ActingPump final : public EventPump {
public:
    ActingPump(bool input_excluded, const std::function<void(int)>& action) : real_(input_excluded), action_(action) {}
    void pump() override
    {
        // Steps count from 1 for each pump object; the action is read through a reference to
        // TestProgram::on_pump, so a test may set or change it after the pump is made.
        if (action_)
            action_(++step_);
        real_.pump();
    }

private:
    QtEventPump real_;
    const std::function<void(int)>& action_;
    int step_ = 0;
};

} // namespace

TestProgram::TestProgram()
{
    context.make_pump = [this](bool input_excluded) { return std::make_unique<ActingPump>(input_excluded, on_pump); };
    context.paths = AppPaths::for_program_dir(dir.path(), home.path());
    QDir().mkpath(context.paths.jobs_dir);
    context.prompter = &prompter;
    context.platform = &platform;
    context.secrets = &secrets;
    platform.exe_dir = dir.path();
}

TestProgram& WindowFixture::program()
{
    if (!program_)
        program_ = std::make_unique<TestProgram>();
    return *program_;
}

MainWindow& WindowFixture::open(const Json& settings)
{
    // The old window is destroyed before the new one is built over the same folder.
    window_.reset();
    TestProgram& folder = program();
    if (!settings.is_null())
        save_json(folder.context.paths.settings_file, settings);
    window_ = std::make_unique<MainWindow>(folder.context);
    return *window_;
}

bool WindowFixture::open_shown(const Json& settings)
{
    MainWindow& window = open(settings);
    window.resize(1350, 720);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

void WindowFixture::reset()
{
    window_.reset();
    program_.reset();
}

} // namespace velmor::test
