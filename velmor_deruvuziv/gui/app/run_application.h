#pragma once

namespace velmor {

// The file manager's start-up and event loop; returns the process exit code.
int run_application(int argc, char** argv);

}  // namespace velmor
