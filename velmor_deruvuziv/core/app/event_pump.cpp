/*
 * Runs pending Qt events for a long command, optionally holding back user input.
 */
#include "core/app/event_pump.h"

#include <QCoreApplication>

namespace velmor {

void QtEventPump::pump()
{
    // With input excluded, each call runs for at most 15 ms.
    if (input_excluded_)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 15);
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace velmor
