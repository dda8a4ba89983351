/*
 * Entry point; run_application's return value becomes the process exit code.
 */
#include "gui/app/run_application.h"

int main(int argc, char** argv)
{
    return velmor::run_application(argc, argv);
}
