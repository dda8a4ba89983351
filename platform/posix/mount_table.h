#pragma once

#include "platform/platform_services.h"

#include <QByteArray>

namespace velmor::platform {

// The drives described by the text of /proc/self/mountinfo: "/" first, then
// the mount points below /mnt, /media and /run/media, each base in turn and
// sorted by path within it. Only the table is read, so a hung network mount
// cannot stall the caller.
QList<Drive> drives_from_mountinfo(const QByteArray& mountinfo);

}  // namespace velmor::platform
