#pragma once

#include "core/backends/entry.h"

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>

namespace velmor {

class Backend;

// The icons of one pane's items, cached for the pane's life: one folder icon,
// image previews and program icons per file, every other file icon per extension.
class EntryIcons final {
public:
    QIcon icon(const Entry& entry, const Backend& backend);

private:
    QIcon folder_icon_;
    QHash<QString, QIcon> previews_;
    QHash<QString, QIcon> by_key_;
    QFileIconProvider provider_;
};

}  // namespace velmor
