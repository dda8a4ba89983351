#pragma once

#include <functional>

class QWidget;

namespace velmor {

// The file manager's start-up and event loop; returns the process exit code.
// `after_show`, when given, runs once the main window has been shown and before
// the event loop starts (the start-up benchmark watches the first paint with it).
int run_application(int argc, char** argv, const std::function<void(QWidget&)>& after_show = {});

}  // namespace velmor
