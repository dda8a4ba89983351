#pragma once

#include <QString>

namespace velmor {

// One directory entry as a backend lists it.
struct Entry {
    QString name;
    QString path;
    bool is_dir = false;
    qint64 size = -1;    // -1 when not known
    double mtime = 0.0;  // seconds since the epoch; 0.0 when not known
    bool is_file = false;  // known to be a plain file itself (not a link, FIFO or device)
};

}  // namespace velmor
